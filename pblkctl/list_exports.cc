// Blocked programs and packages of the program-blocking scene.
#include <string>

#include "pblkctl/pblkctl_deliverable.h"
#include "pblkctl/pblkctl_ops.h"
#include "pblkctl/scene_option.h"
#include "policy/boundary/c_arrays.h"
#include "policy/boundary/call_frame.h"
#include "policy/boundary/export_frame.h"
#include "zelvo_scene_pblkctl.h"

namespace zelvo::pblkctl {
namespace {

// Dotted variable paths inside the pblkctl module: the edit splits this path itself, while the
// getter passes it whole to get_str_list_c_array.
constexpr const char* kPathList = "pblkctl.pblk_list";
constexpr const char* kPackageList = "pblkctl.pblk_package_list";

const Deliverable& deliverable() { return pblkctl_deliverable(); }

// Caller check, NULL, UTF-8, apply mode, then the edit; the value is stored
// as given.
int update_list(const char* value, const SceneOptionInline& option, const char* var_path, ListKind kind, ListOp op) {
  ExportFrame f(deliverable());
  // When require_daemon yields a code, it is returned before any argument is checked, so a NULL
  // value gives -1 only to a permitted caller.
  if (auto rc = f.require_daemon()) return *rc;
  if (value == nullptr) return -1;
  auto text = cstr_strict(value);
  // A value cstr_strict rejects ends the call with the frame's code for that error, and no file is
  // read or written.
  if (!text) return f.code(std::move(text).error());
  auto policy_sync = policy_sync_of(option);
  // An apply mode other than 0, 1 or 2 gives -14 before the target is built or any file is
  // touched.
  if (!policy_sync) return -14;
  // The scene word only chooses between the qarn and zyv files of kind 10; the variable path and
  // mode are carried through unchanged.
  const SceneTarget target = pblkctl_target(scene_word_of(option), var_path, *policy_sync);
  return f.code(update_str_list_variable(target, *text, kind, op));
}

// The apply mode is not looked at; *count is written only with an array.
char** list_getter(int* count, const SceneOptionInline& option, const char* var_path, ListKind kind) {
  ExportFrame f(deliverable());
  // A refused caller and a NULL count both give nullptr, so the C caller cannot tell them apart
  // from the return value.
  if (f.require_daemon() || count == nullptr) return nullptr;
  // Mode 1 only fills the target here; the read below uses just its JSON and variable paths.
  const SceneTarget target = pblkctl_target(scene_word_of(option), var_path, 1);
  return get_str_list_c_array(deliverable(), target.json_path, target.var_path, static_cast<uint8_t>(kind), count);
}

}  // namespace
}  // namespace zelvo::pblkctl

using zelvo::guarded;
using zelvo::ListKind;
using zelvo::ListOp;
namespace pblk = zelvo::pblkctl;

extern "C" {

int zelvo_scene_pblkctl_add_by_path(const char* path, SceneOptionInline option) {
  // The 1 handed to guarded differs from the body's own literal codes, -1 and -14.
  return guarded(pblk::deliverable(), 1,
                 [&] { return pblk::update_list(path, option, pblk::kPathList, ListKind::Path, ListOp::Add); });
}

int zelvo_scene_pblkctl_remove_by_path(const char* path, SceneOptionInline option) {
  return guarded(pblk::deliverable(), 1,
                 [&] { return pblk::update_list(path, option, pblk::kPathList, ListKind::Path, ListOp::Remove); });
}

int zelvo_scene_pblkctl_add_by_package(const char* package, SceneOptionInline option) {
  return guarded(pblk::deliverable(), 1, [&] {
    return pblk::update_list(package, option, pblk::kPackageList, ListKind::Package, ListOp::Add);
  });
}

int zelvo_scene_pblkctl_remove_by_package(const char* package, SceneOptionInline option) {
  return guarded(pblk::deliverable(), 1, [&] {
    return pblk::update_list(package, option, pblk::kPackageList, ListKind::Package, ListOp::Remove);
  });
}

// The getters hand guarded nullptr, the same value a refused caller or a NULL count gives.
char** zelvo_scene_pblkctl_get_policy(int* count, SceneOptionInline option) {
  return guarded(pblk::deliverable(), static_cast<char**>(nullptr),
                 [&] { return pblk::list_getter(count, option, pblk::kPathList, ListKind::Path); });
}

char** zelvo_scene_pblkctl_get_package_policy(int* count, SceneOptionInline option) {
  return guarded(pblk::deliverable(), static_cast<char**>(nullptr),
                 [&] { return pblk::list_getter(count, option, pblk::kPackageList, ListKind::Package); });
}

}  // extern "C"
