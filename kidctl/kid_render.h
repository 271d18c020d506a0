// The child-control renderer: the framework renderer with the child-control
// options, and the rule lines of a `Kid`.
#pragma once

#include <string>
#include <vector>

#include "kidctl/kid_model.h"
#include "policy/scene/render.h"

namespace zelvo {

// The rendering of a child-control document with the descriptor's hook and
// options (markers put in at assembly, "boxctl" rules gated by the top-level
// "boxctl" module): header and body lines and the change lists (copy them out
// before assembling if they are needed).
RenderContext render_kid_policy_text(const Policy& policy);
// The whole policy text of a child-control document.
std::string kid_policy_text(const Policy& policy);

// The render hook of the child-control descriptor: Uid intlist, every string
// list but Func a strlist, Kid its rule lines as one body entry, Pvid and
// Netcard nothing.
void render_variable_kidctl(RenderContext& ctx, const Variable& var);

// "interactive = 2", two disallow lines per policy, one per device entry.
std::vector<std::string> render_kid_rules(const Kid& kid);
// Rule words of the permissions missing from the policy, in the order read,
// write, unlink, rename, exec.
std::vector<std::string> disallowed_permission_words(const KidPolicy& policy);
const char* permission_rule_word(Permission p);

}  // namespace zelvo
