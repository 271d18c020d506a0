/* The public headers as a C daemon includes them: all together, in C. */
#include "zelvo_scene_filectl.h"
#include "zelvo_scene_kidctl.h"
#include "zelvo_scene_kmodblk.h"
#include "zelvo_scene_kmodctl.h"
#include "zelvo_scene_pblkctl.h"
#include "zelvo_scene_taskctl.h"
