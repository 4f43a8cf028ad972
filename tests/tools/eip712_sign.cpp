// Test helper: signs one of the exchange's typed structures the way the server does and prints
// the signature text, so that peers can check it independently.
//
// Reads one JSON object on standard input:
//   {"kind": "ws_auth" | "http_get" | "order" | "cancel",
//    "key": "0x..." (a test key),
//    "domain": {"chainId": ..., "verifyingContract": "0x..."}   (ws_auth only: the challenge's),
//    "fields": {...}}
// fields by kind (integers as JSON numbers or decimal texts, bytes as hex texts):
//   ws_auth:  challenge, issuedAt, challengeExpiration, sessionExpiration
//   http_get: path (with its query), nonce; signed as the signed GET signs it
//   order:    outcomeId, marketId, side, timeInForce, makerAmount, takerAmount, expiration, salt
//   cancel:   orderIds (list), nonce, expiration
// Account, signer and maker are the key's address; the order's taker, minFillAmount and
// nonceEpoch are zero; the other domains are the server's fixed ones. Prints the signature text
// and a line feed; on a bad request prints a reason on standard error and exits with status 1.
#include <charconv>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "clob/exchange_typed_data.hpp"
#include "clob/signed_requests.hpp"
#include "common/hex.hpp"
#include "common/result.hpp"
#include "eth/wallet.hpp"

namespace {

using nlohmann::json;
using namespace zolva;

Result<const json*> member(const json& object, const char* key) {
  if (!object.is_object() || !object.contains(key)) return fail(std::string("missing ") + key);
  return &object[key];
}

Result<std::uint64_t> u64(const json& object, const char* key) {
  Result<const json*> value = member(object, key);
  if (!value) return fail(value.error());
  if ((*value)->is_number_unsigned()) return (*value)->get<std::uint64_t>();
  if ((*value)->is_string()) {
    const std::string& digits = (*value)->get_ref<const std::string&>();
    std::uint64_t number = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (ec == std::errc() && end == digits.data() + digits.size()) return number;
  }
  return fail(std::string("bad integer ") + key);
}

Result<std::string> text(const json& object, const char* key) {
  Result<const json*> value = member(object, key);
  if (!value) return fail(value.error());
  if (!(*value)->is_string()) return fail(std::string("not a text: ") + key);
  return (*value)->get<std::string>();
}

Result<Bytes32> word_of(const json& value, const char* what) {
  std::optional<Bytes32> bytes;
  if (value.is_string()) bytes = parse_bytes32(value.get<std::string>());
  if (!bytes) return fail(std::string("bad bytes32 ") + what);
  return *bytes;
}

Result<Bytes32> word(const json& object, const char* key) {
  Result<const json*> value = member(object, key);
  if (!value) return fail(value.error());
  return word_of(**value, key);
}

// Unwraps a Result inside a function that returns Result<std::string>.
#define TRY(target, expression)                                      \
  auto target##_result = (expression);                               \
  if (!target##_result) return fail(std::move(target##_result.error())); \
  auto target = std::move(*target##_result)

Result<std::string> sign_ws_auth_request(const json& request, const json& f, const Signer& signer) {
  TRY(d, member(request, "domain"));
  TRY(contract_text, text(*d, "verifyingContract"));
  std::optional<Address> contract = parse_address_bytes(contract_text);
  if (!contract) return fail("bad verifyingContract");
  TRY(chain_id, u64(*d, "chainId"));
  WebSocketAuthV1 auth;
  auth.account = auth.signer = signer.address();
  TRY(challenge, word(f, "challenge"));
  TRY(issued_at, u64(f, "issuedAt"));
  TRY(challenge_expiration, u64(f, "challengeExpiration"));
  TRY(session_expiration, u64(f, "sessionExpiration"));
  auth.challenge = challenge;
  auth.issued_at = issued_at;
  auth.challenge_expiration = challenge_expiration;
  auth.session_expiration = session_expiration;
  return sign_ws_auth(signer, ws_auth_domain(chain_id, *contract), auth);
}

Result<std::string> sign_http_get_request(const json& f, const Signer& signer) {
  TRY(path, text(f, "path"));
  TRY(nonce, u64(f, "nonce"));
  TRY(headers, signed_get_headers(signer, path, nonce));
  for (const auto& [name, value] : headers) {
    if (name == "X-Exchange-Signature") return value;
  }
  return fail("no signature header");
}

Result<std::string> sign_order_request(const json& f, const Signer& signer) {
  SettlementOrderV1 order;
  order.maker = order.signer = signer.address();
  TRY(outcome_id, word(f, "outcomeId"));
  TRY(market_id, word(f, "marketId"));
  TRY(side, u64(f, "side"));
  TRY(time_in_force, u64(f, "timeInForce"));
  TRY(maker_amount, u64(f, "makerAmount"));
  TRY(taker_amount, u64(f, "takerAmount"));
  TRY(expiration, u64(f, "expiration"));
  TRY(salt, word(f, "salt"));
  if (side > 255 || time_in_force > 255) return fail("side or timeInForce above 255");
  order.outcome_id = outcome_id;
  order.market_id = market_id;
  order.side = static_cast<std::uint8_t>(side);
  order.time_in_force = static_cast<std::uint8_t>(time_in_force);
  order.maker_amount = maker_amount;
  order.taker_amount = taker_amount;
  order.expiration = expiration;
  order.salt = salt;
  return eip712_signature(signer, order_domain(), struct_hash(order));
}

Result<std::string> sign_cancel_request(const json& f, const Signer& signer) {
  TRY(list, member(f, "orderIds"));
  if (!list->is_array()) return fail("orderIds is not a list");
  std::vector<Bytes32> ids;
  for (const json& item : *list) {
    TRY(id, word_of(item, "orderIds"));
    ids.push_back(id);
  }
  TRY(nonce, u64(f, "nonce"));
  TRY(expiration, u64(f, "expiration"));
  CancelOrdersV1 cancel;
  cancel.account = cancel.signer = signer.address();
  cancel.order_ids_hash = order_ids_hash(ids);
  cancel.nonce = nonce;
  cancel.expiration = expiration;
  return eip712_signature(signer, cancel_domain(), struct_hash(cancel));
}

Result<std::string> sign_request(const json& request) {
  TRY(key_text, text(request, "key"));
  std::optional<WalletKey> key = WalletKey::from_hex(key_text);
  if (!key) return fail("bad key");
  std::optional<Signer> signer = Signer::from_key(std::move(*key));
  if (!signer) return fail("no signer");
  TRY(kind, text(request, "kind"));
  TRY(fields, member(request, "fields"));
  if (kind == "ws_auth") return sign_ws_auth_request(request, *fields, *signer);
  if (kind == "http_get") return sign_http_get_request(*fields, *signer);
  if (kind == "order") return sign_order_request(*fields, *signer);
  if (kind == "cancel") return sign_cancel_request(*fields, *signer);
  return fail("unknown kind " + kind);
}

}  // namespace

int main() {
  const std::string input{std::istreambuf_iterator<char>(std::cin), {}};
  // The JSON library reports malformed input by throwing; nothing else here throws.
  json request;
  try {
    request = json::parse(input);
  } catch (const json::exception& e) {
    std::cerr << "eip712_sign: " << e.what() << '\n';
    return 1;
  }
  Result<std::string> signature = sign_request(request);
  if (!signature) {
    std::cerr << "eip712_sign: " << signature.error() << '\n';
    return 1;
  }
  std::cout << *signature << '\n';
  return 0;
}
