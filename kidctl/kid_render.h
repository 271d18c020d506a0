// The child-control render hook and the rule lines of a `Kid`.
#pragma once

#include <string>
#include <vector>

#include "kidctl/kid_model.h"
#include "policy/scene/render.h"

namespace zelvo::kidctl {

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

}  // namespace zelvo::kidctl
