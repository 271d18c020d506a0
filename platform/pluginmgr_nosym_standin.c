/* A plug-in manager library without the merge function, for the missing
 * symbol case. */
int zelvo2_scene_plugin_other(void);

int zelvo2_scene_plugin_other(void) { return 0; }
