#pragma once
// A symbol's place in byte order, told in most comparisons by one integer.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tickvane::core {

// The first eight bytes of a symbol, big-endian and zero-padded. Heads that
// differ order their symbols as the bytes do (zero padding sorts like the
// end of a shorter text); equal heads leave it to the whole texts.
inline std::uint64_t sym_head(std::string_view sym) {
  std::array<unsigned char, sizeof(std::uint64_t)> first{};
  std::memcpy(first.data(), sym.data(), std::min(sym.size(), first.size()));
  std::uint64_t head;
  std::memcpy(&head, first.data(), sizeof head);
  if constexpr (std::endian::native == std::endian::little) head = __builtin_bswap64(head);
  return head;
}

}  // namespace tickvane::core
