/*
 * Renders a Policy into the header and body lines of a RenderContext and assembles them into
 * policy text. The header gets the policy's own values, then modules are walked depth first: each
 * adds its dynamic bool to the header, renders its children, then writes its own section to the
 * body, so child sections precede the parent's. Modules flagged as changed fill dyn_vars and
 * section_changes on the way. PolicyText lays out header, separator and body as views, and joined
 * copies them once.
 */
#include "policy/scene/render.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cstring>
#include <utility>

namespace zelvo {
namespace {

const char* bool_word(bool v) { return v ? "true" : "false"; }

// "*" stays as is; anything else is a variable reference.
void append_term(std::string& out, const std::string& term) {
  if (term == "*") {
    out += '*';
  } else {
    out += '$';
    out += term;
  }
}

// Cuts module_path back to the length saved by the matching push; render_modules and
// render_module_section each push one mark per module, and each pops its own.
void pop_path_mark(RenderContext& ctx) {
  if (ctx.path_marks.empty()) return;
  size_t mark = ctx.path_marks.back();
  ctx.path_marks.pop_back();
  if (ctx.module_path.size() > mark) ctx.module_path.resize(mark);
}

// The lines with "\n" between them.
void add_joined(std::vector<std::string_view>& pieces, const std::vector<std::string>& lines) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) pieces.emplace_back("\n");
    pieces.emplace_back(lines[i]);
  }
}

}  // namespace

RenderContext render_policy_text(const Policy& policy, RenderVariableHook hook, const RenderOptions& options) {
  RenderContext ctx;
  ctx.scene = policy.scene;
  ctx.interactive = interactive_number(policy.interactive);
  ctx.render_variable = hook;
  ctx.options = options;
  // Looked up among top-level modules only; a missing gate module counts as closed, so modules of
  // the gated type lose their rule lines.
  if (!options.rules_gate.empty()) {
    auto gate = policy.modules.find(std::string(options.rules_gate));
    ctx.gate_open = gate != policy.modules.end() && gate->second.enabled;
  }
  render_policy_header(ctx, policy);
  return ctx;
}

std::string assemble_policy_text(RenderContext&& ctx) { return PolicyText(std::move(ctx)).joined(); }

// header_ and body_ take the lines before ctx is reset, so the views in pieces_ stay valid while
// this object lives; a copy would keep views into the source.
PolicyText::PolicyText(RenderContext&& ctx) : header_(std::move(ctx.header)), body_(std::move(ctx.body)) {
  static constexpr std::string_view kNamespace = "#@NAMESPACE\n";
  static constexpr std::string_view kRules = "#@RULES\n";
  const bool markers = ctx.options.markers_at_assembly;
  ctx = RenderContext();  // the rest goes with the context, as it would have
  pieces_.reserve(2 * (header_.size() + body_.size()) + 3);
  if (markers) pieces_.push_back(kNamespace);
  add_joined(pieces_, header_);
  // E.g. header ["a","b"] and body ["c"] give "a\nb", "\n", "c", that is "a\nb\nc".
  pieces_.emplace_back("\n");
  if (markers) pieces_.push_back(kRules);
  add_joined(pieces_, body_);
}

std::string PolicyText::joined() const {
  size_t size = 0;
  for (std::string_view p : pieces_) size += p.size();
  std::string out;
  out.reserve(size);
  for (std::string_view p : pieces_) out += p;
  return out;
}

void render_policy_header(RenderContext& ctx, const Policy& policy) {
  render_string_var(ctx, "name", policy.scene);
  ctx.header.push_back(fmt::format("int priority = {}", policy.priority));
  ctx.header.push_back(fmt::format("bool audit = {}", bool_word(policy.audit)));
  ctx.header.push_back(fmt::format("int interactive = {}", interactive_number(policy.interactive)));
  // The addon is handed over but the line carries the scene.
  render_string_var(ctx, "module_name", policy.addon);
  // With markers at assembly, "#@VARIABLES" comes here, after both string lines, since
  // render_string_var then leaves it out.
  if (ctx.options.markers_at_assembly) ctx.header.emplace_back("#@VARIABLES");
  render_modules(ctx, policy.modules);
}

