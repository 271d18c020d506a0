/* Task-protection scene plug-in (libzelvo_scene_taskctl). */
#ifndef ZELVO_SCENE_TASKCTL_H
#define ZELVO_SCENE_TASKCTL_H

#include <stddef.h>
#include <stdint.h>

#include "zelvo_scene_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One protected program of zelvo_scene_get_all_policy_taskctl. */
typedef struct TaskPolicyEntry {
  char *value;  /* program path, malloc'ed */
  int32_t type; /* 1 protected, 2 key-protected, 3 audit-protected, 0 other */
} TaskPolicyEntry;

/* Lists (argument `list`): 1 "taskctl.task_protect_list", 2 "taskctl.task_key_protect_list",
 * 3 "taskctl.task_audit_protect_list". A program is in at most one of them: an add first
 * removes it from the other two. 0 success, -1 bad argument, -100 a pid without program path,
 * otherwise the code of the root cause. */
ZELVO_SCENE_EXPORT int zelvo_scene_add_by_path_taskctl(int list, const char *path, const SceneOption *option);
ZELVO_SCENE_EXPORT int zelvo_scene_remove_by_path_taskctl(const char *path, const SceneOption *option);
ZELVO_SCENE_EXPORT int zelvo_scene_multi_add_by_path_taskctl(int list, const char **paths, int count,
                                                             const SceneOption *option);
ZELVO_SCENE_EXPORT int zelvo_scene_multi_remove_by_path_taskctl(const char **paths, int count,
                                                                const SceneOption *option);
ZELVO_SCENE_EXPORT int zelvo_scene_add_by_pid_taskctl(int list, int pid, const SceneOption *option);
ZELVO_SCENE_EXPORT int zelvo_scene_remove_by_pid_taskctl(int pid, const SceneOption *option);
ZELVO_SCENE_EXPORT int zelvo_scene_multi_add_by_pid_taskctl(int list, const int *pids, int count,
                                                            const SceneOption *option);
ZELVO_SCENE_EXPORT int zelvo_scene_multi_remove_by_pid_taskctl(const int *pids, int count,
                                                               const SceneOption *option);
/* malloc'ed array of *count malloc'ed strings, or NULL; free each and the array with free(). */
ZELVO_SCENE_EXPORT char **zelvo_scene_get_policy_by_type_taskctl(int list, int *count, const SceneOption *option);
/* *count records of all three lists, or NULL; release with zelvo_scene_free_all_policy_taskctl. */
ZELVO_SCENE_EXPORT TaskPolicyEntry *zelvo_scene_get_all_policy_taskctl(int *count, const SceneOption *option);
ZELVO_SCENE_EXPORT void zelvo_scene_free_all_policy_taskctl(TaskPolicyEntry *entries, size_t count);

/* Exceptions: programs that may still kill a program of list 1. res_type and item_kind
 * 0 to 4 (1 file path, 2 directory path, 3 package); item kinds 1 and 2 are existing paths. */
ZELVO_SCENE_EXPORT int zelvo_scene_exception_add_taskctl(int res_type, const char *resource, int item_kind,
                                                         const char *program, const SceneOption *option);
ZELVO_SCENE_EXPORT int zelvo_scene_exception_remove_taskctl(int res_type, const char *resource, int item_kind,
                                                            const char *program, const SceneOption *option);
ZELVO_SCENE_EXPORT int zelvo_scene_exception_multi_add_taskctl(int res_type, const char *resource, int item_kind,
                                                               const char **programs, int count,
                                                               const SceneOption *option);
ZELVO_SCENE_EXPORT int zelvo_scene_exception_multi_remove_taskctl(int res_type, const char *resource,
                                                                  int item_kind, const char **programs, int count,
                                                                  const SceneOption *option);
/* The resource is the program of the pid. */
ZELVO_SCENE_EXPORT int zelvo_scene_exception_add_by_pid_taskctl(int pid, int item_kind, const char *program,
                                                                const SceneOption *option);
ZELVO_SCENE_EXPORT int zelvo_scene_exception_remove_by_pid_taskctl(int pid, int item_kind, const char *program,
                                                                   const SceneOption *option);
ZELVO_SCENE_EXPORT int zelvo_scene_exception_multi_add_by_pid_taskctl(int pid, int item_kind,
                                                                      const char **programs, int count,
                                                                      const SceneOption *option);
ZELVO_SCENE_EXPORT int zelvo_scene_exception_multi_remove_by_pid_taskctl(int pid, int item_kind,
                                                                         const char **programs, int count,
                                                                         const SceneOption *option);
ZELVO_SCENE_EXPORT int zelvo_scene_exception_clear_resource_policy_taskctl(const char *resource,
                                                                           const SceneOption *option);
ZELVO_SCENE_EXPORT int zelvo_scene_exception_clear_resource_policy_by_pid_taskctl(int pid,
                                                                                  const SceneOption *option);
/* *count records, or NULL; release with zelvo_scene_exception_policy_free_taskctl. */
ZELVO_SCENE_EXPORT ExceptionPolicyEntry *zelvo_scene_exception_get_policy_taskctl(int *count,
                                                                                  const SceneOption *option);
ZELVO_SCENE_EXPORT void zelvo_scene_exception_policy_free_taskctl(ExceptionPolicyEntry *entries, int count);

/* Self-protection allow-lists: type 1 program path, type 3 package. */
ZELVO_SCENE_EXPORT int zelvo_scene_self_protect_exception_add_taskctl(int type, const char *value,
                                                                      const SceneOption *option);
ZELVO_SCENE_EXPORT int zelvo_scene_self_protect_exception_remove_taskctl(int type, const char *value,
                                                                         const SceneOption *option);

/* Module status: set 0 off, 1 and 3 on; get 0 off, 1 on, 2 on with "authorize". */
ZELVO_SCENE_EXPORT int zelvo_scene_set_module_status_taskctl(int status, const SceneOption *option);
ZELVO_SCENE_EXPORT int zelvo_scene_get_module_status_taskctl(const SceneOption *option);
ZELVO_SCENE_EXPORT int zelvo_scene_get_module_status_from_json_taskctl(const SceneOption *option);

#ifdef __cplusplus
}
#define ZELVO_STATIC_ASSERT static_assert
#define ZELVO_ALIGNOF alignof
#else
#define ZELVO_STATIC_ASSERT _Static_assert
#define ZELVO_ALIGNOF _Alignof
#endif

ZELVO_STATIC_ASSERT(sizeof(TaskPolicyEntry) == 16, "TaskPolicyEntry is 16 bytes");
ZELVO_STATIC_ASSERT(ZELVO_ALIGNOF(TaskPolicyEntry) == 8, "TaskPolicyEntry is 8-byte aligned");
ZELVO_STATIC_ASSERT(offsetof(TaskPolicyEntry, value) == 0, "value at 0");
ZELVO_STATIC_ASSERT(offsetof(TaskPolicyEntry, type) == 8, "type at 8");

#undef ZELVO_STATIC_ASSERT
#undef ZELVO_ALIGNOF

#endif
