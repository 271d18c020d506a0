/* Kernel-module blocking scene plug-in (libzelvo_scene_kmodblk). */
#ifndef ZELVO_SCENE_KMODBLK_H
#define ZELVO_SCENE_KMODBLK_H

#include "zelvo_scene_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Blocked kernel modules ("kmodblk.kmod_black_list"). An entry ending in ".ko" or
 * ".ko.xz" is a module file: its module name is used, or, when the file cannot be
 * read, the entry without the suffix. NULL entries are skipped.
 * 0 success, -1 NULL names, otherwise the code of the root cause. */
ZELVO_SCENE_EXPORT int zelvo_scene_multi_add_by_name_kmodblk(const char **names, int count,
                                                             const SceneOption *option);
ZELVO_SCENE_EXPORT int zelvo_scene_multi_remove_by_name_kmodblk(const char **names, int count,
                                                                const SceneOption *option);
/* malloc'ed array of *count malloc'ed strings, or NULL; free each and the array with free().
 * A failed caller check stores -4 in *count. */
ZELVO_SCENE_EXPORT char **zelvo_scene_get_policy_kmodblk(int *count, const SceneOption *option);

/* Module status: set 0 off, 1 and 3 on; get 0 off, 1 on, 2 on with "authorize". */
ZELVO_SCENE_EXPORT int zelvo_scene_set_module_status_kmodblk(int status, const SceneOption *option);
ZELVO_SCENE_EXPORT int zelvo_scene_get_module_status_kmodblk(const SceneOption *option);
ZELVO_SCENE_EXPORT int zelvo_scene_get_module_status_from_json_kmodblk(const SceneOption *option);

#ifdef __cplusplus
}
#endif

#endif
