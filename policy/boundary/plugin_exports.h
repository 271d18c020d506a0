// Export bodies that the file, task and kernel-module plug-ins share: list
// getters, module status, the exception getter and the allow-lists kept in
// the self-protection scene. Their log lines differ only in the switches
// passed here.
#pragma once

#include <cstdint>
#include <string_view>

#include "policy/ops/list_ops.h"
#include "policy/scene/deliverable.h"
#include "zelvo_scene_types.h"

namespace zelvo {

// Optional lines of the opening steps; an empty format logs nothing.
struct OpeningLines {
  std::string_view scene;        // after the scene word, e.g. "Using scene_str: {}"
  std::string_view policy_path;  // after the caller check, e.g. "Using policy_path: {}"
};

struct ListGetter {
  std::string_view var_path;
  ListKind kind;
  const char* entry_line = nullptr;  // logged first, then "Using json_path: {}"; nullptr: neither
  OpeningLines lines = {};
};
// NULL for a NULL option or count. *count: the caller-check code when the
// resolution fails; otherwise set only when an array is returned.
char** get_list_export(const Deliverable& d, int* count, const SceneOption* option, const ListGetter& g);

struct StatusSetter {
  OpeningLines lines = {};
  const char* result_name = nullptr;  // "<name> returning: {}" at the end; nullptr: none
};
// The status is taken as unsigned. The packaged qarn document is restored
// first when the descriptor has one and the call asks for it (before the
// caller check; it stays done when the check fails).
int set_status_export(const Deliverable& d, uint32_t status, const SceneOption* option, const StatusSetter& s);
// Any failure after the resolution gives -1 and is not logged.
int get_status_export(const Deliverable& d, const SceneOption* option, bool skip_kernel_check,
                      const OpeningLines& lines = {});

// The allow-lists of the module at the dotted path as C records; *count set
// only when records are returned. Failures after the caller check are
// logged as "get exception data error {}".
ExceptionPolicyEntry* get_exception_export(const Deliverable& d, int* count, const SceneOption* option,
                                           std::string_view module_path);

// Adds the value to, or removes it from, an allow-list of the root module R
// in the self-protection document, whatever the scene of the option (which
// only serves the caller check): type 1 "R.allow_exception_process_R" (a
// path list), type 3 "R.allow_exception_app_R" (a package list). The value
// is taken as given. -1 for a NULL value, a type of 5 or more (unsigned)
// and the types 0, 2 and 4; otherwise the code of the edit.
int update_self_protect_exception(const Deliverable& d, uint32_t type, const char* value, const SceneOption* option,
                                  ListOp op);

}  // namespace zelvo
