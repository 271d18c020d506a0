/*
 * Picks the scene JSON path a call works on from its scene word, and copies the packaged qarn
 * document over the live one on a qarn reset. Both take their file names from the deliverable's
 * document table, and the copy is done under the live document's lock.
 */
#include "policy/scene/scene_document.h"

#include <unistd.h>

#include <fmt/format.h>

#include "policy/base/fs_util.h"
#include "policy/base/paths.h"
#include "policy/base/scene_lock.h"
#include "policy/scene/caller_check.h"

namespace zelvo {

Result<std::string> resolve_scene_json_path(const Deliverable& d, bool check, std::string_view word) {
  if (check) {
    if (Status s = check_caller(d); !s) return std::move(s).error();
  }
  const SceneDocuments& docs = d.documents;
  std::string_view document = docs.zyv_document;
  if (word == "qarn" && !docs.qarn_document.empty()) {
    document = docs.qarn_document;
  } else if (!word.empty() && word != docs.zyv_word) {
    std::string line = fmt::format("Unknown scene: {}\n", word);
    [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
  }
  return std::string(kSceneDir) + std::string(document);
}

std::optional<int> qarn_reset(const Deliverable& d, uint32_t status, int32_t reset, std::string_view word) {
  // Only status 0 with reset 1 for "qarn" resets; any other combination, or a build without a
  // packaged qarn default, goes on untouched.
  if (status != 0 || reset != 1 || word != "qarn") return std::nullopt;
  if (d.documents.qarn_default.empty()) return std::nullopt;
  const std::string source = std::string(kPackagedPolicyDir) + std::string(d.documents.qarn_default);
  const std::string dest = std::string(kSceneDir) + std::string(d.documents.qarn_document);
  Status copied = with_scene_lock(dest, d.log(), [&](SceneLock& lock) -> Status {
    auto bytes = read_regular_file(source);
    if (!bytes) return std::move(bytes).error();
    return lock.replace_file(dest, *bytes);
  });
  // A failed copy is logged and ends the call with -8; success returns nothing, so the caller
  // carries on.
  if (!copied) {
    d.log().log(4, "failed to reset qarn pblk json file " + copied.error().chain_text());
    return -8;
  }
  d.log().info("reset qarn pblk json file");
  return std::nullopt;
}

}  // namespace zelvo
