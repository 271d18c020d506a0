// Allow-lists of protected programs, and the task-protection allow-lists of
// the self-protection scene.
#include <fmt/format.h>

#include <string>
#include <vector>

#include "policy/boundary/c_arrays.h"
#include "policy/boundary/call_frame.h"
#include "policy/boundary/export_frame.h"
#include "policy/boundary/plugin_exports.h"
#include "policy/ops/exceptions.h"
#include "policy/ops/list_ops.h"
#include "policy/scene/error_codes.h"
#include "policy/scene/store.h"
#include "taskctl/task_exception.h"
#include "taskctl/taskctl_deliverable.h"
#include "zelvo_scene_taskctl.h"

namespace zelvo::taskctl {
namespace {

const Deliverable& deliverable() { return taskctl_deliverable(); }

// Kinds are taken as unsigned: negative ones are out of range too.
bool kind_in_range(int kind) { return static_cast<uint32_t>(kind) <= 4; }

// The items argument of an export: one program, an array of count programs,
// or none (clearing).
struct Items {
  // Set by Items::single; a NULL program leaves present() false, so the call is refused.
  const char* one = nullptr;
  const char* const* many = nullptr;
  int count = 0;
  // none marks a clear: it counts as present and converts to an empty list.
  bool none = false;

  static Items single(const char* program) { return {program, nullptr, 0, false}; }
  static Items array(const char* const* programs, int count) { return {nullptr, programs, count, false}; }

  // A negative count matches no array: refused like a NULL one.
  bool present() const { return none || one != nullptr || (many != nullptr && count >= 0); }
  // A single program must be valid UTF-8; an array's entries are taken as
  // they can be (NULL ones skipped, invalid UTF-8 replaced).
  Result<std::vector<std::string>> convert() const {
    // A clear returns its empty list before either pointer is looked at.
    if (none) return std::vector<std::string>{};
    if (one == nullptr) return c_str_array_to_vec(many, count);
    auto text = cstr_strict(one);
    if (!text) return std::move(text).error();
    return std::vector<std::string>{std::move(text).value()};
  }
};

// Opens the frame for an allow-list change. A missing option or an unresolved JSON path ends the
// call with the frame's code; otherwise policy sync is logged and the call goes on.
EarlyCode open_exception(ExportFrame& f) {
  if (auto rc = f.require_option()) return rc;
  if (auto rc = f.resolve_json_path()) return rc;
  f.log_policy_sync();
  return std::nullopt;
}

// A NULL resource or absent items give -1 before any conversion, bad UTF-8 gives the mapped error
// code, and the frame opens only after both. The kind ranges are checked after the frame, so a
// missing option or path is reported ahead of a bad kind. Each kind must be 0..4; -1 becomes
// 4294967295 as unsigned and is refused.
int by_resource(std::string_view name, int res_type, const char* resource, int item_kind, const Items& items,
                ExceptionOp op, const SceneOption* option) {
  const Deliverable& d = deliverable();
  d.log().info(fmt::format("{} start", name));
  if (resource == nullptr || !items.present()) return -1;
  auto text = cstr_strict(resource);
  if (!text) return error_to_code(d, std::move(text).error());
  auto list = items.convert();
  if (!list) return error_to_code(d, std::move(list).error());
  ExportFrame f(d, option);
  if (auto rc = open_exception(f)) return *rc;
  if (!kind_in_range(res_type) || !kind_in_range(item_kind)) return -1;
  ExceptionRequest req;
  req.res_type = static_cast<uint32_t>(res_type);
  req.resource = std::move(text).value();
  // The range check above makes the narrowing to uint8_t lossless.
  req.item_kind = static_cast<uint8_t>(item_kind);
  req.items = std::move(list).value();
  // The request carries the path and sync setting the frame resolved, and the frame turns the
  // outcome into the return code.
  req.json_path = f.json_path();
  req.op = op;
  req.policy_sync = f.policy_sync();
  return f.code(apply_task_exception(d, std::move(req)));
}

// Works as by_resource does, but keyed by pid: there is no resource to check, only the item kind,
// and the pid goes on to update_exception_by_pid as given.
int by_pid(std::string_view name, int pid, int item_kind, const Items& items, ExceptionOp op,
           const SceneOption* option) {
  const Deliverable& d = deliverable();
  d.log().info(fmt::format("{} start", name));
  if (!items.present()) return -1;
  // Items are converted before the frame opens, so bad input is refused without touching the
  // option or path.
  auto list = items.convert();
  if (!list) return error_to_code(d, std::move(list).error());
  ExportFrame f(d, option);
  if (auto rc = open_exception(f)) return *rc;
  if (!kind_in_range(item_kind)) return -1;
  return update_exception_by_pid(d, f.json_path(), pid, static_cast<uint8_t>(item_kind), std::move(list).value(), op,
                                 f.policy_sync());
}

ExceptionPolicyEntry* exception_getter(int* count, const SceneOption* option) {
  const Deliverable& d = deliverable();
  d.log().info("zelvo_scene_exception_get_policy_taskctl start");
  // Reads the entries through the shared getter with this module's path; count and option go on as
  // given.
  return get_exception_export(d, count, option, kModulePath);
}

int self_protect_update(int type, const char* value, const SceneOption* option, ListOp op, std::string_view name) {
  const Deliverable& d = deliverable();
  d.log().info(fmt::format("{} start", name));
  // No range or NULL check is made here; type is reinterpreted as unsigned and passed on together
  // with value as they are.
  return update_self_protect_exception(d, static_cast<uint32_t>(type), value, option, op);
}

}  // namespace
}  // namespace zelvo::taskctl

