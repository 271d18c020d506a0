#include "tool/merge_command.h"

#include <utility>

#include "policy/base/fs_util.h"
#include "policy/base/scene_lock.h"
#include "policy/model/scene_json.h"
#include "tool/instances.h"
#include "tool/policy_merge.h"
#include "tool/scene_table.h"

namespace zelvo::tool {
namespace {

// The file read and parsed; a read failure is the file-system error alone,
// a parse failure the reader's error under "failed to deserialize policy".
// `read_failed` tells which of the two an error is.
Result<Policy> load(const Deliverable& d, const std::string& path, bool& read_failed) {
  auto bytes = read_regular_file(path);
  read_failed = !bytes;
  if (!bytes) return std::move(bytes).error();
  auto policy = parse_policy_json(*bytes, *d.kinds);
  if (!policy) return std::move(policy).error().context("failed to deserialize policy");
  return policy;
}

}  // namespace

Status merge_dispatch(const std::string& base_on, const std::vector<std::string>& to_add,
                      const std::string& output) {
  if (to_add.empty()) return {};
  const SceneRow* target = merge_target(output);
  if (target == nullptr) return {};
  return merge_policy_files(deliverable_of(target->instance), base_on, to_add, output);
}

Status merge_policy_files(const Deliverable& d, const std::string& base_on, const std::vector<std::string>& to_add,
                          const std::string& output) {
  // A plug-in changing the output document meanwhile would be lost, or would
  // overwrite the merge: hold its lock from the first read to the write. A
  // lock lost meanwhile (another writer replaced the output) means all of it
  // again.
  return with_scene_lock(output, d.log(), [&](SceneLock& lock) -> Status {
    bool read_failed = false;
    auto base = load(d, base_on, read_failed);
    if (!base) {
      Error e = std::move(base).error();
      // A read failure goes up as it is; a parse failure names the file.
      if (read_failed) return e;
      return std::move(e).context("failed to load base_on policy from " + base_on);
    }

    std::vector<Policy> overlays;
    overlays.reserve(to_add.size());
    for (const std::string& path : to_add) {
      auto overlay = load(d, path, read_failed);
      if (!overlay) return std::move(overlay).error().context("failed to load to_add policy");
      overlays.push_back(std::move(overlay).value());
    }

    const Logger log = d.log();
    const MergeWarn warn = [&](std::string_view message) { log.log(3, message); };
    for (const Policy& overlay : overlays) {
      PositionPath path;
      merge_policy(*base, overlay, path, warn);
    }

    Status s = lock.replace_file(output, serialize_policy(*base, *d.kinds));
    if (!s) return std::move(s).error().context("failed to save merged policy");
    return {};
  });
}

}  // namespace zelvo::tool
