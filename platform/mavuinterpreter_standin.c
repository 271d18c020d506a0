/* Test double of the policy interpreter library. */
#include "mavuinterpreter.h"
#include "standin_record.h"

/* Records a call that takes no arguments: the line is the function name alone, and the result
   comes from that name's .ret file, so each function keeps its own call count. */
static int record0(const char *function) {
  struct standin_line l = {0};
  standin_put(&l, function, strlen(function));
  standin_append(&l);
  return standin_result(function);
}

int compileInitPolicy(void) { return record0("compileInitPolicy"); }

int deployPolicy(void) { return record0("deployPolicy"); }

int compileSectionPolicy(const char *scene, const char *section) {
  struct standin_line l = {0};
  standin_put(&l, "compileSectionPolicy", strlen("compileSectionPolicy"));
  standin_put_arg(&l, scene);
  standin_put_arg(&l, section);
  standin_append(&l);
  return standin_result("compileSectionPolicy");
}

/* With scene "s", name "v" and value 7, the recorded line is "modifyDynamicVariable s v 7"; the
   uint8_t widens to long and is written in decimal. */
int modifyDynamicVariable(const char *scene, const char *name, uint8_t value) {
  struct standin_line l = {0};
  standin_put(&l, "modifyDynamicVariable", strlen("modifyDynamicVariable"));
  standin_put_arg(&l, scene);
  standin_put_arg(&l, name);
  standin_put_int(&l, value);
  standin_append(&l);
  return standin_result("modifyDynamicVariable");
}
