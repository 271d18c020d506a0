// Reading one document once for several change cycles of one call.
//
// Some calls change a document in several cycles, each locking, loading and
// perhaps saving it on its own (taking a program out of two lists, then
// putting it into a third). The next cycle usually reads the very bytes the
// previous one read (its edit failed, so it saved nothing) or wrote. While a
// DocumentReuse is open on a thread, the loads and saves of that thread keep
// the bytes they read or wrote, the cycle hands its document back (untouched
// after a failed edit; after a save, made the document its written text
// reads into, which writes the very bytes that read would: make_read_back,
// checked byte for byte against a fresh read by the scene_json fuzz target),
// and a later load whose bytes are equal takes that document instead of
// parsing them again.
// Every load still reads the file under its lock: only the parse of
// identical bytes is saved.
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
  // Keeps the text just written to `path` as the document's bytes, in place
  // of anything held.
  static void remember_written(const std::string& path, const VariableKindSet& kinds, std::string json);
  // Hands back the document whose text was the last written to `path`, made
  // what that text reads into (make_read_back). Ignored unless that text is
  // the last one kept.
  static void hand_back_written(const std::string& path, const VariableKindSet& kinds, Policy&& policy);

 private:
  DocumentReuse* outer_;
  std::string path_;
  const VariableKindSet* kinds_ = nullptr;
  std::optional<LoadedBytes> bytes_;
  std::optional<Policy> policy_;
  bool written_ = false;  // bytes_ are the text last written, not read
};

}  // namespace zelvo
