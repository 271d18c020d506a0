// Protected paths and packages of the file-protection scene.
#include <fmt/format.h>

#include <string>
#include <vector>

#include "filectl/filectl_deliverable.h"
#include "policy/base/fs_util.h"
#include "policy/base/path_normalizer.h"
#include "policy/boundary/call_frame.h"
#include "policy/boundary/export_frame.h"
#include "policy/boundary/plugin_exports.h"
#include "policy/ops/list_ops.h"
#include "policy/scene/error_codes.h"
#include "zelvo_scene_filectl.h"

namespace zelvo::filectl {
namespace {

// Full variable paths inside the policy document; the single and multiple exports of each kind
// edit the same list.
constexpr const char* kPathList = "filectl.file_protect_list";
constexpr const char* kPackageList = "filectl.package_protect_list";

const Deliverable& deliverable() { return filectl_deliverable(); }

// A path to remove: canonical while it exists, as given once it is gone so
// that entries of deleted files can still be dropped.
Result<std::string> path_to_remove(const std::string& path) {
  // A missing path skips normalization and is removed in the exact form given.
  if (!path_exists(path)) return path;
  return normalize_path(path);
}

// Every entry canonical, or the first failure (nothing is changed then).
Result<std::vector<std::string>> normalize_all(const std::vector<std::string>& paths) {
  // Reserved to the input size, since each success adds exactly one entry.
  std::vector<std::string> out;
  out.reserve(paths.size());
  PathNormalizer normalize;
  for (const std::string& p : paths) {
    auto canonical = normalize(p);
    // The first failure returns its error, and the entries built so far are dropped.
    if (!canonical) return std::move(canonical).error();
    out.push_back(std::move(canonical).value());
  }
  return out;
}

// Adding always normalizes the path, with no as-given fallback like path_to_remove; each step and
// the result are logged.
int add_single_path(const char* path, const SceneOption* option) {
  const Deliverable& d = deliverable();
  const Logger log = d.log();
  log.info(fmt::format("zelvo_scene_add_by_path_filectl called with path pointer: {}", pointer_text(path)));
  // The pointer is logged before the null check, so even a null call leaves a trace.
  if (path == nullptr) return -1;
  auto text = cstr_strict(path);
  if (!text) return error_to_code(d, std::move(text).error());
  // Logged only after strict conversion succeeds.
  log.info(fmt::format("Parsed path: {}", *text));
  ExportFrame f(d, option);
  if (auto rc = f.require_option()) return *rc;
  f.scene("Using scene: {}");
  if (auto rc = f.resolve_json_path("Using policy_path: {}")) return *rc;
  log.info(fmt::format("Using json_path: {}", kPathList));
  f.log_policy_sync();
  int result;
  // A path that cannot be normalized gives -1 and leaves the list untouched; the return line below
  // is still logged.
  if (auto canonical = normalize_path(*text); !canonical) {
    log.info(canonical.error().outermost());
    result = -1;
  } else {
    result = f.code(update_str_list_variable(d, f.json_path(), kPathList, *canonical, ListKind::Path, ListOp::Add,
                                             f.policy_sync()));
  }
  log.info(fmt::format("zelvo_scene_add_by_path_filectl returning: {}", result));
  return result;
}

// Removal writes no entry or return log lines, unlike add_single_path.
int remove_single_path(const char* path, const SceneOption* option) {
  const Deliverable& d = deliverable();
  if (path == nullptr) return -1;
  auto text = cstr_strict(path);
  if (!text) return error_to_code(d, std::move(text).error());
  ExportFrame f(d, option);
  if (auto rc = f.require_option()) return *rc;
  if (auto rc = f.resolve_json_path()) return *rc;
  f.log_policy_sync();
  // Runs after the option and policy path checks, so a bad option is reported even when the path
  // is also bad.
  auto value = path_to_remove(*text);
  if (!value) {
    d.log().info(value.error().outermost());
    return -1;
  }
  return f.code(
      update_str_list_variable(d, f.json_path(), kPathList, *value, ListKind::Path, ListOp::Remove, f.policy_sync()));
}

// What the multiple exports of the two lists differ in.
struct MultiList {
  const char* var_path;
  ListKind kind;
  const char* noun;  // in "Processing {} <noun> for addition"
  bool paths;        // entries are made canonical
  bool log_empty;    // an empty list logs "failed to convert data"
};
// Paths are normalized and an empty list logs nothing; packages are stored as given, and an empty
// list logs "failed to convert data".
constexpr MultiList kMultiPaths{kPathList, ListKind::Path, "names", true, false};
constexpr MultiList kMultiPackages{kPackageList, ListKind::Package, "pkgs", false, true};

int multi_update(const MultiList& list, const char* const* entries, int count, const SceneOption* option, ListOp op,
                 const char* name) {
  const Deliverable& d = deliverable();
  const Logger log = d.log();
  // The count is logged as received, before any check.
  log.info(fmt::format("{} called with count: {}", name, count));
  if (entries == nullptr) return -1;
  std::vector<std::string> values = c_str_array_to_vec(entries, count);
  // This line says "for addition" on removals too.
  log.info(fmt::format("Processing {} {} for addition", values.size(), list.noun));
  // An empty list, for example count 0, gives -1 before the option is even checked, so nothing is
  // read or written.
  if (values.empty()) {
    if (list.log_empty) log.info("failed to convert data");
    return -1;
  }
  log.info(fmt::format("Using json_path: {}", list.var_path));
  ExportFrame f(d, option);
  if (auto rc = f.require_option()) return *rc;
  f.scene("Using scene_str: {}");
  if (auto rc = f.resolve_json_path("Using policy_path: {}")) return *rc;
  f.log_policy_sync();
  int result;
  // Packages bypass normalize_all by moving values into a successful Result; path removal is
  // normalized too, with no as-given fallback.
  if (auto canonical = list.paths ? normalize_all(values) : Result<std::vector<std::string>>(std::move(values));
      !canonical) {
    // All or nothing: the first path that cannot be made canonical ends the call.
    log.log(4, canonical.error().outermost());
    result = -1;
  } else {
    result = f.code(
        multi_update_str_list_variable(d, f.json_path(), list.var_path, *canonical, list.kind, op, f.policy_sync()));
  }
  // Logged for every outcome after the option checks, including a normalization failure.
  log.info(fmt::format("{} returning: {}", name, result));
  return result;
}

// result_name: the export that logs its result line (only the add does).
int single_package_update(const char* pkg, const SceneOption* option, ListOp op, const char* result_name) {
  const Deliverable& d = deliverable();
  if (pkg == nullptr) return -1;
  auto text = cstr_strict(pkg);
  if (!text) return error_to_code(d, std::move(text).error());
  ExportFrame f(d, option);
  if (auto rc = f.require_option()) return *rc;
  if (auto rc = f.resolve_json_path()) return *rc;
  f.log_policy_sync();
  // Package names are neither normalized nor logged before the edit.
  const int result =
      f.code(update_str_list_variable(d, f.json_path(), kPackageList, *text, ListKind::Package, op, f.policy_sync()));
  // Only the add passes a name, so removal logs no result line.
  if (result_name != nullptr) d.log().info(fmt::format("{} returning: {}", result_name, result));
  return result;
}

}  // namespace
}  // namespace zelvo::filectl