void render_string_var(RenderContext& ctx, std::string_view name, std::string_view value) {
  // True when the markers are lines of the rendering, that is, not put in at assembly.
  const bool markers = !ctx.options.markers_at_assembly;
  // The header then reads "#@NAMESPACE", name, priority, audit, interactive, module_name,
  // "#@VARIABLES".
  if (name == "module_name") {
    ctx.header.push_back(fmt::format("string module_name = {}", ctx.scene));
    if (markers) ctx.header.emplace_back("#@VARIABLES");
  } else {
    if (markers) ctx.header.emplace_back("#@NAMESPACE");
    ctx.header.push_back(fmt::format("string {} = {}", name, value));
  }
}

void render_modules(RenderContext& ctx, const ModuleMap& modules) {
  for (const auto& [key, module] : modules) {
    ctx.path_marks.push_back(ctx.module_path.size());
    ctx.module_path.push_back(key);
    render_module_section(ctx, module);
    pop_path_mark(ctx);
  }
}

void render_module_section(RenderContext& ctx, const Module& module) {
  ctx.path_marks.push_back(ctx.module_path.size());
  // A module rendered directly, with an empty path, gets an empty key and the section "<scene>_".
  const std::string key = ctx.module_path.empty() ? std::string() : ctx.module_path.back();
  std::string section = section_name(ctx);

  // The change records and dynamic bool are added before the children render, so a parent's
  // precede its descendants', unlike the sections in the body.
  if (module.section_changed) push_section_changed(ctx, section);
  ctx.header.push_back(fmt::format("dynamic bool {} = {}", key, bool_word(module.enabled)));
  if (module.enable_dyn_changed) ctx.dyn_vars.push_back(DynVar{ctx.scene, key, module.enabled});

  // Descendants first: their sections come before this one.
  render_modules(ctx, module.modules);

  // Added once, before the first section written, which is the deepest module on the first branch.
  if (!ctx.rules_written && !ctx.options.markers_at_assembly) {
    ctx.body.emplace_back("#@RULES");
    ctx.rules_written = true;
  }
  ctx.body.push_back("\n# rules start: " + module.type);
  ctx.body.push_back("\n%SECTION " + section);
  if (!module.rules.empty())
    ctx.body.push_back(fmt::format("interactive = {}", interactive_number(module.interactive)));
  ctx.body.push_back("module_name = " + (module.addon.empty() ? ctx.scene : module.addon));

  if (ctx.render_variable)
    for (const Variable& var : module.variables) ctx.render_variable(ctx, var);

  // A gated module still gets its section; only its rule lines are dropped.
  const bool gated = !ctx.options.rules_gate.empty() && module.type == ctx.options.rules_gate && !ctx.gate_open;
  const std::vector<FuncSubstitution> subs = func_substitutions(collect_func_variables(module));
  for (const PolicyRule& rule : module.rules) {
    if (gated || rule.permission.empty()) continue;
    ctx.body.push_back(rule_line(rule, subs));
  }

  ctx.body.emplace_back("\n%ENDSEC");
  ctx.body.push_back("# rules end: " + module.type + "\n");
  pop_path_mark(ctx);
}

std::string intlist_line(std::string_view name, const std::vector<int32_t>& values) {
  if (values.empty()) return fmt::format("intlist {}= NULL", name);
  return fmt::format("intlist {} = {}", name, fmt::join(values, ", "));
}

std::string strlist_line(std::string_view name, const std::vector<std::string>& values) {
  if (values.empty()) return fmt::format("strlist {} = NULL", name);
  // Measured first, then written once into a buffer of its exact size: a
  // list may hold a hundred thousand values.
  static constexpr std::string_view kStart = "strlist ";
  static constexpr std::string_view kIs = " = ";
  // E.g. name "p", values ["a","bc"]: 8 + 1 + 3 + 2 + 3 + 4 = 21, the length of strlist p = "a",
  // "bc".
  size_t size = kStart.size() + name.size() + kIs.size() + (values.size() - 1) * 2;
  for (const std::string& v : values) size += v.size() + 2;
  std::string out(size, '\0');
  char* at = out.data();
  auto put = [&at](std::string_view piece) {
    std::memcpy(at, piece.data(), piece.size());
    at += piece.size();
  };
  put(kStart);
  put(name);
  put(kIs);
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) {
      at[0] = ',';
      at[1] = ' ';
      at += 2;
    }
    *at++ = '"';
    put(values[i]);
    *at++ = '"';
  }
  return out;
}

