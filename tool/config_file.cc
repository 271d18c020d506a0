/*
 * Reads, writes, queries and updates the settings file. parse_config reads the JSON through the
 * shared record reader with one reader per key, and serialize_config writes the four keys back in
 * a fixed order. config_get and config_set both go through load_config, which adds context to read
 * and parse errors. config_set loads, changes and replaces the file inside one with_scene_lock
 * call.
 */
#include "tool/config_file.h"

#include <array>

#include "policy/base/fs_util.h"
#include "policy/base/scene_lock.h"
#include "policy/json/json_record.h"
#include "policy/json/json_writer.h"
#include "tool/tool_log.h"

namespace zelvo::tool {
namespace {

struct Reader {
  JsonCursor c;
};

// null reads as absent.
bool read_null(JsonCursor& c) {
  if (c.peek_ws() != 'n') return false;
  c.read_ident("ull");
  return true;
}

void read_optional_u32(Reader& r, std::optional<uint32_t>& out) {
  JsonCursor& c = r.c;
  out.reset();
  if (read_null(c)) return;
  const int ch = c.peek_ws();
  // Anything that cannot start a number gets the reader's type error before read_number runs.
  if (ch != '-' && (ch < '0' || ch > '9')) c.fail_type("u32");
  const JsonNumber n = c.read_number();
  // A float is a type error; a negative or a value above UINT32_MAX is a value error, so
  // 4294967295 is kept and 4294967296 fails.
  if (n.kind == JsonNumber::Kind::Float) c.fail_here(("invalid type: " + found_text(n) + ", expected u32").c_str());
  if (n.kind == JsonNumber::Kind::NegInt || n.uint > UINT32_MAX)
    c.fail_here(("invalid value: " + found_text(n) + ", expected u32").c_str());
  out = static_cast<uint32_t>(n.uint);
}

void read_optional_bool(Reader& r, std::optional<bool>& out) {
  JsonCursor& c = r.c;
  out.reset();
  if (read_null(c)) return;
  bool value = false;
  read_json_bool(c, value);
  out = value;
}

// Table order is the key order, which the array form of the record follows too.
const std::array<JsonField<Reader, Config>, 4> kConfigFields = {{
    {"version", true, false, [](Reader& r, Config& c) { read_optional_u32(r, c.version); }},
    {"initialized", true, false, [](Reader& r, Config& c) { read_optional_bool(r, c.initialized); }},
    {"sync_zelvo_utils", true, false, [](Reader& r, Config& c) { read_optional_bool(r, c.sync_zelvo_utils); }},
    {"box_enabled", true, false, [](Reader& r, Config& c) { read_optional_bool(r, c.box_enabled); }},
}};

void write_optional_bool(JsonWriter& w, const std::optional<bool>& v) {
  if (v) {
    w.boolean(*v);
  } else {
    w.null();
  }
}

}  // namespace

Result<Config> parse_config(std::string_view bytes) {
  Reader r{JsonCursor(bytes)};
  Config config;
  try {
    read_json_record(r.c, r, config, kConfigFields, "Config");
    // Any text after the record other than blanks is an error.
    r.c.expect_end();
  } catch (const JsonError& e) {
    // with_position adds the error's place in the input to the reader's message.
    return Error::reader(with_position(bytes, e));
  }
  return config;
}

std::string serialize_config(const Config& config) {
  JsonWriter w(128);
  w.open('{');
  w.entry(0, true, "version");
  // Absent values are written as null, which the readers read back as absent.
  if (config.version) {
    w.integer(*config.version);
  } else {
    w.null();
  }
  w.entry(0, false, "initialized");
  write_optional_bool(w, config.initialized);
  w.entry(0, false, "sync_zelvo_utils");
  write_optional_bool(w, config.sync_zelvo_utils);
  w.entry(0, false, "box_enabled");
  write_optional_bool(w, config.box_enabled);
  w.close(0, '}');
  return w.take();
}

Result<Config> load_config(const std::string& path) {
  auto bytes = read_regular_file(path);
  if (!bytes) return std::move(bytes).error().context("failed to load config from file");
  auto config = parse_config(*bytes);
  if (!config) return std::move(config).error().context("falied to deserialize config data");
  return config;
}

Result<std::optional<std::string>> config_get(const ConfigArgs& args, const std::string& path) {
  auto config = load_config(path);
  if (!config) return std::move(config).error();
  const std::optional<bool>* setting = nullptr;
  // Checked in the order initialized, sync_zelvo_utils, box_enabled; the first true one wins.
  if (args.initialized.value_or(false)) {
    setting = &config->initialized;
  } else if (args.sync_zelvo_utils.value_or(false)) {
    setting = &config->sync_zelvo_utils;
  } else if (args.box_enabled.value_or(false)) {
    setting = &config->box_enabled;
  }
  if (setting == nullptr) return std::optional<std::string>();
  // A setting missing or null in the file prints as false.
  return std::optional<std::string>(setting->value_or(false) ? "true" : "false");
}

Status config_set(const ConfigArgs& args, const std::string& path) {
  // As for a scene document: two runs lose no change, and a temporary left
  // by a run that died is removed.
  return with_scene_lock(path, kToolLog, [&](SceneLock& lock) -> Status {
    auto config = load_config(path);
    if (!config) return std::move(config).error();
    // Only settings given on the command line change; version and the rest keep the file's values.
    if (args.initialized) config->initialized = args.initialized;
    if (args.sync_zelvo_utils) config->sync_zelvo_utils = args.sync_zelvo_utils;
    if (args.box_enabled) config->box_enabled = args.box_enabled;
    Status s = lock.replace_file(path, serialize_config(*config));
    if (!s) return std::move(s).error().context("failed to save config to file");
    return {};
  });
}

}  // namespace zelvo::tool
