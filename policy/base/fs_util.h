// File helpers: whole-file reads and crash-safe whole-file replacement.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "policy/base/error.h"

namespace zelvo {

// Reads the whole file; the error is the operating system's. For the
// kernel's pseudo-files (/proc, /sys), whose size fstat does not tell.
Result<std::string> read_file(const std::string& path);
// The same, appended to what `out` holds (left as it was on failure).
Status append_file(const std::string& path, std::string& out);

// Largest file read whole: documents in real use are a few MB.
inline constexpr uint64_t kMaxWholeFileBytes = uint64_t{256} << 20;

// Reads a whole regular file of at most max_bytes. It is opened without
// blocking and checked before anything is allocated, so a FIFO or a device
// fails at once ("not a regular file"; a directory as EISDIR) and a larger
// file fails naming the path and its size.
Result<std::string> read_regular_file(const std::string& path, uint64_t max_bytes = kMaxWholeFileBytes);
// The same, appended to what `out` holds (left as it was on failure).
Status append_regular_file(const std::string& path, std::string& out, uint64_t max_bytes = kMaxWholeFileBytes);

// The same checks without the read, for a file another program reads. A file
// that cannot be opened passes: the other program reports that itself.
Status check_regular_file(const std::string& path, uint64_t max_bytes = kMaxWholeFileBytes);

// Replaces the file's content atomically: a new file in the same directory,
// flushed, renamed over the target, directory flushed. A symbolic link is
// followed to its target, and the target's permission bits are kept. A failed
// or interrupted write leaves the previous content whole. A content larger
// than what the readers take (kMaxWholeFileBytes) is refused before anything
// is written: no reader could take it back.
Status write_file_atomic(const std::string& path, std::string_view data);
// The same with the content given as pieces written one after the other.
Status write_file_atomic(const std::string& path, std::span<const std::string_view> pieces);
// The same, replacing the file only if may_replace() still says so just
// before the rename; if not, the new file is removed and the error is ESTALE.
Status write_file_atomic(const std::string& path, std::span<const std::string_view> pieces,
                         const std::function<bool()>& may_replace, uint64_t max_bytes = kMaxWholeFileBytes);

// Removes the temporary files that write_file_atomic leaves beside the file
// the path resolves to when its process dies before the rename
// ("<name>.tmp.<ten lowercase letters or digits>"); other names are left
// alone, and so is a temporary whose writer is still alive (a writer keeps
// a lock on its temporary file until the rename). For a caller that holds
// the file's lock. Best effort: failures are ignored.
void remove_stale_temporaries(const std::string& path);

// Whether the path's metadata can be read (following links).
bool path_exists(const std::string& path);
bool is_directory(const std::string& path);

// The directory of a path as written: "." when it has no "/", "/" for a
// name at the root, else everything before the last "/".
std::string directory_of(std::string_view path);
// Joins a directory and a file name with one "/".
std::string join_path(std::string_view dir, std::string_view name);
// The last component of a path (trailing slashes ignored); empty for "/", "", "." and "..".
std::string_view file_name_of(std::string_view path);

// Canonical form of an existing path; a directory as "<dir>/*".
Result<std::string> normalize_path(std::string_view path);

}  // namespace zelvo
