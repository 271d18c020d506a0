/*
 * Writes the child-control values (the kid record, pvid lists and netcard lists) into a
 * JsonWriter, and gives each enumeration its lowercase JSON word. write_record opens a brace, lets
 * its caller emit keys through a callback that knows whether a key is the record's first, and
 * closes at the same level. Lists and nested records are written one or two levels deeper than
 * their parent.
 */
#include "kidctl/kid_json.h"

namespace zelvo::kidctl {
namespace {

// Writes the entries of one record: `write_entries(first_entry)` is called
// with a function that opens each entry by key.
template <class WriteEntries>
void write_record(JsonWriter& w, int level, WriteEntries write_entries) {
  w.open('{');
  // Shared by reference with the entry callback, so w.entry sees true only for the record's first
  // key.
  bool first = true;
  auto entry = [&](std::string_view key) {
    w.entry(level, first, key);
    first = false;
  };
  write_entries(entry);
  w.close(level, '}');
}

// An absent text is written as null rather than omitted, so every key of the record is always
// present.
void write_optional_text(JsonWriter& w, const std::optional<std::string>& text) {
  if (text) {
    w.string(*text);
  } else {
    w.null();
  }
}

void write_policy(JsonWriter& w, int level, const KidPolicy& p) {
  write_record(w, level, [&](auto entry) {
    entry("subject");
    w.string(p.subject);
    entry("user");
    w.string(p.user);
    entry("object");
    w.string(p.object);
    entry("permission");
    // Permissions are written as lowercase words in list order, with the list one level deeper
    // than the record.
    w.list(level + 1, p.permission, [&](Permission perm) { w.string(json_word(perm)); });
  });
}

// The one-key object: {"path": ...} or {"package": {...}}.
void write_app(JsonWriter& w, int level, const App& app) {
  write_record(w, level, [&](auto entry) {
    // The path form returns before the package branch, so the object always carries exactly one
    // key.
    if (app.kind == App::Kind::Path) {
      entry("path");
      w.string(app.name);
      return;
    }
    entry("package");
    // The package record is one level deeper than the outer object; its keys are always name,
    // readable_name, package_type.
    write_record(w, level + 1, [&](auto inner) {
      inner("name");
      w.string(app.name);
      inner("readable_name");
      w.string(app.readable_name);
      inner("package_type");
      w.string(json_word(app.package_type));
    });
  });
}

void write_device(JsonWriter& w, int level, const DeviceBlacklist& d) {
  write_record(w, level, [&](auto entry) {
    entry("subject");
    w.string(d.subject);
    entry("uid");
    w.integer(d.uid);
    entry("object");
    w.string(json_word(d.object));
  });
}

}  // namespace

std::string_view json_word(Permission p) {
  switch (p) {
    case Permission::Read: return "read";
    case Permission::Write: return "write";
    case Permission::Execute: return "execute";
    case Permission::Delete: return "delete";
    case Permission::Rename: return "rename";
  }
  // Reached only for a value outside the listed enumerators.
  return "";
}

// Two-valued mappings: anything not App writes "system", anything not Microphone writes "camera",
// anything not WirelessCard writes "netcard". These words are also the only ones the reader
// accepts.
std::string_view json_word(AppType t) { return t == AppType::App ? "app" : "system"; }

std::string_view json_word(DeviceResource r) { return r == DeviceResource::Microphone ? "microphone" : "camera"; }

std::string_view json_word(NetcardType t) { return t == NetcardType::WirelessCard ? "wireless_card" : "netcard"; }

// Keys come in a fixed order: policy, app, resource, device. Each list sits at level+1 and its
// records at level+2.
void write_kid(JsonWriter& w, int level, const Kid& kid) {
  write_record(w, level, [&](auto entry) {
    entry("policy");
    w.list(level + 1, kid.policy, [&](const KidPolicy& p) { write_policy(w, level + 2, p); });
    entry("app");
    w.list(level + 1, kid.app, [&](const App& a) { write_app(w, level + 2, a); });
    entry("resource");
    w.list(level + 1, kid.resource, [&](const std::string& r) { w.string(r); });
    entry("device");
    w.list(level + 1, kid.device, [&](const DeviceBlacklist& d) { write_device(w, level + 2, d); });
  });
}

// Unlike the lists inside write_kid, the list itself is at the given level and each record one
// level deeper.
void write_pvids(JsonWriter& w, int level, const std::vector<Pvid>& list) {
  w.list(level, list, [&](const Pvid& p) {
    write_record(w, level + 1, [&](auto entry) {
      entry("usb_type");
      w.integer(p.usb_type);
      entry("pid");
      w.integer(p.pid);
      entry("vid");
      w.integer(p.vid);
      entry("serial");
      write_optional_text(w, p.serial);
      entry("name");
      write_optional_text(w, p.name);
    });
  });
}

void write_netcards(JsonWriter& w, int level, const std::vector<Netcard>& list) {
  w.list(level, list, [&](const Netcard& n) {
    write_record(w, level + 1, [&](auto entry) {
      entry("name");
      w.string(n.name);
      entry("netcard_type");
      w.string(json_word(n.netcard_type));
    });
  });
}

}  // namespace zelvo::kidctl
