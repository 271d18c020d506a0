// Reading the value of a variable: a tagged list, a kind of the kind set's
// own, or a bare text, integer or boolean.
#pragma once

#include "policy/json/json_reader.h"
#include "policy/model/list_tap.h"
#include "policy/model/list_tap.h"
#include "policy/model/model.h"
#include "policy/model/variable_kinds.h"

namespace zelvo {

// Reads the whole value at the cursor (syntax errors fail as anywhere else)
// into `out`; false when it fits no kind, the cursor then being just after
// the value. The elements of a tagged list go straight into the model; a
// generic value is captured only for a kind the set reads from one, and for
// a "value" met before its "type". A string list of the kind of `tap`, when
// given, goes to its sink instead (tap->taken then says it did).
bool read_variable_value(JsonCursor& c, const VariableKindSet& kinds, VariableTypes& out, ListTap* tap = nullptr);

}  // namespace zelvo
