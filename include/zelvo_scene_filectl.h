/* File-protection scene plug-in (libzelvo_scene_filectl). */
#ifndef ZELVO_SCENE_FILECTL_H
#define ZELVO_SCENE_FILECTL_H

#include <stdint.h>

#include "zelvo_scene_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Protected paths ("filectl.file_protect_list") and packages ("filectl.package_protect_list").
 * 0 success, -1 bad argument, otherwise the code of the root cause. */
ZELVO_SCENE_EXPORT int zelvo_scene_add_by_path_filectl(const char *path, const SceneOption *option);
/* Removes one path from the same list the adder writes, with the return codes declared above. */
ZELVO_SCENE_EXPORT int zelvo_scene_remove_by_path_filectl(const char *path, const SceneOption *option);
/* paths points to count C strings handled in one call; option is the shared SceneOption, whose
   policy_sync selects full apply (2), save and merge only (1) or incremental (any other value). */
ZELVO_SCENE_EXPORT int zelvo_scene_multi_add_by_path_filectl(const char **paths, int count,
                                                             const SceneOption *option);
/* Removes count paths in one call, the counterpart of the multi-adder above. */
ZELVO_SCENE_EXPORT int zelvo_scene_multi_remove_by_path_filectl(const char **paths, int count,
                                                                const SceneOption *option);
/* malloc'ed array of *count malloc'ed strings, or NULL; free each and the array with free(). */
ZELVO_SCENE_EXPORT char **zelvo_scene_get_policy_filectl(int *count, const SceneOption *option);
/* Works on the package list, which is kept apart from the path list that
   zelvo_scene_get_policy_filectl reads. */
ZELVO_SCENE_EXPORT int zelvo_scene_add_by_pkg_filectl(const char *pkg, const SceneOption *option);
ZELVO_SCENE_EXPORT int zelvo_scene_remove_by_pkg_filectl(const char *pkg, const SceneOption *option);
/* pkgs points to count package names; this is the package counterpart of the multi-path adder. */
ZELVO_SCENE_EXPORT int zelvo_scene_multi_add_by_pkg_filectl(const char **pkgs, int count,
                                                            const SceneOption *option);
ZELVO_SCENE_EXPORT int zelvo_scene_multi_remove_by_pkg_filectl(const char **pkgs, int count,
                                                               const SceneOption *option);
/* Returns the package list under the same ownership rule as the path getter: each string and the
   array are freed with free(). */
ZELVO_SCENE_EXPORT char **zelvo_scene_get_pkg_policy_filectl(int *count, const SceneOption *option);

/* Exceptions: res_type 1 file, 2 directory, 3 package; item_kind 1 and 2 are paths. */
ZELVO_SCENE_EXPORT int zelvo_scene_exception_add_filectl(uint32_t res_type, const char *resource, int item_kind,
                                                         const char *item, const SceneOption *option);
/* Removes one item from the exceptions of the resource, using the same res_type and item_kind
   codes as the adder. */
ZELVO_SCENE_EXPORT int zelvo_scene_exception_remove_filectl(uint32_t res_type, const char *resource,
                                                            int item_kind, const char *item,
                                                            const SceneOption *option);
/* items points to count items, all of the one item_kind and for the one resource. */
ZELVO_SCENE_EXPORT int zelvo_scene_exception_multi_add_filectl(uint32_t res_type, const char *resource,
                                                               int item_kind, const char **items, int count,
                                                               const SceneOption *option);
ZELVO_SCENE_EXPORT int zelvo_scene_exception_multi_remove_filectl(uint32_t res_type, const char *resource,
                                                                  int item_kind, const char **items, int count,
                                                                  const SceneOption *option);
/* Clears the exceptions kept for the resource named by res_type and resource. */
ZELVO_SCENE_EXPORT int zelvo_scene_exception_clear_resource_policy_filectl(uint32_t res_type,
                                                                           const char *resource,
                                                                           const SceneOption *option);
/* *count records, or NULL; release with zelvo_scene_exception_policy_free_filectl. */
ZELVO_SCENE_EXPORT ExceptionPolicyEntry *zelvo_scene_exception_get_policy_filectl(int *count,
                                                                                  const SceneOption *option);
/* Frees the entries the exception getter gave out; pass the count it stored in *count. */
ZELVO_SCENE_EXPORT void zelvo_scene_exception_policy_free_filectl(ExceptionPolicyEntry *entries, int count);

/* Self-protection allow-lists: type 1 program path, type 3 package. */
ZELVO_SCENE_EXPORT int zelvo_scene_self_protect_exception_add_filectl(uint32_t type, const char *value,
                                                                      const SceneOption *option);
/* Removes a value from the allow-list that type picks, with the same type codes as the adder. */
ZELVO_SCENE_EXPORT int zelvo_scene_self_protect_exception_remove_filectl(uint32_t type, const char *value,
                                                                         const SceneOption *option);

/* Module status: set 0 off, 1 and 3 on; get 0 off, 1 on, 2 on with "authorize". */
ZELVO_SCENE_EXPORT int zelvo_scene_set_module_status_filectl(uint32_t status, const SceneOption *option);
/* Reports on the get scale of 0, 1 or 2, which differs from the set scale, where 3 also means on. */
ZELVO_SCENE_EXPORT int zelvo_scene_get_module_status_filectl(const SceneOption *option);
/* Reports on the same 0/1/2 scale as zelvo_scene_get_module_status_filectl. */
ZELVO_SCENE_EXPORT int zelvo_scene_get_module_status_from_json_filectl(const SceneOption *option);

#ifdef __cplusplus
}
#endif

#endif
