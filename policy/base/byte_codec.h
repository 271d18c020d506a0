// Compact little-endian byte form shared by the load result and the change
// lists: fixed-width integers, texts as a u64 byte count and the bytes.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "policy/base/error.h"
#include "policy/base/utf8.h"

namespace zelvo::codec {

// Appends each value to one growing string in call order; take() moves the encoded bytes out, so a
// Reader must read the fields back in the same order.
class Writer {
 public:
  void u8(uint8_t v) { out_.push_back(static_cast<char>(v)); }
  void u32(uint32_t v) { put(v, 4); }
  void i32(int32_t v) { put(static_cast<uint32_t>(v), 4); }
  void u64(uint64_t v) { put(v, 8); }
  // No UTF-8 check here: the length is written as a u64, then the raw bytes, so "ab" becomes eight
  // length bytes 02 00 00 00 00 00 00 00 followed by 61 62.
  void bytes(std::string_view b) {
    u64(b.size());
    out_.append(b);
  }
  // Texts are UTF-8 by contract; refusing anything else here keeps the
  // encoder from producing bytes its own decoder rejects.
  Status text(std::string_view t) {
    if (auto fault = find_utf8_fault(t)) return Error::encoding("string is not valid utf8: " + utf8_fault_message(*fault));
    bytes(t);
    return {};
  }
  void reserve(size_t n) { out_.reserve(n); }
  std::string take() { return std::move(out_); }

 private:
  // Emits the low `width` bytes, least significant first: u32(0x01020304) gives 04 03 02 01, and
  // i32(-1) gives ff ff ff ff.
  void put(uint64_t v, int width) {
    char le[8];
    for (int i = 0; i < width; ++i) le[i] = static_cast<char>((v >> (8 * i)) & 0xff);
    out_.append(le, static_cast<size_t>(width));
  }
  std::string out_;
};

// Consumes its input from the front; the viewed bytes must outlive the reader and every view that
// bytes_view hands out.
class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}

  Result<uint8_t> u8() {
    if (in_.size() < 1) return eof();
    uint8_t v = static_cast<uint8_t>(in_[0]);
    in_.remove_prefix(1);
    return v;
  }
  Result<uint32_t> u32() {
    auto v = get(4);
    if (!v) return std::move(v).error();
    return static_cast<uint32_t>(*v);
  }
  Result<int32_t> i32() {
    auto v = get(4);
    if (!v) return std::move(v).error();
    // Reinterprets the four bytes as two's complement: ff ff ff ff reads as 0xffffffff, then -1.
    return static_cast<int32_t>(static_cast<uint32_t>(*v));
  }
  Result<uint64_t> u64() { return get(8); }
  Result<bool> boolean() {
    auto b = u8();
    if (!b) return std::move(b).error();
    // Only 0 and 1 are accepted; a byte such as 2 is an encoding error, and the byte stays
    // consumed.
    if (*b > 1) return Error::encoding(fmt::format("invalid u8 while decoding bool, expected 0 or 1, found {}", *b));
    return *b == 1;
  }
  // The bytes where they lie in the input, not copied.
  Result<std::string_view> bytes_view() {
    auto n = u64();
    if (!n) return std::move(n).error();
    // A length beyond what remains is end of input, so no read runs past the data; the eight
    // length bytes stay consumed even then.
    if (*n > in_.size()) return eof();
    std::string_view out = in_.substr(0, static_cast<size_t>(*n));
    in_.remove_prefix(static_cast<size_t>(*n));
    return out;
  }
  Result<std::string> bytes() {
    auto b = bytes_view();
    if (!b) return std::move(b).error();
    return std::string(*b);
  }
  Result<std::string> text() {
    auto b = bytes_view();
    if (!b) return std::move(b).error();
    if (auto fault = find_utf8_fault(*b)) return Error::encoding("string is not valid utf8: " + utf8_fault_message(*fault));
    return std::string(*b);
  }

  static Error eof() { return Error::encoding("io error: unexpected end of file"); }

 private:
  // Fails before consuming anything when fewer than `width` bytes remain.
  Result<uint64_t> get(int width) {
    if (in_.size() < static_cast<size_t>(width)) return eof();
    uint64_t v = 0;
    for (int i = 0; i < width; ++i) v |= static_cast<uint64_t>(static_cast<uint8_t>(in_[i])) << (8 * i);
    in_.remove_prefix(static_cast<size_t>(width));
    return v;
  }
  std::string_view in_;
};

}  // namespace zelvo::codec
