// The opening steps of an exported call, one named step each, so that an
// export's order of steps (which differs between exports) reads from its
// body. A step that ends the call returns its code; nothing means go on:
//
//   ExportFrame f(d, option);
//   if (auto rc = f.require_option()) return *rc;
//   f.scene("Using scene: {}");
//   if (auto rc = f.resolve_json_path("Using policy_path: {}")) return *rc;
//   f.log_policy_sync();
//   return f.code(operation(d, f.json_path(), f.policy_sync()));
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "policy/base/error.h"
#include "policy/scene/deliverable.h"
#include "zelvo_scene_types.h"

namespace zelvo {

using EarlyCode = std::optional<int>;

class ExportFrame {
 public:
  // `option` may be left out by exports that take no SceneOption record
  // (or their own); the steps that read it then must not be called.
  explicit ExportFrame(const Deliverable& d, const SceneOption* option = nullptr)
      : d_(d), log_(d.log()), option_(option) {}

  const Deliverable& deliverable() const { return d_; }
  const Logger& log() const { return log_; }
  const SceneOption& option() const { return *option_; }

  // -1 for a NULL option record: refused rather than read.
  EarlyCode require_option() const;
  // The scene word of the option (NULL scene: the empty word), logged with
  // the format line when one is given. Needs the option.
  const std::string& scene(std::string_view line = {});
  // Caller check and the scene JSON path of the scene word; the check's code
  // when it fails. The path is logged with the format line when one is given.
  EarlyCode resolve_json_path(std::string_view line = {});
  // Caller check and the deliverable's one document, for a plug-in whose
  // calls select no document: the scene word is not read (nor the option).
  EarlyCode resolve_fixed_json_path();
  // The caller check alone, for exports that find their documents by their
  // own rule: -4 when refused, no error chain logged.
  EarlyCode require_daemon() const;
  // "Using policy_sync: {}".
  void log_policy_sync() const;

  const std::string& json_path() const { return json_path_; }
  int32_t policy_sync() const { return option_->policy_sync; }

  // The outcome as the export's code (the error chain logged).
  int code(Status s) const;

 private:
  const Deliverable& d_;
  Logger log_;
  const SceneOption* option_;
  std::optional<std::string> scene_;
  std::string json_path_;
};

}  // namespace zelvo
