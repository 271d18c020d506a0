/* Program-blocking scene plug-in (libzelvo_scene_pblkctl). */
#ifndef ZELVO_SCENE_PBLKCTL_H
#define ZELVO_SCENE_PBLKCTL_H

#include <stddef.h>
#include <stdint.h>

#include "zelvo_scene_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Passed by value as the last argument of every export. */
typedef struct SceneOptionInline {
  char scene[64];      /* scene word, NUL-terminated inside the 64 bytes; "qarn" selects the qarn files */
  int32_t policy_sync; /* 0 incremental, 1 save and merge only, 2 full apply; other values give -14 */
  int32_t reset;       /* 1: the status setter restores the packaged qarn document (status 0, scene "qarn") */
} SceneOptionInline;

/* Module "pblkctl": 0 off, 1 on, 2 on with "authorize"; -4 not the daemon, -14 bad policy_sync,
 * -1 any other failure. get_status answers 0 while the kernel module is inactive. */
ZELVO_SCENE_EXPORT int zelvo_scene_pblkctl_get_status(SceneOptionInline option);
ZELVO_SCENE_EXPORT int zelvo_scene_pblkctl_get_status_from_conf(SceneOptionInline option);
/* Status 0 off, 1 on, 3 on with "notice"; 2 is refused (-100). */
ZELVO_SCENE_EXPORT int zelvo_scene_pblkctl_set_status(int status, SceneOptionInline option);

/* Blocked programs ("pblkctl.pblk_list") and packages ("pblkctl.pblk_package_list"), stored as given.
 * 0 success, -1 NULL argument, -4 not the daemon, -14 bad policy_sync, 1 not UTF-8,
 * otherwise the code of the failure's root cause. */
ZELVO_SCENE_EXPORT int zelvo_scene_pblkctl_add_by_path(const char *path, SceneOptionInline option);
ZELVO_SCENE_EXPORT int zelvo_scene_pblkctl_remove_by_path(const char *path, SceneOptionInline option);
ZELVO_SCENE_EXPORT int zelvo_scene_pblkctl_add_by_package(const char *package, SceneOptionInline option);
ZELVO_SCENE_EXPORT int zelvo_scene_pblkctl_remove_by_package(const char *package, SceneOptionInline option);

/* malloc'ed array of *count malloc'ed strings, or NULL (then *count is left as it was);
 * free each string and the array with free(). */
ZELVO_SCENE_EXPORT char **zelvo_scene_pblkctl_get_policy(int *count, SceneOptionInline option);
ZELVO_SCENE_EXPORT char **zelvo_scene_pblkctl_get_package_policy(int *count, SceneOptionInline option);

#ifdef __cplusplus
}
#define ZELVO_STATIC_ASSERT static_assert
#else
#define ZELVO_STATIC_ASSERT _Static_assert
#endif

ZELVO_STATIC_ASSERT(sizeof(SceneOptionInline) == 72, "SceneOptionInline is 72 bytes");
ZELVO_STATIC_ASSERT(offsetof(SceneOptionInline, scene) == 0, "scene at 0");
ZELVO_STATIC_ASSERT(offsetof(SceneOptionInline, policy_sync) == 64, "policy_sync at 64");
ZELVO_STATIC_ASSERT(offsetof(SceneOptionInline, reset) == 68, "reset at 68");

#undef ZELVO_STATIC_ASSERT

#endif
