/* Kernel-module control scene plug-in (libzelvo_scene_kmodctl). */
#ifndef ZELVO_SCENE_KMODCTL_H
#define ZELVO_SCENE_KMODCTL_H

#include <stdint.h>

#include "zelvo_scene_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Protected kernel modules ("kmodctl.kmod_protect_list"), by module file (".ko" or
 * ".ko.xz"; the module name is read from its .modinfo section) or by name.
 * 0 success, -1 bad argument, -100 module file unreadable, otherwise the code of the
 * root cause (-2 already present, -3 not present, -4 caller not the daemon). */
ZELVO_SCENE_EXPORT int zelvo_scene_add_by_path_kmodctl(const char *ko_path, const SceneOption *option);
ZELVO_SCENE_EXPORT int zelvo_scene_remove_by_path_kmodctl(const char *ko_path, const SceneOption *option);
ZELVO_SCENE_EXPORT int zelvo_scene_add_by_name_kmodctl(const char *name, const SceneOption *option);
ZELVO_SCENE_EXPORT int zelvo_scene_remove_by_name_kmodctl(const char *name, const SceneOption *option);
/* malloc'ed array of *count malloc'ed strings, or NULL; free each and the array with free().
 * A failed caller check stores -4 in *count. */
ZELVO_SCENE_EXPORT char **zelvo_scene_get_policy_kmodctl(int *count, const SceneOption *option);
/* The module name of a ".ko" or ".ko.xz" file, malloc'ed (free()), or NULL. */
ZELVO_SCENE_EXPORT char *zelvo_scene_get_module_name_from_ko_path_kmodctl(const char *ko_path,
                                                                         const SceneOption *option);

/* Self-protection allow-lists: type 1 program path, type 3 package. */
ZELVO_SCENE_EXPORT int zelvo_scene_self_protect_exception_add_kmodctl(uint32_t type, const char *value,
                                                                      const SceneOption *option);
ZELVO_SCENE_EXPORT int zelvo_scene_self_protect_exception_remove_kmodctl(uint32_t type, const char *value,
                                                                         const SceneOption *option);

/* Module status: set 0 off, 1 and 3 on; get 0 off, 1 on, 2 on with "authorize". */
ZELVO_SCENE_EXPORT int zelvo_scene_set_module_status_kmodctl(int status, const SceneOption *option);
ZELVO_SCENE_EXPORT int zelvo_scene_get_module_status_kmodctl(const SceneOption *option);
ZELVO_SCENE_EXPORT int zelvo_scene_get_module_status_from_json_kmodctl(const SceneOption *option);

#ifdef __cplusplus
}
#endif

#endif
