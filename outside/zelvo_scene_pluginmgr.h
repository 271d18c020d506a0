/* Plug-in manager library: merges the policy of a scene. It is not linked:
 * it is loaded by its file name for each merge and only this entry is looked
 * up. */
#ifndef ZELVO_SCENE_PLUGINMGR_H
#define ZELVO_SCENE_PLUGINMGR_H

/* The library's file name in the system's library directory. */
#define ZELVO_SCENE_PLUGINMGR_FILE "libzelvo_scene_pluginmgr.so.0"
/* The symbol of the merge entry below. */
#define ZELVO_SCENE_PLUGINMGR_MERGE_SYMBOL "zelvo2_scene_plugin_merge_policy"

#ifdef __cplusplus
extern "C" {
#endif

/* Merges the policy of the named scene; 0 on success. */
int zelvo2_scene_plugin_merge_policy(const char *scene);

#ifdef __cplusplus
}
#endif

#endif
