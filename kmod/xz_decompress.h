// Decompression of an xz file by the `xz` program, into memory.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "kmod/module_read_result.h"

namespace zelvo::kmod {

// Largest decompressed image accepted; a larger one is refused rather than
// held in memory.
inline constexpr size_t kMaxDecompressedImage = size_t{256} << 20;

// Longest run of `xz` allowed. It only stops an `xz` that waits without
// end, for example on a FIFO swapped in for the module file after its check:
// the largest accepted image, barely compressible, decompresses in about
// 15 s on a loaded machine, twenty times less.
inline constexpr std::chrono::milliseconds kXzDeadline = std::chrono::minutes(5);

// Runs `xz -dk <path> -c` (found on PATH) and returns what it writes to its
// standard output, read through a pipe: no file is created anywhere. The
// child is always waited for. `limit` is the largest accepted output; an
// `xz` still running after `deadline` is killed, and the file fails as one
// that does not decompress.
ModuleReadResult decompress_xz(const std::string& path, size_t limit = kMaxDecompressedImage,
                               std::chrono::milliseconds deadline = kXzDeadline);

}  // namespace zelvo::kmod
