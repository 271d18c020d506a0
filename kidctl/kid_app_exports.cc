// Child apps and resources.
#include "kidctl/kid_exports.h"
#include "kidctl/kid_ops.h"
#include "kidctl/kid_records.h"
#include "policy/boundary/c_arrays.h"

namespace zelvo::kidctl {
namespace {

// A null record, or one that app_from_record cannot turn into an App, gives -1 before any frame is
// opened. A code from open_change is returned as it stands. Otherwise change_code maps the result
// of the add, reported as an Add on the KidctlSubject section.
int add_subject(const KidApp* record, const SceneOption* options) {
  if (record == nullptr) return -1;
  auto app = app_from_record(*record);
  if (!app) return -1;
  ExportFrame f(deliverable(), options);
  if (auto rc = open_change(f)) return *rc;
  return change_code(kid_subject_op(f.json_path(), *app, KidOp::Add, f.policy_sync()), PolicySection::KidctlSubject,
                     PolicyOperation::Add);
}

// Builds the App from name and type alone: type 1 is a path, and type 2 is a package whose name
// doubles as its readable name, with AppType::System. Any other type gives -1, but only after the
// text check, so a bad name is reported first.
int remove_subject(const char* name, int type, const SceneOption* options) {
  const Deliverable& d = deliverable();
  if (name == nullptr) return -1;
  auto text = cstr_strict(name);
  if (!text) return error_to_code(d, std::move(text).error());
  std::optional<App> app;
  if (type == 1) app = App::path(*text);
  if (type == 2) app = App::package(*text, *text, AppType::System);
  if (!app) return -1;
  ExportFrame f(deliverable(), options);
  if (auto rc = open_change(f)) return *rc;
  return change_code(kid_subject_op(f.json_path(), *app, KidOp::Remove, f.policy_sync()), PolicySection::KidctlSubject,
                     PolicyOperation::Remove);
}

// A null count gives null with nothing written, and a failure reported by open_getter also gives
// null. Otherwise each App read from the frame's JSON path becomes one KidApp through app_record,
// and hand_out receives count along with the error prefix.
KidApp* get_subjects(int* count) {
  if (count == nullptr) return nullptr;
  ExportFrame f(deliverable());
  if (open_getter(f, count)) return nullptr;
  return hand_out<KidApp>(get_kid_subjects(f.json_path()), count, "failed to get all kid apps: ", true,
                          [](const App& app) { return app_record(app); });
}

int resource_change(const char* resource, const SceneOption* options, KidOp op) {
  const Deliverable& d = deliverable();
  if (resource == nullptr) return -1;
  auto text = cstr_strict(resource);
  if (!text) return error_to_code(d, std::move(text).error());
  ExportFrame f(deliverable(), options);
  if (auto rc = open_change(f)) return *rc;
  return change_code(kid_resource_op(f.json_path(), *text, op, f.policy_sync()), PolicySection::KidctlResource,
                     op == KidOp::Add ? PolicyOperation::Add : PolicyOperation::Remove);
}

// Writes -100 when the read fails, when item_count gives no value, or when the array cannot be
// allocated. Writes 0 for an empty list. Null is returned in all of those cases.
char** get_resources(int* count) {
  if (count == nullptr) return nullptr;
  ExportFrame f(deliverable());
  if (open_getter(f, count)) return nullptr;
  constexpr std::string_view prefix = "failed to get all kid resources: ";
  auto resources = get_kid_resources(f.json_path());
  if (!resources) {
    deliverable().log().info(std::string(prefix) + resources.error().chain_text());
    *count = -100;
    return nullptr;
  }
  auto n = item_count(resources->size(), prefix);
  if (!n || *n == 0) {
    *count = n ? 0 : -100;
    return nullptr;
  }
  // A resource holding a NUL byte comes out as the text before it.
  char** out = c_string_array(*resources);
  if (out == nullptr) deliverable().log().info(fmt::format("{}cannot allocate {} texts", prefix, *n));
  *count = out ? *n : -100;
  return out;
}

}  // namespace
}  // namespace zelvo::kidctl

using zelvo::guarded;
using zelvo::kidctl::KidOp;
namespace kidctl = zelvo::kidctl;

extern "C" {

// Every export below runs its helper through guarded with deliverable(), passing 1 as the int
// fallback and a typed null for the getters.
int zelvo_scene_add_kid_subject(const KidApp* app, const SceneOption* options) {
  return guarded(kidctl::deliverable(), 1, [&] { return kidctl::add_subject(app, options); });
}

int zelvo_scene_remove_kid_subject(const char* name, int type, const SceneOption* options) {
  return guarded(kidctl::deliverable(), 1, [&] { return kidctl::remove_subject(name, type, options); });
}

KidApp* zelvo_scene_get_kid_subject(int* count) {
  return guarded(kidctl::deliverable(), static_cast<KidApp*>(nullptr), [&] { return kidctl::get_subjects(count); });
}

// Add and remove share resource_change; the KidOp picks both the change and the operation
// reported.
int zelvo_scene_add_kid_resource(const char* resource, const SceneOption* options) {
  return guarded(kidctl::deliverable(), 1, [&] { return kidctl::resource_change(resource, options, KidOp::Add); });
}

int zelvo_scene_remove_kid_resource(const char* resource, const SceneOption* options) {
  return guarded(kidctl::deliverable(), 1, [&] { return kidctl::resource_change(resource, options, KidOp::Remove); });
}

char** zelvo_scene_get_kid_resource(int* count) {
  return guarded(kidctl::deliverable(), static_cast<char**>(nullptr), [&] { return kidctl::get_resources(count); });
}

}  // extern "C"