using zelvo::guarded;
using zelvo::ListKind;
using zelvo::ListOp;

extern "C" {

int zelvo_scene_add_by_path_filectl(const char* path, const SceneOption* option) {
  // Each export runs inside guarded with this deliverable and 1 as its fallback result.
  return guarded(zelvo::filectl::deliverable(), 1, [&] { return zelvo::filectl::add_single_path(path, option); });
}

int zelvo_scene_remove_by_path_filectl(const char* path, const SceneOption* option) {
  return guarded(zelvo::filectl::deliverable(), 1, [&] { return zelvo::filectl::remove_single_path(path, option); });
}

int zelvo_scene_multi_add_by_path_filectl(const char** paths, int count, const SceneOption* option) {
  return guarded(zelvo::filectl::deliverable(), 1, [&] {
    return zelvo::filectl::multi_update(zelvo::filectl::kMultiPaths, paths, count, option, ListOp::Add,
                                        "zelvo_scene_multi_add_by_path_filectl");
  });
}

int zelvo_scene_multi_remove_by_path_filectl(const char** paths, int count, const SceneOption* option) {
  // Its log lines name it differently from the export.
  return guarded(zelvo::filectl::deliverable(), 1, [&] {
    // Same normalization as the add: every entry must become canonical, even for removal.
    return zelvo::filectl::multi_update(zelvo::filectl::kMultiPaths, paths, count, option, ListOp::Remove,
                                        "zelvo_scene_filectl_remove_by_path");
  });
}

// count is the out-parameter handed to get_list_export, and null is guarded's fallback.
char** zelvo_scene_get_policy_filectl(int* count, const SceneOption* option) {
  return guarded(zelvo::filectl::deliverable(), static_cast<char**>(nullptr), [&] {
    return zelvo::get_list_export(zelvo::filectl::deliverable(), count, option,
                                  {zelvo::filectl::kPathList, ListKind::Path});
  });
}

int zelvo_scene_add_by_pkg_filectl(const char* pkg, const SceneOption* option) {
  return guarded(zelvo::filectl::deliverable(), 1, [&] {
    return zelvo::filectl::single_package_update(pkg, option, ListOp::Add, "zelvo_scene_add_by_pkg_filectl");
  });
}

int zelvo_scene_remove_by_pkg_filectl(const char* pkg, const SceneOption* option) {
  // nullptr suppresses the result log line for removal.
  return guarded(zelvo::filectl::deliverable(), 1,
                 [&] { return zelvo::filectl::single_package_update(pkg, option, ListOp::Remove, nullptr); });
}

int zelvo_scene_multi_add_by_pkg_filectl(const char** pkgs, int count, const SceneOption* option) {
  return guarded(zelvo::filectl::deliverable(), 1, [&] {
    // Package entries use kMultiPackages, so they are stored without normalization.
    return zelvo::filectl::multi_update(zelvo::filectl::kMultiPackages, pkgs, count, option, ListOp::Add,
                                        "zelvo_scene_multi_add_by_pkg_filectl");
  });
}

int zelvo_scene_multi_remove_by_pkg_filectl(const char** pkgs, int count, const SceneOption* option) {
  return guarded(zelvo::filectl::deliverable(), 1, [&] {
    return zelvo::filectl::multi_update(zelvo::filectl::kMultiPackages, pkgs, count, option, ListOp::Remove,
                                        "zelvo_scene_multi_remove_by_pkg_filectl");
  });
}

// Same read as the path list, on the package list.
char** zelvo_scene_get_pkg_policy_filectl(int* count, const SceneOption* option) {
  return guarded(zelvo::filectl::deliverable(), static_cast<char**>(nullptr), [&] {
    return zelvo::get_list_export(zelvo::filectl::deliverable(), count, option,
                                  {zelvo::filectl::kPackageList, ListKind::Package});
  });
}

}  // extern "C"
