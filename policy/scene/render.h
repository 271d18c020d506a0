// Turns a scene model into policy text and the change lists of an
// incremental apply. Rendering never fails and writes nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "policy/model/change_lists.h"
#include "policy/scene/deliverable.h"
#include "policy/model/model.h"

namespace zelvo {

// State of one rendering, created empty for each call.
struct RenderContext {
  std::string scene;
  std::vector<std::string> module_path;  // key of the module being rendered on top
  std::vector<size_t> path_marks;        // path lengths to cut back to on exit
  std::vector<std::string> header;
  std::vector<std::string> body;         // an entry may hold line breaks itself
  std::vector<DynVar> dyn_vars;
  std::vector<SectionChanged> section_changes;
  bool rules_written = false;            // "#@RULES" is in the body
  int interactive = 0;                   // the policy's interactive number
  RenderVariableHook render_variable = nullptr;  // the deliverable's variable step
  RenderOptions options;
  bool gate_open = false;                // the rules gate's top-level module is enabled
};

// Renders the whole policy; `hook` renders each module variable (nullptr:
// variables leave no trace).
RenderContext render_policy_text(const Policy& policy, RenderVariableHook hook, const RenderOptions& options = {});
// With the descriptor's hook and options.
inline RenderContext render_policy_text(const Policy& policy, const Deliverable& d) {
  return render_policy_text(policy, d.render_variable, d.render_options);
}

// Header lines joined by "\n", one "\n", then the body entries joined by "\n"
// (with the markers put in at assembly: "#@NAMESPACE\n" before the header and
// "#@RULES\n" after its "\n").
// The change lists go with the context: copy them out first if needed.
std::string assemble_policy_text(RenderContext&& ctx);

// The assembled text as the pieces it is made of, in order (the lines as
// rendered, the separators and markers between them), so that it can be
// written without joining the lines into one more copy first. It keeps the
// context's lines; the pieces point into them.
class PolicyText {
 public:
  explicit PolicyText(RenderContext&& ctx);
  PolicyText(const PolicyText&) = delete;
  PolicyText& operator=(const PolicyText&) = delete;

  const std::vector<std::string_view>& pieces() const { return pieces_; }
  // The pieces joined: what assemble_policy_text returns.
  std::string joined() const;

 private:
  std::vector<std::string> header_;
  std::vector<std::string> body_;
  std::vector<std::string_view> pieces_;
};

// Steps of the rendering, exposed for the deliverables' hooks and for tests.
void render_policy_header(RenderContext& ctx, const Policy& policy);
// "module_name": "string module_name = <scene>" then "#@VARIABLES" (the value
// is not used); any other name: "#@NAMESPACE" then "string <name> = <value>".
// With the markers put in at assembly, only the "string" line.
void render_string_var(RenderContext& ctx, std::string_view name, std::string_view value);
void render_modules(RenderContext& ctx, const ModuleMap& modules);
void render_module_section(RenderContext& ctx, const Module& module);

// "intlist <name> = 1, -2"; empty: "intlist <name>= NULL".
std::string intlist_line(std::string_view name, const std::vector<int32_t>& values);
// "strlist <name> = \"a\", \"b\""; empty: "strlist <name> = NULL".
std::string strlist_line(std::string_view name, const std::vector<std::string>& values);
// Add the line above to the header.
void render_intlist(RenderContext& ctx, std::string_view name, const std::vector<int32_t>& values);
void render_strlist(RenderContext& ctx, std::string_view name, const std::vector<std::string>& values);

// Scene, "_" and the key on top of the module path (only the module's own key).
std::string section_name(const RenderContext& ctx);
void push_section_changed(RenderContext& ctx, std::string name);

// The module's Func variables, in list order.
std::vector<const Variable*> collect_func_variables(const Module& module);

// One Func variable's pattern "@@<name>@@" and its replacement: the values in
// double quotes joined by "," ("\"\"" for no values). Built once per module.
struct FuncSubstitution {
  std::string pattern;
  std::string replacement;
};
std::vector<FuncSubstitution> func_substitutions(const std::vector<const Variable*>& funcs);

// The function text with every occurrence of each pattern replaced, one
// substitution after the other, each over the text the previous one left.
std::string substitute_func_variables(std::string_view func, const std::vector<FuncSubstitution>& subs);

// One rule line: operation, user, subject and object forms, object type,
// "{perms}" and the substituted function text.
std::string rule_line(const PolicyRule& rule, const std::vector<FuncSubstitution>& subs);

}  // namespace zelvo
