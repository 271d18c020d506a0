// Decompression of an xz file by the `xz` program, into memory.
#pragma once

#include <cstddef>
#include <string>

#include "kmod/module_read_result.h"

namespace zelvo::kmod {

// Largest decompressed image accepted; a larger one is refused rather than
// held in memory.
inline constexpr size_t kMaxDecompressedImage = size_t{256} << 20;

// Runs `xz -dk <path> -c` (found on PATH) and returns what it writes to its
// standard output, read through a pipe: no file is created anywhere. The
// child is always waited for. `limit` is the largest accepted output.
ModuleReadResult decompress_xz(const std::string& path, size_t limit = kMaxDecompressedImage);

}  // namespace zelvo::kmod