void render_intlist(RenderContext& ctx, std::string_view name, const std::vector<int32_t>& values) {
  ctx.header.push_back(intlist_line(name, values));
}

void render_strlist(RenderContext& ctx, std::string_view name, const std::vector<std::string>& values) {
  ctx.header.push_back(strlist_line(name, values));
}

std::string section_name(const RenderContext& ctx) {
  // E.g. scene "s" with path ["a","b"] gives "s_b".
  std::string out = ctx.scene;
  out += '_';
  if (!ctx.module_path.empty()) out += ctx.module_path.back();
  return out;
}

void push_section_changed(RenderContext& ctx, std::string name) {
  ctx.section_changes.push_back(SectionChanged{ctx.scene, std::move(name)});
}

std::vector<const Variable*> collect_func_variables(const Module& module) {
  std::vector<const Variable*> out;
  for (const Variable& var : module.variables)
    if (var.value.kind == VarKind::Func) out.push_back(&var);
  return out;
}

std::vector<FuncSubstitution> func_substitutions(const std::vector<const Variable*>& funcs) {
  std::vector<FuncSubstitution> out;
  out.reserve(funcs.size());
  for (const Variable* var : funcs) {
    FuncSubstitution sub;
    sub.pattern = "@@" + var->name + "@@";
    // E.g. values ["x","y"] give "x,y" in one pair of quotes, with no spaces.
    sub.replacement = '"';
    bool first = true;
    for (const std::string& v : var->value.strings) {
      if (!first) sub.replacement += ',';
      sub.replacement += v;
      first = false;
    }
    sub.replacement += '"';
    out.push_back(std::move(sub));
  }
  return out;
}

std::string substitute_func_variables(std::string_view func, const std::vector<FuncSubstitution>& subs) {
  std::string text(func);
  // Every pattern starts with "@@": a text without it needs no scan per variable.
  if (subs.empty() || text.find("@@") == std::string::npos) return text;
  std::string next;
  for (const FuncSubstitution& sub : subs) {
    // Each substitution scans the text the previous ones left, so a replacement holding a later
    // pattern is expanded too.
    size_t pos = text.find(sub.pattern);
    if (pos == std::string::npos) continue;
    next.clear();
    next.reserve(text.size() + sub.replacement.size());
    size_t start = 0;
    // Scanning resumes after each match in the old text, so a replacement is never rescanned for
    // its own pattern.
    while (pos != std::string::npos) {
      next.append(text, start, pos - start);
      next += sub.replacement;
      start = pos + sub.pattern.size();
      pos = text.find(sub.pattern, start);
    }
    next.append(text, start, std::string::npos);
    text.swap(next);
  }
  return text;
}

// E.g. operation "r", user "u", subject "*", object "o", type "file", permissions ["a","b"], func
// "f" give "r u * $o file {a,b} f".
std::string rule_line(const PolicyRule& rule, const std::vector<FuncSubstitution>& subs) {
  std::string out;
  out.reserve(rule.operation.size() + rule.user.size() + rule.subject.size() + rule.object.size() +
              rule.object_type.size() + rule.func.size() + 32);
  out += rule.operation;
  out += ' ';
  out += rule.user;
  out += ' ';
  append_term(out, rule.subject);
  out += ' ';
  append_term(out, rule.object);
  out += ' ';
  out += rule.object_type;
  out += " {";
  bool first = true;
  for (const std::string& p : rule.permission) {
    if (!first) out += ',';
    out += p;
    first = false;
  }
  out += "} ";
  out += substitute_func_variables(rule.func, subs);
  return out;
}

}  // namespace zelvo
