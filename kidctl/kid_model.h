// The child-control extension of the scene model: the variable kinds pvid,
// netcard and kid, whose values hold the records of kid_types.h.
#pragma once

#include <vector>

#include "kidctl/kid_types.h"
#include "policy/model/model.h"
#include "policy/model/variable_kinds.h"

namespace zelvo::kidctl {

// The base kinds plus pvid, netcard and kid, with their indices 0 to 9:
// the kind set of every child-control document read or written.
const VariableKindSet& kid_variable_kinds();

// Variable values of the three kinds.
VariableTypes kid_value(Kid kid);
VariableTypes pvid_value(std::vector<Pvid> list);
VariableTypes netcard_value(std::vector<Netcard> list);

// The record a variable holds; nullptr when it is of another kind.
Kid* kid_of(Variable& var);
const Kid* kid_of(const Variable& var);
const std::vector<Pvid>* pvids_of(const Variable& var);
const std::vector<Netcard>* netcards_of(const Variable& var);

}  // namespace zelvo::kidctl
