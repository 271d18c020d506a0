/*
 * Reads one scene JSON document into a Policy and writes a Policy back as indented JSON. Reading
 * runs per-type field tables through read_json_record, with small readers for texts, booleans, i32
 * values, interactive words, lists and module maps. A Reader carries the cursor, the kind set and,
 * only when taps are given, the key path of the module being read and the variable record in
 * progress, so that tapped string lists go to sinks instead of the model. Failures end the read as
 * JsonError, and parse_policy_json turns that into one reader error with its position. Writing
 * follows the same field order; serialize_policy writes twice, first to measure, then into a
 * buffer of that size.
 */
#include "policy/model/scene_json.h"

#include <algorithm>
#include <array>
#include <span>
#include <climits>

#include "policy/json/json_record.h"
#include "policy/model/variable_value_reader.h"

namespace zelvo {
namespace {

// The state that every field reader of one parse shares.
struct Reader {
  JsonCursor c;
  const VariableKindSet& kinds;
  // With taps only: the keys of the modules being read, and the variable of
  // the record being read whose name, and whose value, were read.
  std::span<ListTap> taps;
  std::vector<std::string> path;
  // Both point at the Variable record being read and are cleared before each record; when both
  // equal the same record, its name and value have both been read.
  const Variable* named = nullptr;
  const Variable* valued = nullptr;
};

// A module is entered: when it is (or holds) one a tap names, it replaces
// any read before under the same keys, and so does what is taken from it.
void enter_module(Reader& r) {
  for (ListTap& t : r.taps) {
    // A tap is affected when the current path is a prefix of its keys, that is, the module itself
    // or one above it. For tap keys {a, b}, entering a or a.b restarts it, while entering c or
    // a.b.d does not.
    if (r.path.size() > t.modules.size() || !std::equal(r.path.begin(), r.path.end(), t.modules.begin())) continue;
    t.met = false;
    t.taken = false;
    t.sink->begin();
  }
}

// The tap of the first variable of this name in the module being read, when
// this is that variable; nullptr otherwise.
ListTap* meet_variable(Reader& r, const std::string& name) {
  for (ListTap& t : r.taps) {
    // Only the first variable of the name in exactly the tap's module matches; met then blocks
    // later variables of the same name. Whether the kind fits is left to read_variable_value,
    // which receives the tap.
    if (t.met || t.variable != name || r.path != t.modules) continue;
    t.met = true;
    return &t;
  }
  return nullptr;
}

template <class T>
using Field = JsonField<Reader, T>;

template <class T, size_t N>
void read_record(Reader& r, T& out, const std::array<Field<T>, N>& fields, std::string_view name) {
  read_json_record(r.c, r, out, fields, name);
}

void read_text(Reader& r, std::string& out) {
  JsonCursor& c = r.c;
  // peek_ws skips blanks and gives -1 at the end of input; each fail_ call ends the read with an
  // error and does not return.
  const int ch = c.peek_ws();
  if (ch == -1) c.fail_peek("EOF while parsing a value");
  if (ch != '"') c.fail_type("a string");
  c.eat();
  c.read_string(out);
}

void read_bool(Reader& r, bool& out) { read_json_bool(r.c, out); }

void read_i32(Reader& r, int32_t& out) {
  JsonCursor& c = r.c;
  const int ch = c.peek_ws();
  if (ch == -1) c.fail_peek("EOF while parsing a value");
  // The first character is checked before the number is read, so a quoted "5" fails as a type
  // error instead of a value error.
  if (ch != '-' && (ch < '0' || ch > '9')) c.fail_type("i32");
  JsonNumber n = c.read_number();
  switch (n.kind) {
    case JsonNumber::Kind::Float:
      c.fail_here(("invalid type: " + found_text(n) + ", expected i32").c_str());
    case JsonNumber::Kind::PosInt:
      // 2147483648 fails as an invalid value, and so does any negative below -2147483648; a float
      // such as 1.0 fails as an invalid type even though it is whole.
      if (n.uint > static_cast<uint64_t>(INT32_MAX))
        c.fail_here(("invalid value: " + found_text(n) + ", expected i32").c_str());
      out = static_cast<int32_t>(n.uint);
      return;
    case JsonNumber::Kind::NegInt:
      if (n.sint < INT32_MIN) c.fail_here(("invalid value: " + found_text(n) + ", expected i32").c_str());
      out = static_cast<int32_t>(n.sint);
      return;
  }
}

void read_interactive(Reader& r, Interactive& out) {
  JsonCursor& c = r.c;
  const int ch = c.peek_ws();
  if (ch == -1) c.fail_peek("EOF while parsing a value");
  if (ch != '"') c.fail_type("string representation of interactive enum");
  c.eat();
  std::string word;
  c.read_string(word);
  auto v = interactive_from_word(word);
  // The message holds both the word given and the conversion error's own text.
  if (auto* err = std::get_if<std::string>(&v)) c.fail_here(("invalid interactive value " + word + ": " + *err).c_str());
  out = std::get<Interactive>(v);
}

template <class T, class F>
void read_list(Reader& r, std::vector<T>& out, F read_element) {
  JsonCursor& c = r.c;
  const int ch = c.peek_ws();
  if (ch == -1) c.fail_peek("EOF while parsing a value");
  if (ch != '[') c.fail_type("a sequence");
  // The list is cleared first, so a key given twice keeps only the later list; each element is
  // read in place into a new slot at the end.
  out.clear();
  c.read_array([&] { read_element(r, out.emplace_back()); });
}

void read_module(Reader& r, Module& m);

void read_modules(Reader& r, ModuleMap& out) {
  JsonCursor& c = r.c;
  const int ch = c.peek_ws();
  if (ch == -1) c.fail_peek("EOF while parsing a value");
  if (ch != '{') c.fail_type("a map");
  // Cleared first for the same reason as lists: a repeated "modules" key keeps only the later map.
  out.clear();
  c.read_object([&](std::string& key) {
    Module m;
    // Without taps no key path is kept, so the plain parse pays nothing for it.
    if (r.taps.empty()) {
      read_module(r, m);
    } else {
      // The key stays on the path while the module's fields are read. enter_module runs before the
      // read so that a module given again restarts the taps under it.
      r.path.push_back(key);
      enter_module(r);
      read_module(r, m);
      r.path.pop_back();
    }
    // A key given twice: the later module wins.
    out.insert_or_assign(std::move(key), std::move(m));
  });
}

void read_variable_value(Reader& r, VariableTypes& out, ListTap* tap) {
  // A false result means the value fits none of the kinds in the set.
  if (!zelvo::read_variable_value(r.c, r.kinds, out, tap))
    JsonCursor::fail_data("data did not match any variant of untagged enum VariableTypes");
}

// A value read before its name stays in the model; one read after it goes
// to the tap of its variable, if any.
const std::array<Field<Variable>, 2> kVariableFields = {{
    {"name", false, false,
     [](Reader& r, Variable& v) {
       // When the value came first it already went into the model, but the variable is still
       // marked met so that a later variable of the same name is not taken.
       read_text(r, v.name);
       if (r.taps.empty()) return;
       r.named = &v;
       if (r.valued == &v) meet_variable(r, v.name);
     }},
    {"value", false, false,
     [](Reader& r, Variable& v) {
       ListTap* tap = nullptr;
       if (!r.taps.empty()) {
         r.valued = &v;
         // Only a name read earlier in this same record hands the tap to the value reader.
         if (r.named == &v) tap = meet_variable(r, v.name);
       }
       read_variable_value(r, v.value, tap);
     }},
}};

const std::array<Field<PolicyRule>, 9> kRuleFields = {{
    {"name", true, false,
     [](Reader& r, PolicyRule& p) {
       // The name may be JSON null: 'n' must be followed by "ull", and the name is then left
       // empty.
       if (r.c.peek_ws() == 'n') {
         r.c.read_ident("ull");
         p.name.reset();
         return;
       }
       std::string s;
       read_text(r, s);
       p.name = std::move(s);
     }},
    {"operation", false, false, [](Reader& r, PolicyRule& p) { read_text(r, p.operation); }},
    {"user", false, false, [](Reader& r, PolicyRule& p) { read_text(r, p.user); }},
    {"subject", false, false, [](Reader& r, PolicyRule& p) { read_text(r, p.subject); }},
    {"object", false, false, [](Reader& r, PolicyRule& p) { read_text(r, p.object); }},
    {"object_type", false, false, [](Reader& r, PolicyRule& p) { read_text(r, p.object_type); }},
    {"permission", false, false, [](Reader& r, PolicyRule& p) { read_list(r, p.permission, read_text); }},
    {"func", false, false, [](Reader& r, PolicyRule& p) { read_text(r, p.func); }},
    {"eval_func", false, false, [](Reader& r, PolicyRule& p) { read_text(r, p.eval_func); }},
}};

const std::array<Field<Module>, 9> kModuleFields = {{
    {"type", false, false, [](Reader& r, Module& m) { read_text(r, m.type); }},
    {"enabled", false, false, [](Reader& r, Module& m) { read_bool(r, m.enabled); }},
    {"enable_dyn_changed", true, true, [](Reader& r, Module& m) { read_bool(r, m.enable_dyn_changed); }},
    {"interactive", false, false, [](Reader& r, Module& m) { read_interactive(r, m.interactive); }},
    {"modules", false, false, [](Reader& r, Module& m) { read_modules(r, m.modules); }},
    {"rules", false, false,
     [](Reader& r, Module& m) {
       read_list(r, m.rules, [](Reader& rr, PolicyRule& p) { read_record(rr, p, kRuleFields, "PolicyRule"); });
     }},
    {"variables", false, false,
     [](Reader& r, Module& m) {
       read_list(r, m.variables, [](Reader& rr, Variable& v) {
         // Cleared per record so that pointers left from the previous element cannot match this
         // one, even if the new element sits at the same address.
         rr.named = rr.valued = nullptr;
         read_record(rr, v, kVariableFields, "Variable");
       });
     }},
    {"addon", false, false, [](Reader& r, Module& m) { read_text(r, m.addon); }},
    {"section_changed", true, true, [](Reader& r, Module& m) { read_bool(r, m.section_changed); }},
}};

void read_module(Reader& r, Module& m) { read_record(r, m, kModuleFields, "Module"); }

const std::array<Field<Policy>, 9> kPolicyFields = {{
    {"scene", false, false, [](Reader& r, Policy& p) { read_text(r, p.scene); }},
    {"enabled", false, false, [](Reader& r, Policy& p) { read_bool(r, p.enabled); }},
    {"addon", false, false, [](Reader& r, Policy& p) { read_text(r, p.addon); }},
    {"priority", false, false, [](Reader& r, Policy& p) { read_i32(r, p.priority); }},
    {"audit", false, false, [](Reader& r, Policy& p) { read_bool(r, p.audit); }},
    {"interactive", false, false, [](Reader& r, Policy& p) { read_interactive(r, p.interactive); }},
    {"third_party", false, false, [](Reader& r, Policy& p) { read_bool(r, p.third_party); }},
    {"version", false, false, [](Reader& r, Policy& p) { read_i32(r, p.version); }},
    {"modules", false, false, [](Reader& r, Policy& p) { read_modules(r, p.modules); }},
}};

void write_string_list(JsonWriter& w, int level, const std::vector<std::string>& list) {
  w.list(level, list, [&](const std::string& s) { w.string(s); });
}

void write_modules(JsonWriter& w, int level, const ModuleMap& modules, const VariableKindSet& kinds);

// The name is written only when set; first tracks whether operation opens the object, so no comma
// comes before it.
void write_rule(JsonWriter& w, int level, const PolicyRule& r) {
  w.open('{');
  bool first = true;
  if (r.name) {
    w.entry(level, true, "name");
    w.string(*r.name);
    first = false;
  }
  w.entry(level, first, "operation");
  w.string(r.operation);
  w.entry(level, false, "user");
  w.string(r.user);
  w.entry(level, false, "subject");
  w.string(r.subject);
  w.entry(level, false, "object");
  w.string(r.object);
  w.entry(level, false, "object_type");
  w.string(r.object_type);
  w.entry(level, false, "permission");
  write_string_list(w, level + 1, r.permission);
  w.entry(level, false, "func");
  w.string(r.func);
  w.entry(level, false, "eval_func");
  w.string(r.eval_func);
  w.close(level, '}');
}

// level is the object's own level: nested maps and lists sit one deeper, rule and variable objects
// two deeper, and variable values three deeper. Change marks are not written.
void write_module(JsonWriter& w, int level, const Module& m, const VariableKindSet& kinds) {
  w.open('{');
  w.entry(level, true, "type");
  w.string(m.type);
  w.entry(level, false, "enabled");
  w.boolean(m.enabled);
  w.entry(level, false, "interactive");
  w.string(interactive_word(m.interactive));
  w.entry(level, false, "modules");
  write_modules(w, level + 1, m.modules, kinds);
  w.entry(level, false, "rules");
  w.list(level + 1, m.rules, [&](const PolicyRule& r) { write_rule(w, level + 2, r); });
  w.entry(level, false, "variables");
  w.list(level + 1, m.variables, [&](const Variable& v) {
    w.open('{');
    w.entry(level + 2, true, "name");
    w.string(v.name);
    w.entry(level + 2, false, "value");
    write_variable_value(w, level + 3, v.value, kinds);
    w.close(level + 2, '}');
  });
  w.entry(level, false, "addon");
  w.string(m.addon);
  w.close(level, '}');
}

void write_modules(JsonWriter& w, int level, const ModuleMap& modules, const VariableKindSet& kinds) {
  // Written as "{}" because open and close would put a line break between the brackets.
  if (modules.empty()) return w.raw("{}");
  w.open('{');
  bool first = true;
  // Keys come out in hash-table order, not the order they were read in.
  for (const auto& [key, module] : modules) {
    w.entry(level, first, key);
    first = false;
    write_module(w, level + 1, module, kinds);
  }
  w.close(level, '}');
}

}  // namespace

// Text, Int and Bool are written bare; every other kind becomes an object with a "type" tag and a
// "value". Extension values write their own value, Uid writes a number list and the rest write a
// string list. A kind missing from the set gets an empty tag.
void write_variable_value(JsonWriter& w, int level, const VariableTypes& value, const VariableKindSet& kinds) {
  switch (value.kind) {
    case VarKind::Text:
      return w.string(value.text);
    case VarKind::Int:
      return w.integer(value.number);
    case VarKind::Bool:
      return w.boolean(value.flag);
    default:
      break;
  }
  w.open('{');
  w.entry(level, true, "type");
  w.string(tag_word(kinds, value.kind));
  w.entry(level, false, "value");
  if (value.ext) {
    value.ext->write_value(w, level + 1);
  } else if (value.kind == VarKind::Uid) {
    w.list(level + 1, value.ints, [&](int32_t n) { w.integer(n); });
  } else {
    write_string_list(w, level + 1, value.strings);
  }
  w.close(level, '}');
}

// Passes no taps, so the reader keeps no key path.
Result<Policy> parse_policy_json(std::string_view bytes, const VariableKindSet& kinds) {
  return parse_policy_json(bytes, kinds, {});
}

Result<Policy> parse_policy_json(std::string_view bytes, const VariableKindSet& kinds, std::span<ListTap> taps) {
  Reader r{JsonCursor(bytes), kinds, taps};
  Policy policy;
  try {
    read_record(r, policy, kPolicyFields, "Policy");
    // After the Policy only blanks may follow; anything else fails.
    r.c.expect_end();
  } catch (const JsonError& e) {
    // with_position adds the line and column to the message; the partly read policy is dropped.
    return Error::reader(with_position(bytes, e));
  }
  return policy;
}

namespace {

// Fields follow the order of kPolicyFields; the top-level module map sits at level 1.
void write_policy(JsonWriter& w, const Policy& policy, const VariableKindSet& kinds) {
  w.open('{');
  w.entry(0, true, "scene");
  w.string(policy.scene);
  w.entry(0, false, "enabled");
  w.boolean(policy.enabled);
  w.entry(0, false, "addon");
  w.string(policy.addon);
  w.entry(0, false, "priority");
  w.integer(policy.priority);
  w.entry(0, false, "audit");
  w.boolean(policy.audit);
  w.entry(0, false, "interactive");
  w.string(interactive_word(policy.interactive));
  w.entry(0, false, "third_party");
  w.boolean(policy.third_party);
  w.entry(0, false, "version");
  w.integer(policy.version);
  w.entry(0, false, "modules");
  write_modules(w, 1, policy.modules, kinds);
  w.close(0, '}');
}

}  // namespace

std::string serialize_policy(const Policy& policy, const VariableKindSet& kinds) {
  // The measuring pass and the real pass walk the same unchanged maps in the same order, so the
  // measured length fits the final text; capacity is at least 128.
  JsonWriter size = JsonWriter::measuring();
  write_policy(size, policy, kinds);
  JsonWriter w(std::max<size_t>(size.length(), 128));
  write_policy(w, policy, kinds);
  return w.take();
}

}  // namespace zelvo
