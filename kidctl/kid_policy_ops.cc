// Access policies: the user derived from the object, the permission bits,
// and the policy read that crosses apps, login users and resources.
#include <algorithm>
#include <array>

#include "kidctl/kid_debug_text.h"
#include "kidctl/kid_ops.h"
#include "kidctl/kid_store.h"
#include "policy/scene/text_value.h"

namespace zelvo::kidctl {
namespace {

// Pairs one C permission bit with its model permission.
struct PermissionBit {
  uint32_t bit;
  Permission permission;
};
// The order in which input bits are tested.
constexpr std::array<PermissionBit, 5> kInputOrder = {{{kPermRead, Permission::Read},
                                                       {kPermWrite, Permission::Write},
                                                       {kPermRename, Permission::Rename},
                                                       {kPermDelete, Permission::Delete},
                                                       {kPermExecute, Permission::Execute}}};
// The order in which a row lists its permissions.
constexpr std::array<Permission, 5> kRowOrder = {Permission::Read, Permission::Write, Permission::Delete,
                                                 Permission::Rename, Permission::Execute};

// A policy's identity ignores its permissions, so re-adding with different bits replaces the entry
// instead of duplicating it.
bool same_policy(const KidPolicy& a, const KidPolicy& b) {
  return a.subject == b.subject && a.user == b.user && a.object == b.object;
}

}  // namespace

// For example, 0x10001 gives [Read, Execute], and 0x2 matches no flag and gives an empty list.
std::vector<Permission> permissions_from_bits(uint32_t bits) {
  std::vector<Permission> out;
  for (const PermissionBit& b : kInputOrder)
    if (bits & b.bit) out.push_back(b.permission);
  return out;
}

// The inverse mapping: [Write, Delete] gives 0x110. Duplicates in the list only OR the same bit
// again.
uint32_t permission_bits(const std::vector<Permission>& list) {
  uint32_t bits = 0;
  for (Permission p : list)
    for (const PermissionBit& b : kInputOrder)
      if (b.permission == p) bits |= b.bit;
  return bits;
}

// "/root/x" gives "root". "/home/alice" (no slash after the name) and "/home/alice/" give nullopt.
// "/home/alice/docs" and "/home/alice/docs/" give "alice". The length check refuses the bare
// six-byte prefixes.
std::optional<std::string> user_of_object(std::string_view object) {
  if (object.size() < 7) return std::nullopt;
  if (object.starts_with("/root/")) return "root";
  if (!object.starts_with("/home/")) return std::nullopt;
  const std::string_view rest = object.substr(6);
  const auto slashes = std::count(rest.begin(), rest.end(), '/');
  if (slashes == 0 || (slashes == 1 && object.back() == '/')) return std::nullopt;
  return std::string(rest.substr(0, rest.find('/')));
}

Status kid_policy_op(const std::string& json_path, const App& subject, const std::string& object,
                     uint32_t permission, KidOp op, int32_t policy_sync) {
  // The user is never chosen by the caller: it always comes from the object path, and objects
  // outside /root/ and /home/ are refused before the document is locked.
  auto user = user_of_object(object);
  if (!user) return Error::scene(SceneError::general("invalid resource format"));
  KidPolicy wanted{subject.name, *user, object, permissions_from_bits(permission)};
  // Only an add checks the texts; all three are written between double quotes in render_kid_rules.
  if (op == KidOp::Add) {
    // All three are written between double quotes in the rule lines.
    const std::string quoted[] = {wanted.subject, wanted.user, wanted.object};
    if (Status s = check_policy_text_values(quoted); !s) return s;
  }
  return change_kid(json_path, policy_sync, "operate policy", [&](Kid& kid) -> Status {
    auto found = std::find_if(kid.policy.begin(), kid.policy.end(),
                              [&](const KidPolicy& p) { return same_policy(p, wanted); });
    if (op == KidOp::Add) {
      // A policy that was there moves to the end with its new permissions.
      if (found != kid.policy.end()) kid.policy.erase(found);
      kid.policy.push_back(wanted);
    } else {
      if (found == kid.policy.end()) {
        // The permissions are cleared so that the error text shows only the identifying fields,
        // whatever bits the caller passed.
        KidPolicy shown = wanted;
        shown.permission.clear();
        return Error::scene(SceneError::value_not_exists("kid_policy", debug_text(shown)))
            .context("failed to remove kid policy");
      }
      kid.policy.erase(found);
    }
    // Both add and remove register the subject in kid.app and the object in kid.resource when
    // absent; neither operation ever prunes those lists.
    if (std::find(kid.app.begin(), kid.app.end(), subject) == kid.app.end()) kid.app.push_back(subject);
    if (std::find(kid.resource.begin(), kid.resource.end(), object) == kid.resource.end())
      kid.resource.push_back(object);
    return {};
  });
}

KidPolicyRows::KidPolicyRows(std::vector<std::string> subjects, std::vector<std::string> users,
                             std::vector<std::string> resources, std::vector<KidPolicy> candidates)
    : subjects_(std::move(subjects)),
      users_(std::move(users)),
      resources_(std::move(resources)),
      candidates_(std::move(candidates)) {}

// For example, 3 subjects × 2 users × 4 resources gives 24. An empty list gives 0, and a product
// past size_t gives nullopt.
std::optional<size_t> KidPolicyRows::count() const {
  size_t n = 0;
  if (__builtin_mul_overflow(subjects_.size(), users_.size(), &n)) return std::nullopt;
  if (__builtin_mul_overflow(n, resources_.size(), &n)) return std::nullopt;
  return n;
}

// The index is decomposed as i = s·(U·R) + u·R + r. With U=2, R=3 and i=10, this gives subject 1,
// user (10/3)%2 = 1 and resource 10%3 = 1. The precondition i < count() keeps every divisor
// nonzero.
KidPolicy KidPolicyRows::row(size_t i) const {
  const size_t per_subject = users_.size() * resources_.size();
  const std::string& subject = subjects_[i / per_subject];
  const std::string& user = users_[(i / resources_.size()) % users_.size()];
  const std::string& resource = resources_[i % resources_.size()];
  // The user is not compared, so a policy stored under one user shows up in that subject's row for
  // every user; when a user was given, the candidates were already filtered by it.
  auto stored = std::find_if(candidates_.begin(), candidates_.end(), [&](const KidPolicy& p) {
    return p.subject == subject && p.object == resource;
  });
  // A pair with no stored policy reports all five permissions, which is the set that
  // render_kid_rules turns into no lines.
  if (stored == candidates_.end()) return KidPolicy{subject, user, resource, {kRowOrder.begin(), kRowOrder.end()}};
  // Stored permissions are reordered to kRowOrder, and any duplicates are dropped.
  KidPolicy out{stored->subject, user, stored->object, {}};
  for (Permission p : kRowOrder)
    if (std::find(stored->permission.begin(), stored->permission.end(), p) != stored->permission.end())
      out.permission.push_back(p);
  return out;
}

std::vector<KidPolicy> KidPolicyRows::all() const {
  std::vector<KidPolicy> out;
  // An overflowing count yields an empty vector instead of an attempt at a huge reservation.
  const size_t n = count().value_or(0);
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) out.push_back(row(i));
  return out;
}

Result<KidPolicyRows> get_kid_policies(const std::string& json_path, const std::optional<App>& subject,
                                       const std::optional<std::string>& user) {
  auto kid = load_kid(json_path, "get policy");
  if (!kid) return std::move(kid).error();
  // A given user is used as is, without checking it against the login users. Resources are always
  // every resource of the record.
  std::vector<std::string> users = user ? std::vector<std::string>{*user} : login_users();
  std::vector<std::string> subjects;
  // A given subject yields exactly one subject, even when it is not in kid->app.
  if (subject) {
    subjects.push_back(subject->name);
  } else {
    for (const App& app : kid->app) subjects.push_back(app.name);
  }
  std::vector<KidPolicy> candidates;
  for (KidPolicy& p : kid->policy) {
    if (user && p.user != *user) continue;
    if (subject && p.subject != subject->name) continue;
    candidates.push_back(std::move(p));
  }
  return KidPolicyRows(std::move(subjects), std::move(users), std::move(kid->resource), std::move(candidates));
}

}  // namespace zelvo::kidctl
