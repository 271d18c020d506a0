// Protected kernel modules of the kernel-module control scene, by module
// file or by name, and the module-name getter.
#include <fmt/format.h>

#include <string>

#include "kmod/kmod_deliverables.h"
#include "kmod/module_file_names.h"
#include "kmod/module_name_reader.h"
#include "policy/boundary/c_arrays.h"
#include "policy/boundary/call_frame.h"
#include "policy/boundary/export_frame.h"
#include "policy/boundary/plugin_exports.h"
#include "policy/ops/list_ops.h"
#include "policy/scene/error_codes.h"
#include "zelvo_scene_kmodctl.h"

namespace zelvo::kmod {
namespace {

// Variable path of the protection list in the scene document, shared by the four updating exports
// and the getter.
constexpr const char* kProtectList = "kmodctl.kmod_protect_list";
// The getter and status calls name the scene word only.
constexpr OpeningLines kCtlLines{"Using scene_str: {}", {}};

const Deliverable& deliverable() { return kmodctl_deliverable(); }

// What the four list exports differ in: their log lines, and whether the
// argument is a module file whose name is read first.
struct ListExport {
  ListOp op;
  const char* argument_line;     // "{}": the argument
  const char* json_path_line;    // "{}": the variable
  const char* policy_path_line;  // "{}": the scene document; nullptr: not logged
  const char* result_name;       // "<name> returning: {}"; nullptr: not logged
  // When set, the argument is a module file path, and the stored entry is the name read from that
  // file, not the argument itself.
  bool by_file;
  // Used only when by_file is set. The by-path add logs the reader's bare error text, and the
  // by-path remove prefixes it with "Error:".
  const char* read_failure_line;  // "{}": the reader's error text
};

// The by-path exports log neither a policy path nor a result line; the by-name exports log both.
constexpr ListExport kAddByPath{
    ListOp::Add, "zelvo_scene_add_by_path_kmodctl ko_path: {}", "Using json_path: {}", nullptr, nullptr, true, "{}"};
constexpr ListExport kRemoveByPath{
    ListOp::Remove, "zelvo_scene_remove_by_path_kmodctl ko_path: {}", "Using json_path: {}", nullptr, nullptr, true,
    "Error:{}"};
constexpr ListExport kAddByName{ListOp::Add,
                                "Calling kmodctl_add_by_name with name: {}",
                                "Calling kmodctl_add_by_name with json_path: {}",
                                "Calling kmodctl_add_by_name with policy_path: {}",
                                "zelvo_scene_add_by_name_kmodctl",
                                false,
                                nullptr};
constexpr ListExport kRemoveByName{ListOp::Remove,
                                   "Calling kmodctl_remove_by_name with name: {}",
                                   "Calling kmodctl_remove_by_name with json_path: {}",
                                   "Calling kmodctl_remove_by_name with policy_path: {}",
                                   "zelvo_scene_remove_by_name_kmodctl",
                                   false,
                                   nullptr};

// Validates the argument, logs it and the variable, then runs the option check, scene logging and
// path resolution. Only after that does it read a module file when by_file is set, so a bad file
// is found only once resolution has succeeded.
int update_list(const ListExport& e, const char* argument, const SceneOption* option) {
  const Deliverable& d = deliverable();
  const Logger log = d.log();
  // A null argument gives -1 with nothing logged and no frame built.
  if (argument == nullptr) return -1;
  auto text = cstr_strict(argument);
  // A string that cstr_strict rejects becomes this descriptor's error code before anything is
  // logged.
  if (!text) return error_to_code(d, std::move(text).error());
  log.info(fmt::format(fmt::runtime(e.argument_line), *text));
  log.info(fmt::format(fmt::runtime(e.json_path_line), kProtectList));
  ExportFrame f(d, option);
  if (auto rc = f.require_option()) return *rc;
  f.scene("Using scene_str: {}");
  // When policy_path_line is null, an empty line is passed, so the by-path exports resolve the
  // path without logging it.
  if (auto rc = f.resolve_json_path(e.policy_path_line ? e.policy_path_line : "")) return *rc;
  f.log_policy_sync();
  std::string name = std::move(text).value();
  if (e.by_file) {
    ModuleReadResult read = read_module_name(name);
    if (!read) {
      log.info(fmt::format(fmt::runtime(e.read_failure_line), read.error().text()));
      // An unreadable module file gives -100 rather than a code from the error table, and the list
      // is left as it was.
      return -100;
    }
    name = std::move(read).value();
  }
  // Adds or removes the one name under the resolved document. For example, a by-path call on a
  // file whose .modinfo holds "name=foo" stores "foo".
  const int result =
      f.code(update_str_list_variable(d, f.json_path(), kProtectList, name, ListKind::Kmod, e.op, f.policy_sync()));
  if (e.result_name != nullptr) log.info(fmt::format("{} returning: {}", e.result_name, result));
  return result;
}

// Returns the name read from a .ko or .ko.xz file as a freshly copied C string, or nullptr on any
// failure. Unlike update_list, it logs nothing for a null or invalid path.
char* module_name_of_file(const char* ko_path, const SceneOption* option) {
  const Deliverable& d = deliverable();
  if (ko_path == nullptr) return nullptr;
  auto path = cstr_strict(ko_path);
  if (!path) return nullptr;  // silently, unlike the changing exports
  ExportFrame f(d, option);
  if (f.require_option()) return nullptr;
  // The scene is resolved for the caller check only.
  f.scene("Using scene_str: {}");
  // A failed resolution gives nullptr here, so its code never reaches the caller, unlike the
  // integer exports.
  if (f.resolve_json_path()) return nullptr;
  // The test here is has_module_file_extension, with no minimum length. The wrong-extension
  // message goes to log level 4 rather than through info.
  if (!has_module_file_extension(*path)) {
    d.log().log(4, fmt::format("Invalid kernel module file extension: {}", *path));
    return nullptr;
  }
  ModuleReadResult name = read_module_name(*path);
  if (!name) {
    d.log().info(fmt::format("error when getting module name: {}", name.error().text()));
    return nullptr;
  }
  // The name holds no NUL (entries end at one), so only the allocation can fail.
  Result<char*> copy = copy_c_string(name.value());
  if (!copy) {
    d.log().info("error alloc");
    return nullptr;
  }
  // The copy is handed to the caller as it is; nothing in this function frees it.
  return *copy;
}

}  // namespace
}  // namespace zelvo::kmod

