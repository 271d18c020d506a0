/*
 * Turns a kid record into the rule lines of the rendered scene body. render_variable_kidctl sends
 * kid variables through render_kid_rules and adds the lines as one body entry; every other
 * variable goes to render_variable_strlist_only. Each policy yields lines only for the permissions
 * it lacks, and each device entry yields exactly one line.
 */
#include "kidctl/kid_render.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "policy/scene/render_hooks.h"

namespace zelvo::kidctl {
namespace {

// Camera, and any value other than Microphone, maps to "video".
const char* device_word(DeviceResource r) { return r == DeviceResource::Microphone ? "audio_mic" : "video"; }

}  // namespace

void render_variable_kidctl(RenderContext& ctx, const Variable& var) {
  if (const Kid* kid = kid_of(var)) {
    const std::vector<std::string> lines = render_kid_rules(*kid);
    ctx.body.push_back(fmt::format("{}", fmt::join(lines, "\n")));
    return;
  }
  render_variable_strlist_only(ctx, var);
}

std::vector<std::string> render_kid_rules(const Kid& kid) {
  std::vector<std::string> lines;
  lines.reserve(1 + 2 * kid.policy.size() + kid.device.size());
  // Child control always asks: the document's own settings do not count here.
  lines.emplace_back("interactive = 2");
  for (const KidPolicy& p : kid.policy) {
    // A policy that grants all five permissions produces no lines.
    const std::vector<std::string> words = disallowed_permission_words(p);
    if (words.empty()) continue;
    const std::string perms = fmt::format("{}", fmt::join(words, ","));
    for (const char* object_type : {"dir", "file"})
      lines.push_back(fmt::format("disallow \"{}\" \"{}\" \"{}/*\" {} {{{}}} if ($kidctl)", p.user, p.subject,
                                  p.object, object_type, perms));
  }
  // The uid is written unquoted and the object as *, so a device line applies to every object for
  // that uid and subject.
  for (const DeviceBlacklist& d : kid.device)
    lines.push_back(fmt::format("disallow {} \"{}\" * {} {{use, write}} if ($kidctl)", d.uid, d.subject,
                                device_word(d.object)));
  return lines;
}

std::vector<std::string> disallowed_permission_words(const KidPolicy& policy) {
  static constexpr Permission kOrder[] = {Permission::Read, Permission::Write, Permission::Delete, Permission::Rename,
                                          Permission::Execute};
  std::vector<std::string> words;
  for (Permission p : kOrder) {
    bool granted = false;
    for (Permission q : policy.permission) granted = granted || q == p;
    if (!granted) words.emplace_back(permission_rule_word(p));
  }
  return words;
}

const char* permission_rule_word(Permission p) {
  switch (p) {
    case Permission::Read: return "read";
    case Permission::Write: return "write";
    case Permission::Execute: return "exec";
    case Permission::Delete: return "unlink";
    case Permission::Rename: return "rename";
  }
  // Reached only for a value outside the enum.
  return "";
}

}  // namespace zelvo::kidctl
