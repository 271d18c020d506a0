// Reading one document once for several change cycles of one call.
//
// Some calls change a document in several cycles, each locking, loading and
// perhaps saving it on its own (taking a program out of two lists, then
// putting it into a third). A cycle whose edit failed saved nothing, so the
// next one usually reads the very bytes it read. While a DocumentReuse is
// open on a thread, the loads of that thread keep the bytes they read, such
// a cycle hands its untouched document back, and a later load whose bytes
// are equal takes that document instead of parsing them again: it is what
// that parse gives, down to the order its module maps iterate in, since
// both were built by reading the same bytes.
// Every load still reads the file under its lock: only the parse of
// identical bytes is saved.
//
// A saved document is not handed on: its module maps were built by reading
// the text before the edit, and they iterate (so the next save writes the
// modules, and the policy text its sections) in an order that follows how
// they were built, not the text just written. Making it what a read of that
// text gives was measured: keeping the document across the save made the
// export benchmark's multiple add slower, not faster (the heap grew and
// shrank around it at every save).
//
// Open it only around cycles whose edits change nothing when they fail.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "policy/model/model.h"
#include "policy/model/variable_kinds.h"
#include "policy/scene/store.h"

namespace zelvo {

class DocumentReuse {
 public:
  DocumentReuse();
  ~DocumentReuse();
  DocumentReuse(const DocumentReuse&) = delete;
  DocumentReuse& operator=(const DocumentReuse&) = delete;

  // The document handed back for `path` and `kinds` when `bytes` equal the
  // bytes it was read from (it is then no longer held); nullopt otherwise,
  // and always when no DocumentReuse is open on this thread.
  static std::optional<Policy> take(const std::string& path, const VariableKindSet& kinds, std::string_view bytes);
  // Keeps `bytes`, just read from `path`, in place of anything held, and
  // returns their view (they stay where they are while kept); without an
  // open DocumentReuse, returns them to the caller's own keeping unchanged.
  static std::string_view remember(const std::string& path, const VariableKindSet& kinds, LoadedBytes& bytes);
  // Hands back the document last read from `path` and `kinds`, untouched by
  // a failed edit. Ignored when no DocumentReuse is open or its bytes are not
  // the last ones remembered.
  static void hand_back(const std::string& path, const VariableKindSet& kinds, Policy&& policy);

 private:
  DocumentReuse* outer_;
  std::string path_;
  const VariableKindSet* kinds_ = nullptr;
  std::optional<LoadedBytes> bytes_;
  std::optional<Policy> policy_;
};

}  // namespace zelvo
