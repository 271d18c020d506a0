// The tool's settings file: three yes/no settings kept for the administrator.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "policy/base/error.h"

namespace zelvo::tool {

inline constexpr const char* kConfigPath = "/etc/zelvo-scene/config.json";

struct Config {
  std::optional<uint32_t> version;
  std::optional<bool> initialized;
  std::optional<bool> sync_zelvo_utils;
  std::optional<bool> box_enabled;
  bool operator==(const Config&) const = default;
};

// The three settings as the command line names them; for config get a
// present true marks the one asked for, for config set a present value is
// the new value.
struct ConfigArgs {
  std::optional<bool> initialized;
  std::optional<bool> sync_zelvo_utils;
  std::optional<bool> box_enabled;
};

// An object with the four keys (each may be missing or null; other keys are
// skipped) or an array of exactly the four values in key order, followed by
// blanks only. The error is the reader's message with its position.
Result<Config> parse_config(std::string_view bytes);
// Two-space indentation, exactly the four keys, null for an absent value, no
// line feed after the final "}".
std::string serialize_config(const Config& config);

Result<Config> load_config(const std::string& path = kConfigPath);
// The text to print ("true" or "false", no line feed), or nothing when no
// setting was asked for.
Result<std::optional<std::string>> config_get(const ConfigArgs& args, const std::string& path = kConfigPath);
// Rewrites the existing file with the given settings changed, under the
// file's lock; never creates it.
Status config_set(const ConfigArgs& args, const std::string& path = kConfigPath);

}  // namespace zelvo::tool
