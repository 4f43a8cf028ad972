// The contracts of the deployment and the encoding of every call made to them: a 4-byte
// selector followed by one 32-byte word per argument.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "chain/json_rpc_provider.hpp"
#include "common/hex.hpp"
#include "eth/contract_addresses.hpp"
#include "eth/rlp.hpp"
#include "eth/uint256.hpp"

namespace zolva {

using Selector = std::array<std::uint8_t, 4>;

// A call of a contract function with value 0; the provider fills in everything else.
struct ContractCall {
  std::shared_ptr<const JsonRpcProvider> provider;
  Address to{};
  Bytes calldata;
};

using ProviderHandle = std::shared_ptr<const JsonRpcProvider>;

// "markets(bytes32)"
[[nodiscard]] ContractCall markets_call(ProviderHandle provider, const Address& to, const Bytes32& market_id);
// ERC-1155 "balanceOf(address,uint256)"
[[nodiscard]] ContractCall token_balance_of_call(ProviderHandle provider, const Address& to, const Address& owner,
                                                 const Bytes32& token_id);
// The redemption: selector 0xab50070d with (bytes32 market id, uint8 outcome, uint256 amount).
[[nodiscard]] ContractCall redeem_outcome_call(ProviderHandle provider, const Address& to, const Bytes32& market_id,
                                               std::uint8_t outcome, const Uint256& amount);
// ERC-1155 "isApprovedForAll(address,address)"
[[nodiscard]] ContractCall is_approved_for_all_call(ProviderHandle provider, const Address& to, const Address& owner,
                                                    const Address& operator_address);
// ERC-1155 "setApprovalForAll(address,bool)"
[[nodiscard]] ContractCall set_approval_for_all_call(ProviderHandle provider, const Address& to,
                                                     const Address& operator_address, bool approved);
// ERC-20 "approve(address,uint256)"
[[nodiscard]] ContractCall approve_call(ProviderHandle provider, const Address& to, const Address& spender,
                                        const Uint256& amount);
// ERC-20 "allowance(address,address)"
[[nodiscard]] ContractCall allowance_call(ProviderHandle provider, const Address& to, const Address& owner,
                                          const Address& spender);
// ERC-20 "balanceOf(address)"
[[nodiscard]] ContractCall usdc_balance_of_call(ProviderHandle provider, const Address& to, const Address& owner);

}  // namespace zolva
