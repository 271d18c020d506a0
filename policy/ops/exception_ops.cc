/*
 * Turns an exception request into an edit of one module's allow-list variable.
 * update_exception_list first makes item paths and the resource canonical and names the variable
 * after the resource, then passes edit_exceptions to change_scene to run on the document at
 * json_path. Add must also find the resource in the protection list that choose_list picks for its
 * type, through check_protected; Remove and Clear only touch the exception variable.
 */
#include "policy/ops/exception_ops.h"

#include <fmt/format.h>

#include "policy/ops/exceptions.h"
#include "policy/base/fs_util.h"
#include "policy/ops/list_ops.h"
#include "policy/scene/save_apply.h"
#include "policy/scene/text_value.h"

namespace zelvo {
namespace {

// The resource as its allow-list is named: an existing file or directory
// canonical; a missing directory with "/*" joined unless already there.
Result<std::string> exception_resource(uint32_t res_type, const std::string& resource) {
  if (path_exists(resource)) {
    if (res_type == 1 || res_type == 2) return normalize_path(resource);
    return resource;
  }
  if (res_type == 2 && file_name_of(resource) != "*") return join_path(resource, "*");
  return resource;
}

// Only the first variable of the name counts.
const Variable* first_variable(const Module& m, std::string_view name) {
  for (const Variable& v : m.variables)
    if (v.name == name) return &v;
  return nullptr;
}

Status check_protected(const Deliverable& d, const Module& m, const ExceptionChange& change,
                       ProtectionListChoice choose_list) {
  // The list must be the first variable of its name and of the chosen kind, and one of its strings
  // must equal the resource exactly, so the form produced by exception_resource is what has to be
  // stored there.
  auto list = choose_list(change.res_type);
  if (!list) return std::move(list).error();
  const Variable* v = first_variable(m, list->name);
  if (!v || v->value.kind != list->kind) return Error::scene(SceneError::variable_not_found(list->name));
  if (!contains_str(v->value.strings, change.resource)) {
    d.log().info(fmt::format("{} not in {}", change.resource, list->name));
    return Error::scene(SceneError::value_not_exists(list->name, change.resource));
  }
  return {};
}

Status edit_exceptions(const Deliverable& d, Module& m, const ExceptionChange& change, ExceptionOp op,
                       ProtectionListChoice choose_list) {
  switch (op) {
    case ExceptionOp::Clear: {
      // Existence is checked on the first variable of the name, whatever its kind, and then every
      // variable of that name is dropped.
      if (!first_variable(m, change.var_name)) return Error::scene(SceneError::variable_not_found(change.var_name));
      remove_variable_by_name(m.variables, change);
      return {};
    }
    case ExceptionOp::Remove: {
      Variable* v = const_cast<Variable*>(first_variable(m, change.var_name));
      // Removing the last item also drops the variable, so this path leaves no empty allow-list
      // behind.
      if (!v || v->value.kind != VarKind::PathPackage) {
        return Error::scene(SceneError::variable_not_found(change.var_name));
      }
      remove_listed_values(v->value.strings, change);
      if (v->value.strings.empty()) remove_variable_by_name(m.variables, change);
      return {};
    }
    case ExceptionOp::Add:
      if (Status s = check_protected(d, m, change, choose_list); !s) {
        return std::move(s).error().context("add p_resource in protect failed.");
      }
      return add_exception_items(change, m);
  }
  // An op outside the three enumerators changes nothing and counts as success.
  return {};
}

}  // namespace

Status update_exception_list(const Deliverable& d, const ExceptionRequest& req,
                             ProtectionListChoice choose_list) {
  ExceptionChange change;
  change.res_type = static_cast<uint8_t>(req.res_type);
  change.item_kind = req.item_kind;
  change.items.reserve(req.items.size());
  for (const std::string& item : req.items) {
    // Item kinds 1 and 2 are paths; one that fails to normalise stops the request before the
    // document is read.
    if (req.item_kind == 1 || req.item_kind == 2) {
      auto canonical = normalize_path(item);
      if (!canonical) return std::move(canonical).error();
      change.items.push_back(std::move(canonical).value());
    } else {
      change.items.push_back(item);
    }
  }
  auto resource = exception_resource(req.res_type, req.resource);
  if (!resource) return std::move(resource).error();
  change.resource = std::move(resource).value();
  const std::vector<std::string> module_keys = split_module_path(req.module_path);
  // Only the last dotted key names the variable: "a.filectl" with "/tmp/a" gives the same name as
  // "filectl" does.
  change.var_name = exception_var_name(module_keys.back(), change.resource);
  // The resource and the items end up between double quotes in the rule text.
  if (req.op == ExceptionOp::Add) {
    if (Status s = check_policy_text_value(change.resource); !s) return s;
    if (Status s = check_policy_text_values(change.items); !s) return s;
  }

  return change_scene(
      d, req.json_path, req.policy_sync,
      [&](Policy& p) -> Status {
        auto module = find_module(p, module_keys);
        if (!module) return std::move(module).error();
        if (Status s = edit_exceptions(d, **module, change, req.op, choose_list); !s) return s;
        (*module)->section_changed = true;
        return {};
      },
      {}, "laod json data failed");
}

}  // namespace zelvo
