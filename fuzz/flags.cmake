# Included by the top-level CMakeLists.txt when ZELVO_FUZZ is on, before any
# target: every library is built with the coverage instrumentation that
# libFuzzer needs, and with AddressSanitizer and UndefinedBehaviorSanitizer
# (any finding ends the run). Sets ZELVO_FUZZ_SUPPORTED.
include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_FLAGS "-fsanitize=fuzzer,address,undefined")
check_cxx_source_compiles([[
#include <cstddef>
#include <cstdint>
extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }
]] ZELVO_FUZZ_SUPPORTED)
unset(CMAKE_REQUIRED_FLAGS)

if(ZELVO_FUZZ_SUPPORTED)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
else()
  message(WARNING "ZELVO_FUZZ: ${CMAKE_CXX_COMPILER} cannot build libFuzzer targets (clang++ is needed); fuzz/ is left out")
endif()
