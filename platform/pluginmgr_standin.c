/* Test double of the plug-in manager library, loaded with dlopen. */
#include "standin_record.h"
#include "zelvo_scene_pluginmgr.h"

int zelvo2_scene_plugin_merge_policy(const char *scene) {
  struct standin_line l = {0};
  standin_put(&l, "zelvo2_scene_plugin_merge_policy", strlen("zelvo2_scene_plugin_merge_policy"));
  standin_put_arg(&l, scene);
  standin_append(&l);
  return standin_result("zelvo2_scene_plugin_merge_policy");
}
