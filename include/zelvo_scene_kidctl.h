/* C interface of the child-control scene plug-in (libzelvo_scene_kidctl). */
#ifndef ZELVO_SCENE_KIDCTL_H
#define ZELVO_SCENE_KIDCTL_H

#include <stddef.h>
#include <stdint.h>

#include "zelvo_scene_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Permission bits of a policy. */
#define KID_PERMISSION_READ 0x1
#define KID_PERMISSION_WRITE 0x10
#define KID_PERMISSION_DELETE 0x100
#define KID_PERMISSION_RENAME 0x1000
#define KID_PERMISSION_EXECUTE 0x10000

/* One child app. Texts are NUL-terminated within their arrays. */
typedef struct KidApp {
  int32_t type;             /* 1 program path, 2 package */
  char name[4096];          /* the path or the package name */
  char readable_name[128];  /* display name of a package */
  int32_t package_type;     /* 2 system, 3 app */
} KidApp;

/* One row of the policy read. */
typedef struct KidPolicyRecord {
  int32_t subject_type; /* 1 when the subject begins with "/", else 2 */
  char subject[4096];
  char object[4096];    /* the directory */
  int32_t permission;   /* KID_PERMISSION_* bits of the permitted operations */
} KidPolicyRecord;

/* One camera or microphone blacklist entry. */
typedef struct KidDeviceBlacklistRecord {
  int32_t subject_type; /* 1 when the subject begins with "/", else 2 */
  char subject[4096];
  char reserved[128];   /* all zero */
  int32_t object;       /* 1 camera, 2 microphone */
  uint32_t uid;
} KidDeviceBlacklistRecord;

/* Changing calls: 0 success, -1 a bad argument, otherwise the code of the
   failure. Only policy_sync of the options is read. Getters: a malloc'ed
   array of *count entries (NULL for none or on failure, then *count holds
   the code); the caller frees it (and each string of the resource getter). */
ZELVO_SCENE_EXPORT int zelvo_scene_kid_get_module_status(void);
ZELVO_SCENE_EXPORT int zelvo_scene_kid_get_module_status_from_conf(void);
ZELVO_SCENE_EXPORT int zelvo_scene_kid_set_module_status(uint32_t status, const SceneOption *options);

ZELVO_SCENE_EXPORT int zelvo_scene_add_kid_subject(const KidApp *app, const SceneOption *options);
ZELVO_SCENE_EXPORT int zelvo_scene_remove_kid_subject(const char *name, int type, const SceneOption *options);
ZELVO_SCENE_EXPORT KidApp *zelvo_scene_get_kid_subject(int *count);

ZELVO_SCENE_EXPORT int zelvo_scene_add_kid_resource(const char *resource, const SceneOption *options);
ZELVO_SCENE_EXPORT int zelvo_scene_remove_kid_resource(const char *resource, const SceneOption *options);
ZELVO_SCENE_EXPORT char **zelvo_scene_get_kid_resource(int *count);

ZELVO_SCENE_EXPORT int zelvo_scene_add_kid_policy(const KidApp *subject, const char *object, int permission,
                                  const SceneOption *options);
ZELVO_SCENE_EXPORT int zelvo_scene_remove_kid_policy(const KidApp *subject, const char *object, const SceneOption *options);
ZELVO_SCENE_EXPORT KidPolicyRecord *zelvo_scene_get_kid_policy(int *count);
ZELVO_SCENE_EXPORT KidPolicyRecord *zelvo_scene_get_kid_policy_by_subject(const KidApp *subject, int *count);

ZELVO_SCENE_EXPORT int zelvo_scene_kid_add_device_blacklist(const KidApp *subject, int object, uint32_t uid,
                                         const SceneOption *options);
ZELVO_SCENE_EXPORT int zelvo_scene_kid_remove_device_blacklist(const KidApp *subject, int object, uint32_t uid,
                                            const SceneOption *options);
ZELVO_SCENE_EXPORT KidDeviceBlacklistRecord *zelvo_scene_kid_get_device_blacklist(int *count);
ZELVO_SCENE_EXPORT KidDeviceBlacklistRecord *zelvo_scene_kid_get_device_blacklist_by_uid(uint32_t uid, int *count);

#ifdef __cplusplus
}
#define ZELVO_STATIC_ASSERT static_assert
#else
#define ZELVO_STATIC_ASSERT _Static_assert
#endif

ZELVO_STATIC_ASSERT(sizeof(KidApp) == 4232, "KidApp is 4232 bytes");
ZELVO_STATIC_ASSERT(offsetof(KidApp, type) == 0, "type at 0");
ZELVO_STATIC_ASSERT(offsetof(KidApp, name) == 4, "name at 4");
ZELVO_STATIC_ASSERT(offsetof(KidApp, readable_name) == 4100, "readable_name at 4100");
ZELVO_STATIC_ASSERT(offsetof(KidApp, package_type) == 4228, "package_type at 4228");
ZELVO_STATIC_ASSERT(sizeof(KidPolicyRecord) == 8200, "KidPolicyRecord is 8200 bytes");
ZELVO_STATIC_ASSERT(offsetof(KidPolicyRecord, subject_type) == 0, "subject_type at 0");
ZELVO_STATIC_ASSERT(offsetof(KidPolicyRecord, subject) == 4, "subject at 4");
ZELVO_STATIC_ASSERT(offsetof(KidPolicyRecord, object) == 4100, "object at 4100");
ZELVO_STATIC_ASSERT(offsetof(KidPolicyRecord, permission) == 8196, "permission at 8196");
ZELVO_STATIC_ASSERT(sizeof(KidDeviceBlacklistRecord) == 4236, "KidDeviceBlacklistRecord is 4236 bytes");
ZELVO_STATIC_ASSERT(offsetof(KidDeviceBlacklistRecord, subject_type) == 0, "subject_type at 0");
ZELVO_STATIC_ASSERT(offsetof(KidDeviceBlacklistRecord, subject) == 4, "subject at 4");
ZELVO_STATIC_ASSERT(offsetof(KidDeviceBlacklistRecord, reserved) == 4100, "reserved at 4100");
ZELVO_STATIC_ASSERT(offsetof(KidDeviceBlacklistRecord, object) == 4228, "object at 4228");
ZELVO_STATIC_ASSERT(offsetof(KidDeviceBlacklistRecord, uid) == 4232, "uid at 4232");

#undef ZELVO_STATIC_ASSERT

#endif
