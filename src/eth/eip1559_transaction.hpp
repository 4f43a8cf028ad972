// EIP-1559 (type 2) transactions: the unsigned part that is hashed and signed, and the raw
// signed transaction that goes to the node.
#pragma once

#include <cstdint>

#include "common/hex.hpp"
#include "common/result.hpp"
#include "eth/rlp.hpp"
#include "eth/uint256.hpp"
#include "eth/wallet.hpp"

namespace zolva {

struct Eip1559Transaction {
  std::uint64_t chain_id = 0;
  std::uint64_t nonce = 0;
  Uint256 max_priority_fee_per_gas = 0;
  Uint256 max_fee_per_gas = 0;
  Uint256 gas_limit = 0;
  Address to{};
  Uint256 value = 0;
  Bytes data;  // calldata; the access list is always empty
};

// 0x02 followed by the RLP list of the nine unsigned fields.
[[nodiscard]] Bytes encode_for_signing(const Eip1559Transaction& transaction);
// Keccak-256 of encode_for_signing: the digest that the wallet signs.
[[nodiscard]] Bytes32 signing_digest(const Eip1559Transaction& transaction);
// 0x02 followed by the RLP list of the nine fields, y parity, r and s. `signature` is
// r || s || v with v = 27 or 28.
[[nodiscard]] Bytes encode_signed(const Eip1559Transaction& transaction, const Signature& signature);
// Signs with the wallet and encodes; the error is the signer's.
[[nodiscard]] Result<Bytes> sign_transaction(const Eip1559Transaction& transaction, const Signer& signer);

}  // namespace zolva
