// Allow-lists of protected resources, and the file-protection allow-lists of
// the self-protection scene.

#include <string>
#include <vector>

#include "filectl/filectl_deliverable.h"
#include "policy/boundary/c_arrays.h"
#include "policy/boundary/call_frame.h"
#include "policy/boundary/export_frame.h"
#include "policy/boundary/plugin_exports.h"
#include "policy/ops/exception_ops.h"
#include "policy/ops/exceptions.h"
#include "policy/ops/list_ops.h"
#include "policy/scene/error_codes.h"
#include "zelvo_scene_filectl.h"

namespace zelvo::filectl {
namespace {

// Module path stamped on every exception request and passed to the policy read, so this plug-in's
// exceptions are filed and listed under it.
constexpr const char* kModulePath = "filectl";

// Every export of this file goes through the one static instance returned by filectl_deliverable.
const Deliverable& deliverable() { return filectl_deliverable(); }

// Files and directories must be listed among the protected paths, packages
// among the protected packages, before they can get exceptions.
Result<ProtectionList> filectl_protection_list(uint32_t res_type) {
  // Types 1 and 2 share the path list and 3 uses the package list; 0 and 4 pass res_type_in_range,
  // but this lookup turns them into an invalid-parameter error.
  switch (res_type) {
    case 1:
    case 2:
      return ProtectionList{"file_protect_list", VarKind::Path};
    case 3:
      return ProtectionList{"package_protect_list", VarKind::Package};
    default:
      return Error::scene(SceneError::invalid_param("invalid resource type"));
  }
}

// Accepts 0 through 4; because the type is unsigned, a caller's -1 arrives as a large number and
// fails.
bool res_type_in_range(uint32_t res_type) { return res_type < 5; }
// Negative kinds are out of range too: the kind is taken as unsigned.
bool item_kind_in_range(int item_kind) { return static_cast<uint32_t>(item_kind) <= 4; }

// Arguments shared by the five exception exports; item_kind is read only when the edit takes
// items, and clearing sets it to 0.
struct ExceptionCall {
  uint32_t res_type;
  const char* resource;
  int item_kind;
  ExceptionOp op;
  const SceneOption* option;
};

// The common part once the strings are converted: caller check, range checks,
// then the edit. Clearing takes no items and so no item kind.
int run_exception_update(const ExceptionCall& call, std::string resource, std::vector<std::string> items,
                         bool takes_items) {
  const Deliverable& d = deliverable();
  ExportFrame f(d, call.option);
  // The option and its policy path are checked before the ranges, so a missing option reports the
  // frame's code even when the type or kind is also bad.
  if (auto rc = f.require_option()) return *rc;
  if (auto rc = f.resolve_json_path()) return *rc;
  if (!res_type_in_range(call.res_type)) return -1;
  // Range failures return -1 before anything is logged or edited.
  if (takes_items && !item_kind_in_range(call.item_kind)) return -1;
  f.log_policy_sync();
  ExceptionRequest req;
  req.res_type = call.res_type;
  req.resource = std::move(resource);
  // The cast loses nothing only because item_kind_in_range has already limited the value to 0
  // through 4.
  req.item_kind = takes_items ? static_cast<uint8_t>(call.item_kind) : 0;
  req.items = std::move(items);
  req.json_path = f.json_path();
  req.module_path = kModulePath;
  req.op = call.op;
  req.policy_sync = f.policy_sync();
  // The lookup function tells the shared update which protection list the resource must already be
  // on; f.code turns the result into the export's integer.
  return f.code(update_exception_list(d, req, &filectl_protection_list));
}

// A null resource or item gives -1; either string failing cstr_strict gives the code that
// error_to_code maps its error to, and the item becomes a one-element list.
int single_item_exception(const ExceptionCall& call, const char* item) {
  const Deliverable& d = deliverable();
  if (call.resource == nullptr || item == nullptr) return -1;
  auto resource = cstr_strict(call.resource);
  if (!resource) return error_to_code(d, std::move(resource).error());
  auto text = cstr_strict(item);
  if (!text) return error_to_code(d, std::move(text).error());
  return run_exception_update(call, std::move(resource).value(), {std::move(text).value()}, true);
}

// The resource goes through cstr_strict, but the item array and its count go straight to
// c_str_array_to_vec.
int multi_item_exception(const ExceptionCall& call, const char* const* items, int count) {
  const Deliverable& d = deliverable();
  if (call.resource == nullptr || items == nullptr) return -1;
  auto resource = cstr_strict(call.resource);
  if (!resource) return error_to_code(d, std::move(resource).error());
  return run_exception_update(call, std::move(resource).value(), c_str_array_to_vec(items, count), true);
}

// Only the resource is converted; the request is sent with no items and item kind 0.
int clear_exception(const ExceptionCall& call) {
  const Deliverable& d = deliverable();
  if (call.resource == nullptr) return -1;
  auto resource = cstr_strict(call.resource);
  if (!resource) return error_to_code(d, std::move(resource).error());
  return run_exception_update(call, std::move(resource).value(), {}, false);
}

}  // namespace
}  // namespace zelvo::filectl

