/*
 * Reads child-control values back from parsed JsonValue trees into Kid, Pvid and Netcard
 * structures, and registers the plug-in's variable kinds. Per-record field tables pair each key
 * with a reader. read_record accepts either an object or a positional array, and read_list fills
 * vectors element by element. Text readers move strings out of the tree, so a tree is consumed by
 * reading. kKidTags ties the pvid, netcard and kid tags to their extension builders, and
 * kid_variable_kinds builds one static VariableKindSet from it.
 */
#include "kidctl/kid_kinds.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

#include "kidctl/kid_json.h"
#include "kidctl/kid_model.h"

namespace zelvo::kidctl {
namespace {

using Type = JsonValue::Type;

template <class T>
struct Field {
  std::string_view key;
  bool optional;  // may be missing from the object form (never from the array form)
  // Writes the field into the record and returns false to reject the whole record.
  bool (*read)(JsonValue&, T&);
};

// Object form: keys byte for byte, unknown keys ignored, a key of the record
// twice fails, a required key missing fails. Array form: exactly one element
// per field, in field order.
template <class T, size_t N>
bool read_record(JsonValue& v, T& out, const std::array<Field<T>, N>& fields) {
  // In the array form a Netcard reads as ["eth0", "netcard"] in field order. A Pvid needs all five
  // elements, even the optional ones.
  if (v.type == Type::Array) {
    if (v.items.size() != N) return false;
    for (size_t i = 0; i < N; ++i)
      if (!fields[i].read(v.items[i], out)) return false;
    return true;
  }
  if (v.type != Type::Object) return false;
  // Marks keys already read, so a repeated key fails even when both of its values are valid.
  std::array<bool, N> seen{};
  for (JsonValue& m : v.items) {
    size_t i = 0;
    while (i < N && fields[i].key != m.key) ++i;
    // An unmatched key is skipped; matching is exact, so "Name" never fills "name".
    if (i == N) continue;
    if (seen[i] || !fields[i].read(m, out)) return false;
    seen[i] = true;
  }
  // An optional field that was never seen keeps whatever value out already held.
  for (size_t i = 0; i < N; ++i)
    if (!seen[i] && !fields[i].optional) return false;
  return true;
}

template <class T, class ReadItem>
bool read_list(JsonValue& v, std::vector<T>& out, ReadItem read_item) {
  if (v.type != Type::Array) return false;
  // Cleared first, so a successful result holds only the JSON's items. On failure, out keeps the
  // items read so far.
  out.clear();
  out.reserve(v.items.size());
  for (JsonValue& item : v.items) {
    // Each element is default-constructed in place and then filled; a failing element stays in out
    // partly filled.
    out.emplace_back();
    if (!read_item(item, out.back())) return false;
  }
  return true;
}

bool read_text(JsonValue& v, std::string& out) {
  if (v.type != Type::String) return false;
  // The string is moved out, so the same JsonValue cannot be read as text a second time.
  out = std::move(v.str);
  return true;
}

bool read_optional_text(JsonValue& v, std::optional<std::string>& out) {
  // Null clears the value, while a missing optional key (see read_record) leaves it untouched.
  if (v.type == Type::Null) {
    out.reset();
    return true;
  }
  if (v.type != Type::String) return false;
  out = std::move(v.str);
  return true;
}

bool read_u32(const JsonValue& v, uint32_t& out) {
  // Accepts only the PosInt type, so negatives and other number types fail; values above
  // 4294967295 fail rather than wrap.
  if (v.type != Type::PosInt || v.uint > UINT32_MAX) return false;
  out = static_cast<uint32_t>(v.uint);
  return true;
}

template <class E, size_t N>
bool enum_from_word(std::string_view word, E& out, const E (&all)[N]) {
  // Searches every value by its written word, so the reader accepts exactly the writer's words.
  // For example, "write" gives Permission::Write and "Write" fails.
  for (E e : all) {
    if (json_word(e) == word) {
      out = e;
      return true;
    }
  }
  return false;
}

// A word of the enumeration; with `unit_object`, also {"<word>": null}.
template <class E, size_t N>
bool read_enum(const JsonValue& v, E& out, const E (&all)[N], bool unit_object) {
  if (v.type == Type::String) return enum_from_word(v.str, out, all);
  // The one-key form: {"read": null} gives Read, while {"read": 1} or an object with two keys
  // fails.
  if (unit_object && v.type == Type::Object && v.items.size() == 1 && v.items[0].type == Type::Null)
    return enum_from_word(v.items[0].key, out, all);
  return false;
}

// All four keys are required. Each permission may be a word or a one-key object.
const std::array<Field<KidPolicy>, 4> kPolicyFields = {{
    {"subject", false, [](JsonValue& v, KidPolicy& p) { return read_text(v, p.subject); }},
    {"user", false, [](JsonValue& v, KidPolicy& p) { return read_text(v, p.user); }},
    {"object", false, [](JsonValue& v, KidPolicy& p) { return read_text(v, p.object); }},
    {"permission", false,
     [](JsonValue& v, KidPolicy& p) {
       return read_list(v, p.permission,
                        [](JsonValue& item, Permission& out) { return read_enum(item, out, kAllPermissions, true); });
     }},
}};

const std::array<Field<App>, 3> kPackageFields = {{
    {"name", false, [](JsonValue& v, App& a) { return read_text(v, a.name); }},
    {"readable_name", false, [](JsonValue& v, App& a) { return read_text(v, a.readable_name); }},
    {"package_type", false,
     [](JsonValue& v, App& a) { return read_enum(v, a.package_type, kAllAppTypes, true); }},
}};

// Exactly one key: "path" with a string, or "package" with a package record.
bool read_app(JsonValue& v, App& out) {
  // Needs exactly one member: {"path": "/usr/bin/x"} gives a Path app named "/usr/bin/x", and any
  // other single key fails.
  if (v.type != Type::Object || v.items.size() != 1) return false;
  JsonValue& m = v.items[0];
  if (m.key == "path") {
    out.kind = App::Kind::Path;
    return read_text(m, out.name);
  }
  if (m.key == "package") {
    out.kind = App::Kind::Package;
    // The member m itself carries the nested object's items, so it is read as the package record
    // into the same App.
    return read_record(m, out, kPackageFields);
  }
  return false;
}

const std::array<Field<DeviceBlacklist>, 3> kDeviceFields = {{
    {"subject", false, [](JsonValue& v, DeviceBlacklist& d) { return read_text(v, d.subject); }},
    {"uid", false, [](JsonValue& v, DeviceBlacklist& d) { return read_u32(v, d.uid); }},
    // Only the plain words here: no one-key object form.
    {"object", false,
     [](JsonValue& v, DeviceBlacklist& d) { return read_enum(v, d.object, kAllDeviceResources, false); }},
}};

// All four lists are required; a kid record without "device", for example, fails as a whole.
const std::array<Field<Kid>, 4> kKidFields = {{
    {"policy", false,
     [](JsonValue& v, Kid& k) {
       return read_list(v, k.policy, [](JsonValue& item, KidPolicy& p) { return read_record(item, p, kPolicyFields); });
     }},
    {"app", false, [](JsonValue& v, Kid& k) { return read_list(v, k.app, read_app); }},
    {"resource", false, [](JsonValue& v, Kid& k) { return read_list(v, k.resource, read_text); }},
    {"device", false,
     [](JsonValue& v, Kid& k) {
       return read_list(v, k.device,
                        [](JsonValue& item, DeviceBlacklist& d) { return read_record(item, d, kDeviceFields); });
     }},
}};

const std::array<Field<Pvid>, 5> kPvidFields = {{
    {"usb_type", false, [](JsonValue& v, Pvid& p) { return v.as_i32(p.usb_type); }},
    {"pid", false, [](JsonValue& v, Pvid& p) { return read_u32(v, p.pid); }},
    {"vid", false, [](JsonValue& v, Pvid& p) { return read_u32(v, p.vid); }},
    {"serial", true, [](JsonValue& v, Pvid& p) { return read_optional_text(v, p.serial); }},
    {"name", true, [](JsonValue& v, Pvid& p) { return read_optional_text(v, p.name); }},
}};

const std::array<Field<Netcard>, 2> kNetcardFields = {{
    {"name", false, [](JsonValue& v, Netcard& n) { return read_text(v, n.name); }},
    {"netcard_type", false,
     [](JsonValue& v, Netcard& n) { return read_enum(v, n.netcard_type, kAllNetcardTypes, true); }},
}};

// Returns nullptr when the value does not read as a full kid record; otherwise it returns the
// extension part of the built variable value.
std::unique_ptr<ExtensionValue> kid_extension(JsonValue& value) {
  Kid kid;
  if (!read_kid(value, kid)) return nullptr;
  return std::move(kid_value(std::move(kid)).ext);
}

std::unique_ptr<ExtensionValue> pvid_extension(JsonValue& value) {
  std::vector<Pvid> list;
  if (!read_pvids(value, list)) return nullptr;
  return std::move(pvid_value(std::move(list)).ext);
}

std::unique_ptr<ExtensionValue> netcard_extension(JsonValue& value) {
  std::vector<Netcard> list;
  if (!read_netcards(value, list)) return nullptr;
  return std::move(netcard_value(std::move(list)).ext);
}

// In index order: the index stands for the tag when reading.
constexpr TaggedKind kKidTags[] = {
    {"uid", VarKind::Uid, nullptr},
    {"username", VarKind::Username, nullptr},
    {"kmod", VarKind::Kmod, nullptr},
    {"path", VarKind::Path, nullptr},
    {"package", VarKind::Package, nullptr},
    {"pvid", VarKind::Pvid, pvid_extension},
    {"netcard", VarKind::Netcard, netcard_extension},
    {"func", VarKind::Func, nullptr},
    {"kid", VarKind::Kid, kid_extension},
    {"path_package", VarKind::PathPackage, nullptr},
};

}  // namespace

// The kid record may be an object or a four-element array, per read_record.
bool read_kid(JsonValue& value, Kid& out) { return read_record(value, out, kKidFields); }

bool read_pvids(JsonValue& value, std::vector<Pvid>& out) {
  return read_list(value, out, [](JsonValue& item, Pvid& p) { return read_record(item, p, kPvidFields); });
}

bool read_netcards(JsonValue& value, std::vector<Netcard>& out) {
  return read_list(value, out, [](JsonValue& item, Netcard& n) { return read_record(item, n, kNetcardFields); });
}

// Built once on the first call and shared by every later caller.
const VariableKindSet& kid_variable_kinds() {
  static const VariableKindSet set{kKidTags};
  return set;
}

}  // namespace zelvo::kidctl
