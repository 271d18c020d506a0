/*
 * Implements the opening steps of an export; each step returns std::nullopt to go on, or the code
 * that ends the call. scene() converts the option's scene word once and caches it, so
 * resolve_json_path, which calls it again without a line, neither converts nor logs a second time.
 */
#include "policy/boundary/export_frame.h"

#include <fmt/format.h>

#include "policy/boundary/call_frame.h"
#include "policy/scene/caller_check.h"
#include "policy/scene/error_codes.h"
#include "policy/scene/scene_document.h"

namespace zelvo {

EarlyCode ExportFrame::require_option() const {
  if (option_ == nullptr) return -1;
  return std::nullopt;
}

const std::string& ExportFrame::scene(std::string_view line) {
  // Dereferences option_, so require_option must have passed first.
  if (!scene_) scene_ = scene_word(option_->scene);
  // fmt::runtime is needed because the format line is only known at run time.
  if (!line.empty()) log_.info(fmt::format(fmt::runtime(line), *scene_));
  return *scene_;
}

EarlyCode ExportFrame::resolve_json_path(std::string_view line) {
  auto path = resolve_scene_json_path(d_, true, scene());
  // result_to_code turns the failed resolution into the export's code.
  if (!path) return result_to_code(d_, path);
  json_path_ = std::move(path).value();
  if (!line.empty()) log_.info(fmt::format(fmt::runtime(line), json_path_));
  return std::nullopt;
}

EarlyCode ExportFrame::resolve_fixed_json_path() {
  auto path = resolve_scene_json_path(d_, true, {});
  if (!path) return result_to_code(d_, path);
  json_path_ = std::move(path).value();
  return std::nullopt;
}

EarlyCode ExportFrame::require_daemon() const {
  if (!caller_is_daemon(d_)) return -4;
  return std::nullopt;
}

void ExportFrame::log_policy_sync() const { log_.info(fmt::format("Using policy_sync: {}", option_->policy_sync)); }

int ExportFrame::code(Status s) const { return error_to_code(d_, std::move(s)); }

}  // namespace zelvo
