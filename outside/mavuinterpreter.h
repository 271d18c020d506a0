/* Policy interpreter library: compiles policy and loads it into the kernel
 * module. Every function returns 0 on success. */
#ifndef MAVUINTERPRETER_H
#define MAVUINTERPRETER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Compiles the whole policy without loading it. */
int compileInitPolicy(void);
/* Compiles the whole policy and loads it into the kernel module. */
int deployPolicy(void);
/* Recompiles one section ("<scene>_<module key>") of a scene. */
int compileSectionPolicy(const char *scene, const char *section);
/* Sets the switch of a module: value 1 enabled, 0 disabled. */
int modifyDynamicVariable(const char *scene, const char *name, uint8_t value);

#ifdef __cplusplus
}
#endif

#endif
