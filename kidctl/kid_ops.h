// The child-control operations: child apps, resources, access policies and
// the device blacklist, each kept in the kid record of module "kidctl".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kidctl/kid_model.h"
#include "policy/base/error.h"

namespace zelvo::kidctl {

enum class KidOp : uint8_t { Add = 0, Remove = 1 };

// Permission bits of the C interface.
inline constexpr uint32_t kPermRead = 0x1;
inline constexpr uint32_t kPermWrite = 0x10;
inline constexpr uint32_t kPermDelete = 0x100;
inline constexpr uint32_t kPermRename = 0x1000;
inline constexpr uint32_t kPermExecute = 0x10000;

// The set bits of read, write, rename, delete, execute, tested in that
// order; other bits ignored.
std::vector<Permission> permissions_from_bits(uint32_t bits);
uint32_t permission_bits(const std::vector<Permission>& list);

// The user a policy object belongs to: "root" below "/root/", the directory
// name below "/home/"; nullopt for any other object.
std::optional<std::string> user_of_object(std::string_view object);

Status kid_subject_op(const std::string& json_path, const App& app, KidOp op, int32_t policy_sync);
Status kid_resource_op(const std::string& json_path, const std::string& resource, KidOp op, int32_t policy_sync);
// Remove passes permission 0.
Status kid_policy_op(const std::string& json_path, const App& subject, const std::string& object,
                     uint32_t permission, KidOp op, int32_t policy_sync);
Status kid_device_op(const std::string& json_path, const App& subject, uint32_t uid, DeviceResource object,
                     KidOp op, int32_t policy_sync);

Result<std::vector<App>> get_kid_subjects(const std::string& json_path);
Result<std::vector<std::string>> get_kid_resources(const std::string& json_path);
Result<std::vector<DeviceBlacklist>> get_kid_device_blacklist(const std::string& json_path, bool by_uid,
                                                              uint32_t uid);

// The login users of the password database, in its order.
std::vector<std::string> login_users();

// The rows of the policy read: one per subject, user and resource, in that
// nesting. Rows are made on demand: their number can be far larger than
// anything worth holding.
class KidPolicyRows {
 public:
  KidPolicyRows(std::vector<std::string> subjects, std::vector<std::string> users,
                std::vector<std::string> resources, std::vector<KidPolicy> candidates);
  // subjects × users × resources; nullopt when the product overflows.
  std::optional<size_t> count() const;
  // Row i (i < count()).
  KidPolicy row(size_t i) const;
  std::vector<KidPolicy> all() const;

 private:
  std::vector<std::string> subjects_;
  std::vector<std::string> users_;
  std::vector<std::string> resources_;
  std::vector<KidPolicy> candidates_;
};

// The rows for the given subject (else every app) and user (else every login
// user). A policy stored for one user is reported for every user.
Result<KidPolicyRows> get_kid_policies(const std::string& json_path, const std::optional<App>& subject,
                                       const std::optional<std::string>& user);

}  // namespace zelvo::kidctl
