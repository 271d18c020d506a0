#include "kmod/module_file_names.h"

namespace zelvo::kmod {
namespace {

constexpr std::string_view kKo = ".ko";
constexpr std::string_view kKoXz = ".ko.xz";

std::string strip_suffix_repeatedly(std::string_view text, std::string_view suffix) {
  while (text.ends_with(suffix)) text.remove_suffix(suffix.size());
  return std::string(text);
}

}  // namespace

bool has_module_file_extension(std::string_view path) { return path.ends_with(kKo) || path.ends_with(kKoXz); }

// ends_with already implies the lengths; they are spelled out because the
// rule is stated in them.
bool looks_like_module_file(std::string_view entry) {
  return (entry.size() >= 3 && entry.ends_with(kKo)) || (entry.size() >= 6 && entry.ends_with(kKoXz));
}

std::string blocked_module_name(const std::string& entry, ModuleNameReader reader) {
  if (!looks_like_module_file(entry)) return entry;
  ModuleReadResult name = reader(entry);
  if (name) return std::move(name).value();
  // An unreadable file is no failure: its name without the suffix stands in.
  return strip_suffix_repeatedly(entry, entry.ends_with(kKoXz) ? kKoXz : kKo);
}

std::vector<std::string> blocked_module_names(const std::vector<std::string>& entries, ModuleNameReader reader) {
  std::vector<std::string> out;
  out.reserve(entries.size());
  for (const std::string& e : entries) out.push_back(blocked_module_name(e, reader));
  return out;
}

}  // namespace zelvo::kmod
