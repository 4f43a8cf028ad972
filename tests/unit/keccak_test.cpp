#include "eth/keccak.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zolva {
namespace {

TEST(Keccak256, KnownDigestsOfTheEthereumVariant) {
  struct Case {
    std::string input;
    std::string digest;
  };
  const std::vector<Case> cases{
      // SHA3-256 of "" would be a7ffc6f8...: this must be the pre-standard padding.
      {"", "c5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470"},
      {"abc", "4e03657aea45a94fc7d47ba826c8d667c0d1e6e33a64a036ec44f58fa12d6c45"},
      // Longer than one 136-byte block.
      {std::string(200, 'a'), "96ea54061def936c4be90b518992fdc6f12f535068a256229aca54267b4d084d"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_hex(keccak256(c.input)), c.digest) << "input length " << c.input.size();
  }
}

TEST(Keccak256, ByteAndTextFormsAgree) {
  const std::vector<std::uint8_t> bytes{'a', 'b', 'c'};
  EXPECT_EQ(keccak256(bytes), keccak256(std::string_view("abc")));
  // A text holding a zero byte is hashed in full, not up to the zero.
  const std::string with_zero("a\0b", 3);
  EXPECT_NE(keccak256(with_zero), keccak256(std::string_view("a")));
}

}  // namespace
}  // namespace zolva