using zelvo::ExceptionOp;
using zelvo::guarded;
using zelvo::taskctl::deliverable;
using zelvo::taskctl::Items;

extern "C" {

int zelvo_scene_exception_add_taskctl(int res_type, const char* resource, int item_kind, const char* program,
                                      const SceneOption* option) {
  // guarded runs the body with 1 as its fallback result. Each export passes its own name for the
  // start log line.
  return guarded(deliverable(), 1, [&] {
    return zelvo::taskctl::by_resource("zelvo_scene_exception_add_taskctl", res_type, resource, item_kind,
                                       Items::single(program), ExceptionOp::Add, option);
  });
}

int zelvo_scene_exception_remove_taskctl(int res_type, const char* resource, int item_kind, const char* program,
                                         const SceneOption* option) {
  return guarded(deliverable(), 1, [&] {
    return zelvo::taskctl::by_resource("zelvo_scene_exception_remove_taskctl", res_type, resource, item_kind,
                                       Items::single(program), ExceptionOp::Remove, option);
  });
}

int zelvo_scene_exception_multi_add_taskctl(int res_type, const char* resource, int item_kind, const char** programs,
                                            int count, const SceneOption* option) {
  // The multi variants hand on the raw array and count; a NULL array or a negative count is
  // refused as absent items.
  return guarded(deliverable(), 1, [&] {
    return zelvo::taskctl::by_resource("zelvo_scene_exception_multi_add_taskctl", res_type, resource, item_kind,
                                       Items::array(programs, count), ExceptionOp::Add, option);
  });
}

int zelvo_scene_exception_multi_remove_taskctl(int res_type, const char* resource, int item_kind, const char** programs,
                                               int count, const SceneOption* option) {
  return guarded(deliverable(), 1, [&] {
    return zelvo::taskctl::by_resource("zelvo_scene_exception_multi_remove_taskctl", res_type, resource, item_kind,
                                       Items::array(programs, count), ExceptionOp::Remove, option);
  });
}

// By-pid exports take no resource type, but the program still has to be strict UTF-8.
int zelvo_scene_exception_add_by_pid_taskctl(int pid, int item_kind, const char* program, const SceneOption* option) {
  return guarded(deliverable(), 1, [&] {
    return zelvo::taskctl::by_pid("zelvo_scene_exception_add_by_pid_taskctl", pid, item_kind, Items::single(program),
                                  ExceptionOp::Add, option);
  });
}

int zelvo_scene_exception_remove_by_pid_taskctl(int pid, int item_kind, const char* program,
                                                const SceneOption* option) {
  return guarded(deliverable(), 1, [&] {
    return zelvo::taskctl::by_pid("zelvo_scene_exception_remove_by_pid_taskctl", pid, item_kind, Items::single(program),
                                  ExceptionOp::Remove, option);
  });
}

int zelvo_scene_exception_multi_add_by_pid_taskctl(int pid, int item_kind, const char** programs, int count,
                                                   const SceneOption* option) {
  return guarded(deliverable(), 1, [&] {
    return zelvo::taskctl::by_pid("zelvo_scene_exception_multi_add_by_pid_taskctl", pid, item_kind,
                                  Items::array(programs, count), ExceptionOp::Add, option);
  });
}

int zelvo_scene_exception_multi_remove_by_pid_taskctl(int pid, int item_kind, const char** programs, int count,
                                                      const SceneOption* option) {
  return guarded(deliverable(), 1, [&] {
    return zelvo::taskctl::by_pid("zelvo_scene_exception_multi_remove_by_pid_taskctl", pid, item_kind,
                                  Items::array(programs, count), ExceptionOp::Remove, option);
  });
}

int zelvo_scene_exception_clear_resource_policy_taskctl(const char* resource, const SceneOption* option) {
  return guarded(deliverable(), 1, [&] {
    // Clearing fixes the resource type to 1 and the item kind to 0 and passes no items. Only the
    // resource and frame checks can refuse it.
    return zelvo::taskctl::by_resource("zelvo_scene_exception_clear_resource_policy_taskctl", 1, resource, 0,
                                       Items{.none = true}, ExceptionOp::Clear, option);
  });
}

int zelvo_scene_exception_clear_resource_policy_by_pid_taskctl(int pid, const SceneOption* option) {
  return guarded(deliverable(), 1, [&] {
    // The pid clear passes item kind 0 and no items, so only the frame checks can refuse it.
    return zelvo::taskctl::by_pid("zelvo_scene_exception_clear_resource_policy_by_pid_taskctl", pid, 0,
                                  Items{.none = true}, ExceptionOp::Clear, option);
  });
}

ExceptionPolicyEntry* zelvo_scene_exception_get_policy_taskctl(int* count, const SceneOption* option) {
  // nullptr is cast so that guarded's fallback has the export's pointer type.
  return guarded(deliverable(), static_cast<ExceptionPolicyEntry*>(nullptr),
                 [&] { return zelvo::taskctl::exception_getter(count, option); });
}

void zelvo_scene_exception_policy_free_taskctl(ExceptionPolicyEntry* entries, int count) {
  // A negative count is no size at all: nothing is read or freed.
  if (count < 0) return;
  // The count goes on at an unsigned width; entries are not checked for NULL here.
  zelvo::free_exception_entries(entries, static_cast<uint64_t>(count));
}

int zelvo_scene_self_protect_exception_add_taskctl(int type, const char* value, const SceneOption* option) {
  // Self-protection changes use ListOp rather than ExceptionOp and go through self_protect_update,
  // which opens no frame of its own.
  return guarded(deliverable(), 1, [&] {
    return zelvo::taskctl::self_protect_update(type, value, option, zelvo::ListOp::Add,
                                               "zelvo_scene_self_protect_exception_add_taskctl");
  });
}

int zelvo_scene_self_protect_exception_remove_taskctl(int type, const char* value, const SceneOption* option) {
  return guarded(deliverable(), 1, [&] {
    return zelvo::taskctl::self_protect_update(type, value, option, zelvo::ListOp::Remove,
                                               "zelvo_scene_self_protect_exception_remove_taskctl");
  });
}

}  // extern "C"
