/*
 * Turns the two change-record lists into bytes and back, and gives copies and log lines of single
 * records. Each encoder first sizes its buffer, then writes a u64 count and each record's fields
 * through codec::Writer, and stops at the first text write that fails. Both decoders share
 * decode_list, which reads the count and then one record at a time with a per-type reader whose
 * field order matches its encoder. Clones and text forms copy or print the fields one by one.
 */
#include "policy/model/change_lists.h"

#include "policy/base/byte_codec.h"
#include "policy/base/debug_text.h"

namespace zelvo {
namespace {

// Items are read one by one: a count larger than the input fails on the first
// missing field instead of reserving memory for it.
template <class T, class ReadItem>
Result<std::vector<T>> decode_list(std::string_view bytes, ReadItem read_item) {
  codec::Reader in(bytes);
  auto count = in.u64();
  if (!count) return std::move(count).error();
  std::vector<T> out;
  for (uint64_t i = 0; i < *count; ++i) {
    auto item = read_item(in);
    if (!item) return std::move(item).error();
    // Records are kept in the order they were read, so a decode of an encoded list gives back the
    // same sequence.
    out.push_back(std::move(*item));
  }
  return out;
}

// Reads fields in the order encode_dyn_vars writes them: scene text, name text, then the value
// byte. The first failing field's error is returned and the partly read record is dropped.
Result<DynVar> read_dyn_var(codec::Reader& in) {
  auto scene = in.text();
  if (!scene) return std::move(scene).error();
  auto name = in.text();
  if (!name) return std::move(name).error();
  auto value = in.boolean();
  if (!value) return std::move(value).error();
  return DynVar{std::move(*scene), std::move(*name), *value};
}

// Same order as encode_section_changes: scene, then name, with no value byte.
Result<SectionChanged> read_section(codec::Reader& in) {
  auto scene = in.text();
  if (!scene) return std::move(scene).error();
  auto name = in.text();
  if (!name) return std::move(name).error();
  return SectionChanged{std::move(*scene), std::move(*name)};
}

}  // namespace

Result<std::string> encode_dyn_vars(const std::vector<DynVar>& list) {
  codec::Writer out;
  // Starts at 8 bytes for the count; each record adds two 8-byte length prefixes, one value byte
  // and its text bytes. For scene "ab" and name "xyz" this gives 8 + 17 + 2 + 3 = 30.
  size_t size = 8;
  for (const DynVar& v : list) size += 17 + v.scene.size() + v.name.size();
  out.reserve(size);
  out.u64(list.size());
  for (const DynVar& v : list) {
    // A failing text write returns its error, and the partly built bytes are thrown away.
    if (Status s = out.text(v.scene); !s) return std::move(s).error();
    if (Status s = out.text(v.name); !s) return std::move(s).error();
    out.u8(v.value ? 1 : 0);
  }
  return out.take();
}

Result<std::vector<DynVar>> decode_dyn_vars(std::string_view bytes) {
  return decode_list<DynVar>(bytes, read_dyn_var);
}

Result<std::string> encode_section_changes(const std::vector<SectionChanged>& list) {
  codec::Writer out;
  size_t size = 8;
  // 16 covers the two 8-byte length prefixes; these records have no value byte.
  for (const SectionChanged& v : list) size += 16 + v.scene.size() + v.name.size();
  out.reserve(size);
  out.u64(list.size());
  for (const SectionChanged& v : list) {
    if (Status s = out.text(v.scene); !s) return std::move(s).error();
    if (Status s = out.text(v.name); !s) return std::move(s).error();
  }
  return out.take();
}

Result<std::vector<SectionChanged>> decode_section_changes(std::string_view bytes) {
  return decode_list<SectionChanged>(bytes, read_section);
}

DynVar clone_dyn_var(const DynVar& v) { return DynVar{v.scene, v.name, v.value}; }

SectionChanged clone_section_changed(const SectionChanged& v) { return SectionChanged{v.scene, v.name}; }

// type_name labels the line so that callers can print another type name; texts are quoted by
// debug_quoted and the flag is spelled as true or false.
std::string text_form(const DynVar& v, std::string_view type_name) {
  return std::string(type_name) + " { scene: " + debug_quoted(v.scene) + ", name: " + debug_quoted(v.name) +
         ", value: " + (v.value ? "true" : "false") + " }";
}

std::string text_form(const SectionChanged& v, std::string_view type_name) {
  return std::string(type_name) + " { scene: " + debug_quoted(v.scene) + ", name: " + debug_quoted(v.name) + " }";
}

}  // namespace zelvo
