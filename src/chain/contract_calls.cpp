/*
 * Builds calldata for contract functions without sending anything. Each builder pairs a selector
 * with its arguments as 32-byte words and hands both to `make_call`, which joins them and attaches
 * the target address and the provider. The selectors are hashed from their signature text on first
 * use and then kept in function-local statics, apart from the redemption's, which is a constant.
 * The result owns its bytes and a share of the provider, so it does not depend on the builder's
 * arguments staying alive.
 */
#include "chain/contract_calls.hpp"

#include <initializer_list>
#include <string_view>

#include "eth/abi_words.hpp"
#include "eth/keccak.hpp"

namespace zolva {
namespace {

constexpr Selector redeem_outcome_selector{0xab, 0x50, 0x07, 0x0d};

// The text must be the canonical ABI signature, without spaces or parameter names, since any
// change gives another hash and so another function. For "approve(address,uint256)" the first four
// bytes are 09 5e a7 b3.
Selector selector_of(std::string_view signature) {
  const Bytes32 hash = keccak256(signature);
  return Selector{hash[0], hash[1], hash[2], hash[3]};
}

// Words are appended in list order, which must be the parameter order of the signature. The
// arguments here are all of static types, so no offset or length words are needed: two arguments
// give 4 + 2 * 32 = 68 bytes.
ContractCall make_call(ProviderHandle provider, const Address& to, const Selector& selector,
                       std::initializer_list<Bytes32> words) {
  ContractCall call{std::move(provider), to, {}};
  call.calldata.reserve(selector.size() + 32 * words.size());
  call.calldata.insert(call.calldata.end(), selector.begin(), selector.end());
  for (const Bytes32& word : words) call.calldata.insert(call.calldata.end(), word.begin(), word.end());
  return call;
}

}  // namespace

ContractCall markets_call(ProviderHandle provider, const Address& to, const Bytes32& market_id) {
  static const Selector selector = selector_of("markets(bytes32)");
  return make_call(std::move(provider), to, selector, {market_id});
}

ContractCall token_balance_of_call(ProviderHandle provider, const Address& to, const Address& owner,
                                   const Bytes32& token_id) {
  static const Selector selector = selector_of("balanceOf(address,uint256)");
  return make_call(std::move(provider), to, selector, {address_word(owner), token_id});
}

ContractCall redeem_outcome_call(ProviderHandle provider, const Address& to, const Bytes32& market_id,
                                 std::uint8_t outcome, const Uint256& amount) {
  // The one-byte outcome still takes a whole word, so this calldata is 4 + 3 * 32 = 100 bytes.
  return make_call(std::move(provider), to, redeem_outcome_selector,
                   {market_id, uint_word(outcome), uint256_word(amount)});
}

ContractCall is_approved_for_all_call(ProviderHandle provider, const Address& to, const Address& owner,
                                      const Address& operator_address) {
  static const Selector selector = selector_of("isApprovedForAll(address,address)");
  return make_call(std::move(provider), to, selector, {address_word(owner), address_word(operator_address)});
}

ContractCall set_approval_for_all_call(ProviderHandle provider, const Address& to, const Address& operator_address,
                                       bool approved) {
  static const Selector selector = selector_of("setApprovalForAll(address,bool)");
  return make_call(std::move(provider), to, selector, {address_word(operator_address), uint_word(approved ? 1 : 0)});
}

ContractCall approve_call(ProviderHandle provider, const Address& to, const Address& spender, const Uint256& amount) {
  static const Selector selector = selector_of("approve(address,uint256)");
  return make_call(std::move(provider), to, selector, {address_word(spender), uint256_word(amount)});
}

ContractCall allowance_call(ProviderHandle provider, const Address& to, const Address& owner, const Address& spender) {
  static const Selector selector = selector_of("allowance(address,address)");
  return make_call(std::move(provider), to, selector, {address_word(owner), address_word(spender)});
}

ContractCall usdc_balance_of_call(ProviderHandle provider, const Address& to, const Address& owner) {
  static const Selector selector = selector_of("balanceOf(address)");
  return make_call(std::move(provider), to, selector, {address_word(owner)});
}

}  // namespace zolva
