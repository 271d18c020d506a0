// The camera and microphone blacklist.
#include <algorithm>

#include "kidctl/kid_debug_text.h"
#include "kidctl/kid_ops.h"
#include "kidctl/kid_store.h"
#include "policy/scene/text_value.h"

namespace zelvo::kidctl {

// The entry keeps only the subject's name, not its kind, so a Path and a Package app with the same
// name share one blacklist entry.
Status kid_device_op(const std::string& json_path, const App& subject, uint32_t uid, DeviceResource object,
                     KidOp op, int32_t policy_sync) {
  DeviceBlacklist entry{subject.name, uid, object};
  // The subject is written between double quotes in its rule line.
  if (op == KidOp::Add) {
    // Only adds check the subject text, so an entry already stored can still be removed even if
    // its subject would fail the check.
    if (Status s = check_policy_text_value(entry.subject); !s) return s;
  }
  return change_kid(json_path, policy_sync, "operate device blacklist", [&](Kid& kid) -> Status {
    auto found = std::find(kid.device.begin(), kid.device.end(), entry);
    if (op == KidOp::Add) {
      // A repeated add moves the entry to the end.
      if (found != kid.device.end()) kid.device.erase(found);
      kid.device.push_back(entry);
    } else {
      if (found == kid.device.end()) {
        return Error::scene(SceneError::value_not_exists("device policy", debug_text(entry)))
            .context("failed to remove device policy");
      }
      kid.device.erase(found);
    }
    // Runs after both add and remove, so even a removal registers the subject in the app list when
    // it is missing.
    if (std::find(kid.app.begin(), kid.app.end(), subject) == kid.app.end()) kid.app.push_back(subject);
    return {};
  });
}

Result<std::vector<DeviceBlacklist>> get_kid_device_blacklist(const std::string& json_path, bool by_uid,
                                                              uint32_t uid) {
  auto kid = load_kid(json_path, "get device blacklist");
  if (!kid) return std::move(kid).error();
  std::vector<DeviceBlacklist> out = std::move(kid->device);
  // Filters after moving the list out; without by_uid the whole list comes back in stored order.
  if (by_uid) std::erase_if(out, [&](const DeviceBlacklist& e) { return e.uid != uid; });
  return out;
}

}  // namespace zelvo::kidctl