using zelvo::ExceptionOp;
using zelvo::guarded;
using zelvo::filectl::ExceptionCall;

extern "C" {

int zelvo_scene_exception_add_filectl(uint32_t res_type, const char* resource, int item_kind, const char* item,
                                      const SceneOption* option) {
  // guarded runs the lambda with this plug-in's deliverable and 1 as its fallback result, distinct
  // from the -1 of the checks.
  return guarded(zelvo::filectl::deliverable(), 1, [&] {
    return zelvo::filectl::single_item_exception({res_type, resource, item_kind, ExceptionOp::Add, option}, item);
  });
}

int zelvo_scene_exception_remove_filectl(uint32_t res_type, const char* resource, int item_kind, const char* item,
                                         const SceneOption* option) {
  return guarded(zelvo::filectl::deliverable(), 1, [&] {
    return zelvo::filectl::single_item_exception({res_type, resource, item_kind, ExceptionOp::Remove, option}, item);
  });
}

int zelvo_scene_exception_multi_add_filectl(uint32_t res_type, const char* resource, int item_kind, const char** items,
                                            int count, const SceneOption* option) {
  return guarded(zelvo::filectl::deliverable(), 1, [&] {
    return zelvo::filectl::multi_item_exception({res_type, resource, item_kind, ExceptionOp::Add, option}, items,
                                                count);
  });
}

int zelvo_scene_exception_multi_remove_filectl(uint32_t res_type, const char* resource, int item_kind,
                                               const char** items, int count, const SceneOption* option) {
  return guarded(zelvo::filectl::deliverable(), 1, [&] {
    return zelvo::filectl::multi_item_exception({res_type, resource, item_kind, ExceptionOp::Remove, option}, items,
                                                count);
  });
}

int zelvo_scene_exception_clear_resource_policy_filectl(uint32_t res_type, const char* resource,
                                                        const SceneOption* option) {
  return guarded(zelvo::filectl::deliverable(), 1, [&] {
    // Clearing has no item kind, so 0 fills the slot.
    return zelvo::filectl::clear_exception({res_type, resource, 0, ExceptionOp::Clear, option});
  });
}

// The returned records are released through zelvo_scene_exception_policy_free_filectl with the
// same count; guarded's fallback here is null.
ExceptionPolicyEntry* zelvo_scene_exception_get_policy_filectl(int* count, const SceneOption* option) {
  return guarded(zelvo::filectl::deliverable(), static_cast<ExceptionPolicyEntry*>(nullptr), [&] {
    return zelvo::get_exception_export(zelvo::filectl::deliverable(), count, option, zelvo::filectl::kModulePath);
  });
}

void zelvo_scene_exception_policy_free_filectl(ExceptionPolicyEntry* entries, int count) {
  // A negative count is no size at all: nothing is read or freed, and the
  // caller still owns the records.
  if (count < 0) return;
  // The cast happens only after the negative check, so it cannot wrap to a huge size.
  zelvo::free_exception_entries(entries, static_cast<uint64_t>(count));
}

// Self-protection exceptions skip this file's range checks and protection-list lookup: type and
// value go to update_self_protect_exception as given.
int zelvo_scene_self_protect_exception_add_filectl(uint32_t type, const char* value, const SceneOption* option) {
  return guarded(zelvo::filectl::deliverable(), 1, [&] {
    return zelvo::update_self_protect_exception(zelvo::filectl::deliverable(), type, value, option, zelvo::ListOp::Add);
  });
}

int zelvo_scene_self_protect_exception_remove_filectl(uint32_t type, const char* value, const SceneOption* option) {
  return guarded(zelvo::filectl::deliverable(), 1, [&] {
    return zelvo::update_self_protect_exception(zelvo::filectl::deliverable(), type, value, option,
                                                zelvo::ListOp::Remove);
  });
}

}  // extern "C"
