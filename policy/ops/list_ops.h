// Generic edits of string-list variables and of the root module's status.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "policy/scene/deliverable.h"
#include "policy/base/error.h"
#include "policy/model/list_tap.h"
#include "policy/model/model.h"
#include "policy/model/module_path.h"

namespace zelvo {

// Variable kinds as the list operations number them. Editors accept
// Username..Func, the getter Kmod..PathPackage.
enum class ListKind : uint8_t { Username = 0, Kmod = 1, Path = 2, Package = 3, Func = 4, PathPackage = 5 };

enum class ListOp : uint8_t { Add = 0, Remove = 1 };

std::optional<size_t> position_of_str(const std::vector<std::string>& list, std::string_view value);
bool contains_str(const std::vector<std::string>& list, std::string_view value);

// The edits on a loaded document; they set the module's section mark.
Status edit_str_list(Policy& p, const VariablePath& path, const std::string& value, ListKind kind, ListOp op);
Status multi_edit_str_list(Policy& p, const VariablePath& path, const std::vector<std::string>& values,
                           ListKind kind, ListOp op);
// Status 0 off, 1 and 3 on with "notice"; 2 and 4.. refused. Sets both marks.
Status apply_module_status(Policy& p, std::string_view root_module, uint32_t status);
// 0 off, 1 on, 2 on with "authorize".
int module_status_of(const Module& m);

// Loads, edits and saves under the document's lock. An add first refuses a
// value the policy text cannot carry (check_policy_text_value), whole for a
// multiple add, before anything is read.
Status update_str_list_variable(const Deliverable& d, const std::string& json_path, std::string_view var_path,
                                const std::string& value, ListKind kind, ListOp op, int32_t policy_sync);
Status multi_update_str_list_variable(const Deliverable& d, const std::string& json_path,
                                      std::string_view var_path, const std::vector<std::string>& values,
                                      ListKind kind, ListOp op, int32_t policy_sync);

Status set_module_status(const Deliverable& d, const std::string& json_path, uint32_t status,
                         int32_t policy_sync);
// 0 off, 1 on, 2 on with "authorize".
Result<int> get_module_status(const Deliverable& d, const std::string& json_path, bool skip_kernel_check);

// Where read_str_list left the values of a string-list variable for a getter.
enum class ListFound : uint8_t {
  // Nothing to hand out: the document cannot be read (logged), the kind is
  // not one a getter reads, the module or variable is missing, the list is
  // empty or holds a value with a NUL byte (logged).
  None,
  InSink,    // given to the sink as the document was read
  InValues,  // moved into `values` (the document gave them before the variable's name)
};
// The sink takes the values as the document is read, so that a getter
// copies each value once, into the memory it hands out.
ListFound read_str_list(const Deliverable& d, const std::string& json_path, std::string_view var_path, uint8_t kind,
                        ListSink& sink, std::vector<std::string>& values);

}  // namespace zelvo
