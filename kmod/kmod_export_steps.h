// Steps the exports of both kernel-module plug-ins share: the list getter
// and the module-status calls. The two plug-ins' log lines differ only in
// the switches passed here.
#pragma once

#include "policy/scene/deliverable.h"
#include "zelvo_scene_types.h"

namespace zelvo {

struct ListGetter {
  const char* var_path;
  const char* entry_line;  // logged first, then "Using json_path: {}"; nullptr: neither
  bool log_policy_path;    // "Using policy_path: {}" after the resolution
};
// *count: the caller-check code when the resolution fails; otherwise set
// only when an array is returned.
char** kmod_get_list(const Deliverable& d, int* count, const SceneOption* option, const ListGetter& g);

struct StatusSetter {
  bool qarn_reset;          // the packaged qarn document may be restored first
  bool log_policy_path;     // "Using policy_path: {}" after the resolution
  const char* result_name;  // "<name> returning: {}" at the end; nullptr: none
};
int kmod_set_status(const Deliverable& d, int status, const SceneOption* option, const StatusSetter& s);
// Any failure after the resolution gives -1 and is not logged.
int kmod_get_status(const Deliverable& d, const SceneOption* option, bool skip_kernel_check, bool log_policy_path);

}  // namespace zelvo