using zelvo::guarded;

extern "C" {

int zelvo_scene_add_by_path_kmodctl(const char* ko_path, const SceneOption* option) {
  return guarded(zelvo::kmod::deliverable(), 1,
                 [&] { return zelvo::kmod::update_list(zelvo::kmod::kAddByPath, ko_path, option); });
}

int zelvo_scene_remove_by_path_kmodctl(const char* ko_path, const SceneOption* option) {
  return guarded(zelvo::kmod::deliverable(), 1,
                 [&] { return zelvo::kmod::update_list(zelvo::kmod::kRemoveByPath, ko_path, option); });
}

int zelvo_scene_add_by_name_kmodctl(const char* name, const SceneOption* option) {
  return guarded(zelvo::kmod::deliverable(), 1,
                 [&] { return zelvo::kmod::update_list(zelvo::kmod::kAddByName, name, option); });
}

int zelvo_scene_remove_by_name_kmodctl(const char* name, const SceneOption* option) {
  return guarded(zelvo::kmod::deliverable(), 1,
                 [&] { return zelvo::kmod::update_list(zelvo::kmod::kRemoveByName, name, option); });
}

// The getter passes nullptr as its entry line and, through kCtlLines, logs the scene word but no
// policy path.
char** zelvo_scene_get_policy_kmodctl(int* count, const SceneOption* option) {
  return guarded(zelvo::kmod::deliverable(), static_cast<char**>(nullptr), [&] {
    return zelvo::get_list_export(zelvo::kmod::deliverable(), count, option,
                                  {zelvo::kmod::kProtectList, zelvo::ListKind::Kmod, nullptr, zelvo::kmod::kCtlLines});
  });
}

// The fallback passed to guarded is nullptr, the same value module_name_of_file returns on its own
// failures.
char* zelvo_scene_get_module_name_from_ko_path_kmodctl(const char* ko_path, const SceneOption* option) {
  return guarded(zelvo::kmod::deliverable(), static_cast<char*>(nullptr),
                 [&] { return zelvo::kmod::module_name_of_file(ko_path, option); });
}

}  // extern "C"
