#include "chain/already_known.hpp"

#include <gtest/gtest.h>

namespace zolva {
namespace {

// The words nodes use for a transaction they hold already, in any case; and refusals that look
// close but mean the transaction was not taken.
TEST(AlreadyKnown, TellsTheNodesWordForAHeldTransactionFromOtherRefusals) {
  const std::pair<const char*, bool> cases[] = {
      {"already known", true},
      {"Already Known", true},
      {"ALREADY KNOWN", true},
      {"transaction already known", true},
      {"known transaction: 0x2c5a2a57f4b0b5b1c4a3f5f2b9e7d0c1a8f6e4d2b0c9a7e5f3d1b9a7c5e3f1d0", true},
      {"Known transaction", true},
      {"AlreadyKnown", true},
      {"alreadyknown", true},
      {"nonce too low", false},
      {"replacement transaction underpriced", false},
      {"insufficient funds for gas * price + value", false},
      {"unknown transaction", false},
      {"transaction type not supported", false},
      {"known", false},
      {"already", false},
      {"", false},
  };
  for (const auto& [message, held] : cases) {
    EXPECT_EQ(says_already_known(message), held) << message;
  }
}

}  // namespace
}  // namespace zolva
