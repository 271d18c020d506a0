// Child apps and resources.
#include <algorithm>

#include "kidctl/kid_debug_text.h"
#include "kidctl/kid_ops.h"
#include "kidctl/kid_store.h"

namespace zelvo::kidctl {

// Adds or removes one app in the kid record inside change_kid, which hands the loaded Kid to the
// lambda and takes its Status. Apps are matched with App equality, and an add of an equal app
// fails with value_already_exists.
Status kid_subject_op(const std::string& json_path, const App& app, KidOp op, int32_t policy_sync) {
  return change_kid(json_path, policy_sync, "operate app", [&](Kid& kid) -> Status {
    auto found = std::find(kid.app.begin(), kid.app.end(), app);
    // Any op other than KidOp::Add takes the removal path below.
    if (op == KidOp::Add) {
      if (found != kid.app.end()) {
        return Error::scene(SceneError::value_already_exists("kid_app", debug_text(app)))
            .context("failed to add kid app");
      }
      kid.app.push_back(app);
      return {};
    }
    if (found == kid.app.end()) {
      return Error::scene(SceneError::value_not_exists("kid_app", debug_text(app))).context("failed to remove kid app");
    }
    // Only the first equal app is erased. The add path refuses duplicates, so that is normally the
    // only one.
    kid.app.erase(found);
    return {};
  });
}

// Resources are plain strings matched by exact comparison, so "Cam" and "cam" are two different
// resources.
Status kid_resource_op(const std::string& json_path, const std::string& resource, KidOp op, int32_t policy_sync) {
  return change_kid(json_path, policy_sync, "operate resource", [&](Kid& kid) -> Status {
    auto found = std::find(kid.resource.begin(), kid.resource.end(), resource);
    if (op == KidOp::Add) {
      if (found != kid.resource.end()) {
        return Error::scene(SceneError::value_already_exists("kid_resource", resource))
            .context("failed to add kid resource");
      }
      kid.resource.push_back(resource);
      return {};
    }
    if (found == kid.resource.end()) {
      return Error::scene(SceneError::value_not_exists("kid_resource", resource))
          .context("failed to remove kid resource");
    }
    // Policies whose subject names this resource are kept; only those whose object equals it are
    // dropped.
    kid.resource.erase(found);
    // The policies on a resource go with it.
    std::erase_if(kid.policy, [&](const KidPolicy& p) { return p.object == resource; });
    return {};
  });
}

// Returns the stored app list in stored order, moved out of the loaded record. A load failure
// passes through unchanged.
Result<std::vector<App>> get_kid_subjects(const std::string& json_path) {
  auto kid = load_kid(json_path, "get app");
  if (!kid) return std::move(kid).error();
  return std::move(kid->app);
}

// Same as get_kid_subjects, but for the resource strings.
Result<std::vector<std::string>> get_kid_resources(const std::string& json_path) {
  auto kid = load_kid(json_path, "get resource");
  if (!kid) return std::move(kid).error();
  return std::move(kid->resource);
}

}  // namespace zelvo::kidctl
