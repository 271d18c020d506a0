// Exception (allow-list) variables shared by file and task protection: their
// names, the list edits and what the getters hand out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "policy/base/error.h"
#include "policy/model/model.h"

namespace zelvo {

// Module name, "_", then two lowercase hex digits per byte of the resource:
// ("filectl", "/tmp/a") gives "filectl_2f746d702f61".
std::string exception_var_name(std::string_view module, std::string_view resource);

// The resource of an exception variable name. Errors are plain messages:
// "invalid hex string" (not exactly two parts at "_"), "Hex string length must
// be even", "Invalid hex character", "Invalid UTF-8 sequence". The part before
// "_" is not examined.
Result<std::string> decode_exception_var_name(std::string_view name);

// One exception request handed to the list edits.
struct ExceptionChange {
  std::string resource;            // canonical form
  std::vector<std::string> items;  // in the order given
  std::string var_name;            // exception_var_name of the resource
  uint8_t res_type = 0;
  uint8_t item_kind = 0;
};

// Creates the PathPackage variable with the items as given, or merges them
// into the existing one: old values in order, then new ones, each once.
// VariableNotFound when the variable has another kind; ValueAreadyExists when
// nothing would be new. On error the module is unchanged.
Status add_exception_items(const ExceptionChange& change, Module& module);

// Drops every value equal to one of the change's items; order kept.
void remove_listed_values(std::vector<std::string>& values, const ExceptionChange& change);

// Drops every variable named var_name, whatever its kind; order kept.
void remove_variable_by_name(std::vector<Variable>& variables, const ExceptionChange& change);

// One protected resource and its allowed items, as a getter hands them out.
struct ExceptionEntry {
  std::string resource;
  std::vector<std::string> items;
};

// The exceptions of the module at the dotted path, in variable order; a
// variable whose name does not decode is passed over. General "no exception
// data" when none is left.
Result<std::vector<ExceptionEntry>> list_exception_entries(std::string_view module_path, const Policy& policy);

// The resource named by an exception variable, for a rule text: InvalidParam
// "exception convert rule" when the name does not split into two parts at
// "_", else the decoding error under "failed to decode var name".
Result<std::string> exception_rule_resource(std::string_view name);

}  // namespace zelvo
