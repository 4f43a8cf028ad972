// EIP-712 hashing and signing of the exchange's typed structures, checked against vectors that
// ethers computed independently (tests/data/eip712_vectors.json, made by
// tests/peers/make_eip712_vectors.mjs) and against the EIP-712 standard's own Mail example.
#include <gtest/gtest.h>

#include <charconv>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "clob/exchange_typed_data.hpp"
#include "common/build_settings.hpp"
#include "common/hex.hpp"
#include "eth/keccak.hpp"
#include "eth/wallet.hpp"

namespace zolva {
namespace {

using nlohmann::json;

constexpr const char* kTestKey = "0x4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";

// The ASSERT_ macros return without a value and cannot be used in a function that returns one,
// hence EXPECT_ here. The optionals are dereferenced either way, so key_hex must be a valid
// private key.
Signer signer_for(std::string_view key_hex) {
  std::optional<WalletKey> key = WalletKey::from_hex(key_hex);
  EXPECT_TRUE(key.has_value());
  std::optional<Signer> signer = Signer::from_key(std::move(*key));
  EXPECT_TRUE(signer.has_value());
  return std::move(*signer);
}

// Malformed text records a failure and yields zero bytes, so the remaining vectors are still
// checked.
Bytes32 b32(std::string_view text) {
  std::optional<Bytes32> bytes = parse_bytes32(text);
  EXPECT_TRUE(bytes.has_value()) << text;
  return bytes.value_or(Bytes32{});
}

Address addr(std::string_view text) {
  std::optional<Address> bytes = parse_address_bytes(text);
  EXPECT_TRUE(bytes.has_value()) << text;
  return bytes.value_or(Address{});
}

// Reads an integer that the JSON holds as a decimal string. The whole string must be consumed and
// must fit T: "256" read as std::uint8_t is out of range and fails the test instead of wrapping to
// 0.
template <class T>
T number(const json& text) {
  const std::string s = text.get<std::string>();
  T value{};
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  EXPECT_TRUE(ec == std::errc() && end == s.data() + s.size()) << s;
  return value;
}

json load_vectors() {
  std::ifstream in(std::string(ZOLVA_TEST_DATA_DIR) + "/eip712_vectors.json");
  EXPECT_TRUE(in.good());
  std::stringstream text;
  text << in.rdbuf();
  return json::parse(text.str());
}

// The chain id is kept in the domain as a 32-byte word, so it is parsed as a 64-bit integer and
// widened by uint_word.
Eip712Domain domain_of(const json& d) {
  return Eip712Domain{d["name"], d["version"], uint_word(number<std::uint64_t>(d["chainId"])),
                      addr(d["verifyingContract"].get<std::string>())};
}

// The struct hash of one vector, built from its fields through the program's own structures.
Bytes32 struct_hash_of(const json& c) {
  const std::string kind = c["kind"];
  const json& f = c["fields"];
  // Short readers for the fields object: a for addresses, w for 32-byte words, u for 64-bit
  // integers. They hold f by reference and are used only inside this call.
  auto a = [&](const char* key) { return addr(f[key].get<std::string>()); };
  auto w = [&](const char* key) { return b32(f[key].get<std::string>()); };
  auto u = [&](const char* key) { return number<std::uint64_t>(f[key]); };
  if (kind == "ws_auth") {
    WebSocketAuthV1 s;
    s.protocol_version = number<std::uint16_t>(f["protocolVersion"]);
    s.account = a("account");
    s.signer = a("signer");
    s.challenge = w("challenge");
    s.issued_at = u("issuedAt");
    s.challenge_expiration = u("challengeExpiration");
    s.session_expiration = u("sessionExpiration");
    return struct_hash(s);
  }
  if (kind == "http_get") {
    HttpGetRequestV1 s;
    s.protocol_version = number<std::uint16_t>(f["protocolVersion"]);
    s.account = a("account");
    s.signer = a("signer");
    s.target_hash = w("targetHash");
    s.nonce = u("nonce");
    s.expiration = u("expiration");
    return struct_hash(s);
  }
  if (kind == "order") {
    SettlementOrderV1 s;
    s.protocol_version = number<std::uint16_t>(f["protocolVersion"]);
    s.maker = a("maker");
    s.signer = a("signer");
    s.taker = a("taker");
    s.outcome_id = w("outcomeId");
    s.market_id = w("marketId");
    // Side and time in force are single-byte fields, so they go through number directly rather
    // than u, and a value above 255 is reported.
    s.side = number<std::uint8_t>(f["side"]);
    s.time_in_force = number<std::uint8_t>(f["timeInForce"]);
    s.maker_amount = u("makerAmount");
    s.taker_amount = u("takerAmount");
    s.min_fill_amount = u("minFillAmount");
    s.expiration = u("expiration");
    s.nonce_epoch = u("nonceEpoch");
    s.salt = w("salt");
    return struct_hash(s);
  }
  // Whatever is not matched above must be a cancel batch. An unknown kind is reported here by name
  // before its fields are read as a cancel.
  EXPECT_EQ(kind, "cancel");
  CancelOrdersV1 s;
  s.protocol_version = number<std::uint16_t>(f["protocolVersion"]);
  s.account = a("account");
  s.signer = a("signer");
  s.order_ids_hash = w("orderIdsHash");
  s.nonce = u("nonce");
  s.expiration = u("expiration");
  return struct_hash(s);
}

TEST(Eip712Vectors, EveryStructureMatchesEthers) {
  const json vectors = load_vectors();
  // The stored signatures belong to one key, so key and address are settled first. With another
  // key each signature would differ, and the test stops here instead of reporting them all.
  ASSERT_EQ(vectors["key"], kTestKey);
  const Signer signer = signer_for(kTestKey);
  ASSERT_EQ(to_checksum_address(signer.address()), vectors["address"]);
  // Collects the kinds met in the file; the comparison after the loop fails if a structure has
  // lost its last vector or a new kind has appeared.
  std::set<std::string> kinds;
  for (const json& c : vectors["cases"]) {
    SCOPED_TRACE(c["label"].get<std::string>());
    kinds.insert(c["kind"].get<std::string>());
    const Eip712Domain domain = domain_of(c["domain"]);
    const Bytes32 separator = domain_separator(domain);
    const Bytes32 hash = struct_hash_of(c);
    // Separator, struct hash, digest and signature each build on the ones before, so the first
    // line to fail points to the faulty stage.
    EXPECT_EQ(to_0x_hex(separator), c["domainSeparator"]);
    EXPECT_EQ(to_0x_hex(hash), c["structHash"]);
    EXPECT_EQ(to_0x_hex(eip712_digest(separator, hash)), c["digest"]);
    // RFC 6979 makes the signature a function of key and digest: ethers must agree byte for byte.
    Result<std::string> signature = eip712_signature(signer, domain, hash);
    ASSERT_TRUE(signature.has_value()) << signature.error();
    EXPECT_EQ(*signature, c["signature"]);
    if (c["kind"] == "ws_auth") {
      // Only account and signer are set, the rest stays at its defaults. Both sides come from this
      // program: the check is that the two signing routes agree, not that they match the vector.
      WebSocketAuthV1 auth;
      auth.account = auth.signer = signer.address();
      // sign_ws_auth must sign the login structure itself, not a hash passed around it.
      EXPECT_EQ(sign_ws_auth(signer, domain, auth),
                eip712_signature(signer, domain, struct_hash(auth)));
    }
    // The structure above took targetHash ready-made from the vector. Where the vector also gives
    // the path, the hash is computed from it and must come out the same.
    if (c.contains("path")) {
      EXPECT_EQ(to_0x_hex(get_request_target_hash(c["path"].get<std::string>())),
                c["fields"]["targetHash"]);
    }
    // As with the path: the ids are hashed in the order listed, and the result must equal the
    // orderIdsHash that went into the structure.
    if (c.contains("orderIds")) {
      std::vector<Bytes32> ids;
      for (const json& id : c["orderIds"]) ids.push_back(b32(id.get<std::string>()));
      EXPECT_EQ(to_0x_hex(order_ids_hash(ids)), c["fields"]["orderIdsHash"]);
    }
  }
  EXPECT_EQ(kinds, (std::set<std::string>{"cancel", "http_get", "order", "ws_auth"}));
}

// The EIP-712 standard's example: Mail(Person from,Person to,string contents) with the nested
// Person(string name,address wallet), signed with the key keccak256("cow").
TEST(Eip712Standard, MailExampleDigestAndSignature) {
  // A struct hash covers the type hash and then one 32-byte word per member. A string is
  // represented by its keccak256 and an address is padded to a word, so a Person hashes 3 * 32 =
  // 96 bytes.
  auto person_hash = [](std::string_view name, std::string_view wallet) {
    std::vector<std::uint8_t> data;
    for (const Bytes32& word : {keccak256("Person(string name,address wallet)"), keccak256(name),
                                address_word(addr(wallet))}) {
      data.insert(data.end(), word.begin(), word.end());
    }
    return keccak256(data);
  };
  std::vector<std::uint8_t> mail;
  // The type text of Mail is followed by the definition of Person, which it refers to. Each nested
  // Person enters as its own struct hash, so the data is four words, 128 bytes.
  for (const Bytes32& word :
       {keccak256("Mail(Person from,Person to,string contents)Person(string name,address wallet)"),
        person_hash("Cow", "0xCD2a3d9F938E13CD947Ec05AbC7FE734Df8DD826"),
        person_hash("Bob", "0xbBbBBBBbbBBBbbbBbbBbbbbBBbBbbbbBbBbbBBbB"), keccak256("Hello, Bob!")}) {
    mail.insert(mail.end(), word.begin(), word.end());
  }
  const Bytes32 mail_hash = keccak256(mail);
  const Eip712Domain domain{"Ether Mail", "1", uint_word(1),
                            addr("0xCcCCccccCCCCcCCCCCCcCcCccCcCCCcCcccccccC")};

  EXPECT_EQ(to_0x_hex(domain_separator(domain)),
            "0xf2cee375fa42b42143804025fc449deafd50cc031ca257e0b194a650a912090f");
  EXPECT_EQ(to_0x_hex(mail_hash), "0xc52c0ee5d84264471806290a3f2c4cecfc5490626bf912d01f240d7a274b371e");
  EXPECT_EQ(to_0x_hex(eip712_digest(domain_separator(domain), mail_hash)),
            "0xbe609aee343fb3c4b28e1df9e632fca64fcfaede20f02e86244efddf30957bd2");

  // The address derived from this key is also the wallet of Cow, the sender in the message above.
  const Signer cow = signer_for(to_0x_hex(keccak256("cow")));
  EXPECT_EQ(to_checksum_address(cow.address()), "0xCD2a3d9F938E13CD947Ec05AbC7FE734Df8DD826");
  // The text is r, s and v in that order, 32 + 32 + 1 bytes, split over the literals in the same
  // way. The final 1c is v = 28.
  EXPECT_EQ(eip712_signature(cow, domain, mail_hash),
            "0x4355c47d63924e8a72e509b65029052eb6c299d53a04e167c5775fd466751c9d"
            "07299936d304c153f6443dfa05f40ff007d72911b6f72307f996231605b91562"
            "1c");
}

// Three domains are fixed, while the login domain takes its chain id and contract from the
// arguments, as the last case shows with chain 1 and a different contract.
TEST(Eip712Domains, FixedDomainsAndTheLoginDomain) {
  const Address other = addr("0xCcCCccccCCCCcCCCCCCcCcCccCcCCCcCcccccccC");
  struct Case {
    const char* what;
    Eip712Domain domain;
    const char* name;
    std::uint64_t chain_id;
    Address contract;
  };
  const Case cases[] = {
      {"signed request", http_request_domain(), "Exchange HTTP", 11155111, EXCHANGE_CONTRACT},
      {"order", order_domain(), "Exchange", 11155111, EXCHANGE_CONTRACT},
      {"cancel batch", cancel_domain(), "Exchange WebSocket", 11155111, EXCHANGE_CONTRACT},
      {"login, exchange chain", ws_auth_domain(11155111, EXCHANGE_CONTRACT), "Exchange WebSocket",
       11155111, EXCHANGE_CONTRACT},
      {"login, challenge naming another chain and contract", ws_auth_domain(1, other),
       "Exchange WebSocket", 1, other},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.domain.name, c.name);
    EXPECT_EQ(c.domain.version, "1");
    EXPECT_EQ(c.domain.chain_id, uint_word(c.chain_id));
    EXPECT_EQ(c.domain.verifying_contract, c.contract);
  }
  // The compile-time reading of the build setting agrees with the run-time hex decoder.
  EXPECT_EQ(parse_address_bytes(build::exchange_contract), EXCHANGE_CONTRACT);
  // The cancel batch shares the login's name but never the login's chain: separators differ.
  EXPECT_NE(domain_separator(cancel_domain()), domain_separator(ws_auth_domain(1, other)));
  // Given the exchange's own chain and contract, login and cancel share one domain separator. Only
  // the struct hash, which starts from the type, then keeps a login digest apart from a cancel
  // digest.
  EXPECT_EQ(domain_separator(cancel_domain()),
            domain_separator(ws_auth_domain(EXCHANGE_CHAIN_ID, EXCHANGE_CONTRACT)));
}

// Words are big-endian: a value of 1 sets byte 31 only, and an eight-byte integer leaves the first
// 24 bytes zero. A 20-byte address leaves the first 12 zero.
TEST(Eip712Words, SmallIntegersAndAddressesFillTheEndOfTheirWord) {
  Bytes32 protocol{};
  protocol[31] = 0x01;
  EXPECT_EQ(uint_word(EIP712_PROTOCOL_VERSION), protocol);
  Bytes32 sell{};
  sell[31] = 0x01;
  EXPECT_EQ(uint_word(std::uint8_t{1}), sell);
  EXPECT_EQ(to_0x_hex(uint_word(0x0102030405060708)),
            "0x0000000000000000000000000000000000000000000000000102030405060708");
  EXPECT_EQ(address_word(Address{}), Bytes32{});
  EXPECT_EQ(to_0x_hex(address_word(addr("0x2c7536E3605D9C16a7a3D7b1898e529396a65c23"))),
            "0x0000000000000000000000002c7536e3605d9c16a7a3d7b1898e529396a65c23");
}

// s must stay in the lower half of the curve order; compared as 32 big-endian bytes.
bool low_s(std::string_view signature) {
  constexpr std::string_view half_order =
      "7fffffffffffffffffffffffffffffff5d576e7357a4501ddfe92f46681b20a0";
  // Skips "0x" and the 64 digits of r, so s is the 64 digits from position 66. Comparing text
  // gives numeric order because both sides have equal length and use lower-case hex, where the
  // digits sort before the letters.
  return signature.substr(2 + 64, 64) <= half_order;
}

// Runs 48 signed requests through one key and checks the form of each signature, then changes
// single bytes in the other structures to see that their hashes react.
TEST(Eip712Signatures, DeterministicLowSAndSensitiveToEveryVariableField) {
  const Signer signer = signer_for(kTestKey);
  HttpGetRequestV1 request;
  request.account = request.signer = signer.address();
  request.target_hash = get_request_target_hash("/v1/orders");
  std::set<std::string> seen;
  std::set<char> last_digits;
  // Since signing is deterministic, these 48 signatures are the same on each run, so the check
  // below that both parities occur cannot pass one time and fail the next.
  for (std::uint64_t nonce = 1700000000000; nonce < 1700000000000 + 48; ++nonce) {
    request.nonce = nonce;
    // The expiration moves along with the nonce, so each round changes two fields of the request.
    request.expiration = nonce + SIGNED_REQUEST_TTL_MS;
    Result<std::string> text = eip712_signature(signer, http_request_domain(), struct_hash(request));
    ASSERT_TRUE(text.has_value());
    // Two characters of 0x plus 65 bytes at two digits each: 2 + 130 = 132. The substr in low_s
    // relies on this length, so it is asserted before low_s is called.
    ASSERT_EQ(text->size(), 132u);
    EXPECT_EQ(text->find_first_not_of("0123456789abcdef", 2), std::string::npos) << *text;
    EXPECT_TRUE(text->ends_with("1b") || text->ends_with("1c")) << *text;  // v = 27 or 28
    EXPECT_TRUE(low_s(*text)) << *text;
    // Signing the same request a second time must give the same text.
    EXPECT_EQ(eip712_signature(signer, http_request_domain(), struct_hash(request)), *text);
    seen.insert(*text);
    last_digits.insert(text->back());
  }
  EXPECT_EQ(seen.size(), 48u);              // every nonce signs differently
  EXPECT_EQ(last_digits, (std::set<char>{'b', 'c'}));  // both parities occur

  SettlementOrderV1 order;
  order.maker = order.signer = signer.address();
  const Bytes32 first = struct_hash(order);
  // One bit in the last byte of the salt is enough to show that the salt is hashed to its end; the
  // challenge below is changed in its first byte instead.
  order.salt[31] = 1;
  EXPECT_NE(struct_hash(order), first);

  WebSocketAuthV1 auth;
  const Bytes32 before = struct_hash(auth);
  auth.challenge[0] = 0x80;
  EXPECT_NE(struct_hash(auth), before);

  CancelOrdersV1 cancel;
  // The comma operator sets the nonce first and then hashes. nonce_one holds its own copy of the
  // hash, so the second assignment to the same object does not disturb it.
  const Bytes32 nonce_one = (cancel.nonce = 1, struct_hash(cancel));
  EXPECT_NE((cancel.nonce = 2, struct_hash(cancel)), nonce_one);
}

TEST(Eip712TargetHash, CoversThePathAndItsQueryByteForByte) {
  const std::string paths[] = {
      "/v1/orders/history",          "/v1/orders/history?",         "/v1/orders/history?limit=50",
      "/v1/orders/history?limit=51", "/v1/orders/history?limit=50&events=true",
  };
  // A set keeps equal hashes once, so its size matches the number of paths only if no two collide.
  // The path with a bare trailing "?" must therefore differ from the one without it: nothing is
  // normalised before hashing.
  std::set<Bytes32> hashes;
  for (const std::string& path : paths) hashes.insert(get_request_target_hash(path));
  EXPECT_EQ(hashes.size(), std::size(paths));
  // The hashed text is the method, a newline and then the path, so the method is covered as well.
  EXPECT_EQ(get_request_target_hash("/v1/orders"), keccak256(std::string_view("GET\n/v1/orders")));
}

TEST(Eip712OrderIds, HashIsOverTheIdsInMessageOrder) {
  Bytes32 a{}, b{};
  a[0] = 1;
  b[31] = 2;
  const Bytes32 ab[] = {a, b};
  const Bytes32 ba[] = {b, a};
  EXPECT_NE(order_ids_hash(ab), order_ids_hash(ba));
  // A repeated id is not dropped: the expected value is the hash of both copies back to back, 64
  // bytes, with no count or separator added.
  const Bytes32 aa[] = {a, a};
  std::vector<std::uint8_t> twice(a.begin(), a.end());
  twice.insert(twice.end(), a.begin(), a.end());
  EXPECT_EQ(order_ids_hash(aa), keccak256(twice));
}

}  // namespace
}  // namespace zolva
