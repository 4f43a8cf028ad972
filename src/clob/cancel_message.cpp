/*
 * Lays out an already signed cancel batch as JSON; nothing is checked here, so ids, nonce and
 * expiration must be the very values the signature covers.
 */
#include "clob/cancel_message.hpp"

namespace zolva {

Json cancel_message(std::span<const Bytes32> order_ids, std::string_view wallet, std::uint64_t nonce,
                    std::uint64_t expiration, std::string request_id, std::string signature) {
  Json ids = Json::array();
  for (const Bytes32& id : order_ids) ids.push_back(to_0x_hex(id));
  Json message = Json::object();
  message["type"] = "cancel";
  message["requestId"] = std::move(request_id);
  message["orderIds"] = std::move(ids);
  message["account"] = wallet;
  // Same address as the account, as in the request that cancel_batch signs.
  message["signer"] = wallet;
  message["nonce"] = nonce;
  message["expiration"] = expiration;
  message["signature"] = std::move(signature);
  return message;
}

}  // namespace zolva
