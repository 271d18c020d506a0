// Taking string lists out of a document while it is read.
//
// A getter hands a list to its caller in memory of its own; reading the
// list into the model first and copying it out again costs an allocation,
// a copy and a free per value. A tap names a list by where read_str_list
// finds it (the module's keys, the variable's name and kind); the reader
// then gives that list's values to the tap's sink as it reads them, leaving
// the model's list empty, and says whether the list the document keeps went
// there. The document is read and checked exactly as without a tap.
#pragma once

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "policy/model/model.h"

namespace zelvo {

// Receives the values of one list in order. A module given again later in
// the document replaces the earlier one, so the reader may start the list
// over (begin() again).
class ListSink {
 public:
  virtual ~ListSink() = default;

  void begin() {
    count_ = 0;
    holds_nul_ = false;
    drop();
  }
  void add(std::string_view value) {
    ++count_;
    if (std::memchr(value.data(), '\0', value.size()) != nullptr) holds_nul_ = true;
    take(value);
  }
  size_t count() const { return count_; }
  bool holds_nul() const { return holds_nul_; }
  // The i-th value taken, while the sink still holds it.
  virtual std::string_view at(size_t i) const = 0;

 protected:
  virtual void take(std::string_view value) = 0;
  virtual void drop() = 0;

 private:
  size_t count_ = 0;
  bool holds_nul_ = false;
};

// A sink that keeps the values as strings.
class StringsSink : public ListSink {
 public:
  std::vector<std::string> values;
  std::string_view at(size_t i) const override { return values[i]; }

 protected:
  void take(std::string_view value) override { values.emplace_back(value); }
  void drop() override { values.clear(); }
};

struct ListTap {
  std::vector<std::string> modules;  // keys from the top level down
  std::string variable;
  VarKind kind;
  ListSink* sink;
  // Set by the reader: the first variable of the name in the module the
  // document keeps was of the kind, and its values went to the sink (the
  // model's list is then empty).
  bool taken = false;
  // The reader's own: the first variable of the name in the module being
  // read was met.
  bool met = false;
};

}  // namespace zelvo
