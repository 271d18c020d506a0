/* Records shared by the scene plug-in C interfaces. */
#ifndef ZELVO_SCENE_TYPES_H
#define ZELVO_SCENE_TYPES_H

#include <stddef.h>
#include <stdint.h>

/* Marks the functions a plug-in library exports. */
#define ZELVO_SCENE_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* Last argument of every changing export and of the getters. */
typedef struct SceneOption {
  const char *scene;   /* scene word; NULL means the empty word */
  int32_t policy_sync; /* 2 full apply, 1 save and merge only, other values incremental */
  int32_t reset;       /* 1: the module-status setter restores the packaged qarn document */
} SceneOption;

/* One protected resource and its allowed items. */
typedef struct ExceptionPolicyEntry {
  char *resource;
  char **items;
  uint64_t count;
} ExceptionPolicyEntry;

#ifdef __cplusplus
}
#define ZELVO_STATIC_ASSERT static_assert
#else
#define ZELVO_STATIC_ASSERT _Static_assert
#endif

ZELVO_STATIC_ASSERT(sizeof(SceneOption) == 16, "SceneOption is 16 bytes");
ZELVO_STATIC_ASSERT(offsetof(SceneOption, scene) == 0, "scene at 0");
ZELVO_STATIC_ASSERT(offsetof(SceneOption, policy_sync) == 8, "policy_sync at 8");
ZELVO_STATIC_ASSERT(offsetof(SceneOption, reset) == 12, "reset at 12");
ZELVO_STATIC_ASSERT(sizeof(ExceptionPolicyEntry) == 24, "ExceptionPolicyEntry is 24 bytes");
ZELVO_STATIC_ASSERT(offsetof(ExceptionPolicyEntry, resource) == 0, "resource at 0");
ZELVO_STATIC_ASSERT(offsetof(ExceptionPolicyEntry, items) == 8, "items at 8");
ZELVO_STATIC_ASSERT(offsetof(ExceptionPolicyEntry, count) == 16, "count at 16");

#undef ZELVO_STATIC_ASSERT

#endif
