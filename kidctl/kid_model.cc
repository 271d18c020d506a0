/*
 * Wraps the three child-control records as extension values of scene variables and gets them back
 * out. Each kind is one RecordValue instantiation: it holds its record and the writer that
 * serializes it, and clone, equals and write_value all work on that record. kid_value, pvid_value
 * and netcard_value build a VariableTypes that carries the kind tag and a heap-held value. The
 * *_of accessors check that tag and the dynamic type before handing out a pointer into the
 * variable's own record.
 */
#include "kidctl/kid_model.h"

#include <memory>
#include <utility>

#include "kidctl/kid_json.h"

namespace zelvo::kidctl {
namespace {

// The value of a pvid, netcard or kid variable: one record (or list) and how
// it writes itself.
template <class T, void (*Write)(JsonWriter&, int, const T&)>
class RecordValue final : public ExtensionValue {
 public:
  explicit RecordValue(T v) : value(std::move(v)) {}
  std::unique_ptr<ExtensionValue> clone() const override { return std::make_unique<RecordValue>(value); }
  bool equals(const ExtensionValue& other) const override {
    // The cast is to this exact instantiation, so a KidValue never equals a PvidValue; same-type
    // values compare through the records' defaulted operator==.
    const auto* o = dynamic_cast<const RecordValue*>(&other);
    return o && o->value == value;
  }
  void write_value(JsonWriter& out, int level) const override { Write(out, level, value); }

  T value;
};

using KidValue = RecordValue<Kid, write_kid>;
using PvidValue = RecordValue<std::vector<Pvid>, write_pvids>;
using NetcardValue = RecordValue<std::vector<Netcard>, write_netcards>;

// The parameter type is taken from V::value, so each wrapper accepts only its own record type; the
// kind tag and the wrapper must be chosen to match.
template <class V>
VariableTypes make_value(VarKind kind, decltype(V::value) v) {
  VariableTypes t;
  t.kind = kind;
  t.ext = std::make_unique<V>(std::move(v));
  return t;
}

template <class V>
V* value_of(const Variable& var, VarKind kind) {
  // Both the tag and a non-null ext are required; if the tag matches but ext holds another wrapper
  // type, the dynamic_cast still yields nullptr.
  if (var.value.kind != kind || !var.value.ext) return nullptr;
  return dynamic_cast<V*>(var.value.ext.get());
}

}  // namespace

VariableTypes kid_value(Kid kid) { return make_value<KidValue>(VarKind::Kid, std::move(kid)); }

VariableTypes pvid_value(std::vector<Pvid> list) { return make_value<PvidValue>(VarKind::Pvid, std::move(list)); }

VariableTypes netcard_value(std::vector<Netcard> list) {
  return make_value<NetcardValue>(VarKind::Netcard, std::move(list));
}

// The pointer refers into the variable itself, so it stays valid only while that variable's value
// is not replaced.
Kid* kid_of(Variable& var) {
  KidValue* v = value_of<KidValue>(var, VarKind::Kid);
  return v ? &v->value : nullptr;
}

const Kid* kid_of(const Variable& var) {
  const KidValue* v = value_of<KidValue>(var, VarKind::Kid);
  return v ? &v->value : nullptr;
}

const std::vector<Pvid>* pvids_of(const Variable& var) {
  const PvidValue* v = value_of<PvidValue>(var, VarKind::Pvid);
  return v ? &v->value : nullptr;
}

const std::vector<Netcard>* netcards_of(const Variable& var) {
  const NetcardValue* v = value_of<NetcardValue>(var, VarKind::Netcard);
  return v ? &v->value : nullptr;
}

}  // namespace zelvo::kidctl
