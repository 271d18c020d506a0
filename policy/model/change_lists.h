// Change records that rendering produces and the incremental apply consumes,
// with their byte encodings and log text forms.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "policy/base/error.h"

namespace zelvo {

// One module switch to set with modifyDynamicVariable.
struct DynVar {
  std::string scene;
  std::string name;  // module key
  bool value = false;
  bool operator==(const DynVar&) const = default;
};

// One policy section to recompile with compileSectionPolicy.
struct SectionChanged {
  std::string scene;
  std::string name;  // scene + "_" + module key
  bool operator==(const SectionChanged&) const = default;
};

// Little-endian: u64 count, then per item u64-length-prefixed texts (and one
// byte 0/1 for a DynVar value).
Result<std::string> encode_dyn_vars(const std::vector<DynVar>& list);
Result<std::vector<DynVar>> decode_dyn_vars(std::string_view bytes);
Result<std::string> encode_section_changes(const std::vector<SectionChanged>& list);
Result<std::vector<SectionChanged>> decode_section_changes(std::string_view bytes);

DynVar clone_dyn_var(const DynVar& v);
SectionChanged clone_section_changed(const SectionChanged& v);

// DynVar { scene: "zyv_corvel", name: "filectl", value: true }
std::string text_form(const DynVar& v, std::string_view type_name = "DynVar");
// SectionChanged { scene: "zyv_corvel", name: "zyv_corvel_filectl" }
std::string text_form(const SectionChanged& v, std::string_view type_name = "SectionChanged");

}  // namespace zelvo
