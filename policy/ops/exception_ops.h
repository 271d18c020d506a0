// Adding, removing and clearing the allow-list of one protected resource.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "policy/scene/deliverable.h"
#include "policy/base/error.h"
#include "policy/model/model.h"

namespace zelvo {

enum class ExceptionOp : uint8_t { Add = 0, Remove = 1, Clear = 2 };

// The protection list that a resource of the given type must be listed in
// before it can get exceptions.
struct ProtectionList {
  std::string name;
  VarKind kind;
};
using ProtectionListChoice = Result<ProtectionList> (*)(uint32_t res_type);

struct ExceptionRequest {
  uint32_t res_type = 0;
  std::string resource;
  uint8_t item_kind = 0;
  std::vector<std::string> items;
  std::string json_path;
  std::string module_path;  // dotted module keys, e.g. "filectl"
  ExceptionOp op = ExceptionOp::Add;
  int32_t policy_sync = 0;
};

// Makes items (kinds 1 and 2) and the resource canonical, names the
// exception variable after the resource, then loads, edits and saves the
// document. Nothing is loaded before the paths are made canonical.
Status update_exception_list(const Deliverable& d, const ExceptionRequest& req,
                             ProtectionListChoice choose_list);

}  // namespace zelvo
