// The WebSocket messages the program writes, byte for byte, and the reading of the messages it
// relies on: the login challenge, the URL rewrite and close frames; the bounds on an order's events.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clob/auth_challenge.hpp"
#include "clob/cancel_message.hpp"
#include "clob/exchange_session.hpp"
#include "clob/order_events.hpp"
#include "clob/order_message.hpp"

namespace zolva {
namespace {

// The submit and cancel messages must carry this text with its mixed case unchanged, while the
// order that gets signed takes the 20 bytes parsed from it.
constexpr const char* wallet = "0x2c7536E3605D9C16a7a3D7b1898e529396a65c23";

Bytes32 filled(std::uint8_t byte) {
  Bytes32 bytes{};
  bytes.fill(byte);
  return bytes;
}

// Text that does not parse is recorded as a non-fatal failure and gives a null value, so the
// calling test goes on instead of reading an absent result.
Json parsed(std::string_view text) {
  Result<Json> value = parse_json(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? *value : Json();
}

// Amounts are in millionths. Ten shares are 10 * 1'000'000 = 10'000'000 token units, and at 40
// ticks of 2500 units each they cost 10 * 40 * 2500 = 1'000'000, which is one USDC. The maker
// amount is what the order gives and the taker amount what it gets, so changing the side swaps the
// two.
TEST(OrderAmounts, BuyGivesUsdcForTokensAndSellTheReverse) {
  OrderRequest order;
  order.shares = 10;
  order.price_ticks = 40;
  order.side = Side::buy;
  EXPECT_EQ(order_amounts(order).maker, 1'000'000u);
  EXPECT_EQ(order_amounts(order).taker, 10'000'000u);
  order.side = Side::sell;
  EXPECT_EQ(order_amounts(order).maker, 10'000'000u);
  EXPECT_EQ(order_amounts(order).taker, 1'000'000u);
}

// The limit is the largest share count whose token amount fits 64 bits: 2^64 - 1 divided by
// 1'000'000, rounded down. One share more would need 18'446'744'073'710'000'000 units and
// overflow. The price side stays smaller even at 399 ticks, since a share then costs 399 * 2500 =
// 997'500 units, less than the 1'000'000 of its tokens.
TEST(OrderAmounts, LargestOrderStillFitsAtTheTopOfTheGrid) {
  OrderRequest order;
  order.shares = MAX_ORDER_SHARES;
  order.price_ticks = 399;
  order.side = Side::sell;
  EXPECT_EQ(MAX_ORDER_SHARES, 18'446'744'073'709u);
  EXPECT_EQ(order_amounts(order).maker, 18'446'744'073'709'000'000u);
  EXPECT_EQ(order_amounts(order).taker, 18'446'744'073'709u * 399u * 2500u);
}

TEST(SubmitOrderMessage, KeysInByteOrderAtEveryLevel) {
  OrderRequest order;
  order.market_id = filled(0xab);
  order.shares = 10;
  order.price_ticks = 40;
  order.expiration = 1700000060;
  order.outcome = Outcome::down;
  order.time_in_force = TimeInForce::fak;
  order.side = Side::sell;
  const Address wallet_bytes = *parse_address_bytes(wallet);
  // The salt is passed in rather than drawn, which makes the whole message predictable. In the
  // signed struct the side and time in force are numbers (sell is 1, fak is 2) and an open taker
  // is the zero address.
  const SettlementOrderV1 signed_order = settlement_order(order, wallet_bytes, filled(0x01));
  EXPECT_EQ(signed_order.taker, Address{});
  EXPECT_EQ(signed_order.outcome_id, outcome_id(order.market_id, Outcome::down));
  EXPECT_EQ(signed_order.side, 1);
  EXPECT_EQ(signed_order.time_in_force, 2);

  // The same order reads differently as JSON: side and time in force become words and the zero
  // taker becomes null. The signature is passed through as given, so a placeholder does here.
  // Since this is a sell of ten shares at 40 ticks, makerAmount is 10000000 and takerAmount
  // 1000000.
  const std::string text = to_compact_json(submit_order_message(signed_order, wallet, "order-5-2", "0xsig"));
  // The text is compared as a whole, so a key out of byte order, an added blank or a number
  // written as a string fails the test. Order holds inside the nested objects too: outcomeId,
  // salt, side, signer, taker.
  const std::string expected =
      std::string(R"({"order":{"clOrdId":1,"expiration":1700000060,"marketId":"0x)") + to_hex(filled(0xab)) +
      R"(","minFillAmount":0,"protocolVersion":1,"settlementOrder":{"maker":{"kind":"evm","value":")" + wallet +
      R"("},"makerAmount":10000000,"nonceEpoch":0,"outcomeId":")" + to_0x_hex(signed_order.outcome_id) +
      R"(","salt":"0x)" + to_hex(filled(0x01)) +
      R"(","side":"sell","signer":{"kind":"evm","value":")" + wallet +
      R"("},"taker":null,"takerAmount":1000000},"signature":"0xsig","timeInForce":"fak"},"requestId":"order-5-2","type":"submit_order"})";
  EXPECT_EQ(text, expected);
}

TEST(CancelMessage, KeysInByteOrderAndIdsAlwaysAnArray) {
  // A single id is the case where a bare string could be written in place of a one-element array.
  const std::vector<Bytes32> ids{filled(0x0f)};
  const std::string text =
      to_compact_json(cancel_message(ids, wallet, 1, 1700000020000, "cancel-1700000000000-2", "0xsig"));
  EXPECT_EQ(text, std::string(R"({"account":")") + wallet +
                      R"(","expiration":1700000020000,"nonce":1,"orderIds":[")" + to_0x_hex(filled(0x0f)) +
                      R"("],"requestId":"cancel-1700000000000-2","signature":"0xsig","signer":")" + wallet +
                      R"(","type":"cancel"})");
}

// Hex is read with an upper-case prefix and digits in one field and with no prefix in the other.
// The session expiration is 2^64 - 1, the largest value an unsigned 64-bit field holds; a detour
// through a double would round it and fail the last check.
TEST(AuthChallenge, ReadsEveryFieldOfAGoodChallenge) {
  const Json message = parsed(R"({"type":"auth_challenge","challenge":"0X)" + std::string(64, 'F') +
                              R"(","chainId":11155111,"verifyingContract":")" + std::string(40, 'c') +
                              R"(","issuedAt":1,"challengeExpiration":2,"sessionExpiration":18446744073709551615})");
  Result<AuthChallenge> challenge = parse_auth_challenge(message);
  ASSERT_TRUE(challenge.has_value()) << challenge.error();
  EXPECT_EQ(challenge->challenge, filled(0xff));
  EXPECT_EQ(challenge->chain_id, 11155111u);
  Address contract{};
  contract.fill(0xcc);
  EXPECT_EQ(challenge->verifying_contract, contract);
  EXPECT_EQ(challenge->issued_at, 1u);
  EXPECT_EQ(challenge->challenge_expiration, 2u);
  EXPECT_EQ(challenge->session_expiration, 18446744073709551615u);
}

TEST(AuthChallenge, FirstUnusableFieldIsNamed) {
  const std::string good_challenge = "\"" + std::string(64, 'a') + "\"";
  const std::string good_contract = "\"0x" + std::string(40, 'b') + "\"";
  // Fields replaced in an otherwise good challenge, and the text that follows.
  struct Case {
    std::string key;
    std::string value;  // JSON text; empty: the key is left out
    std::string error;
  };
  // The challenge needs exactly 64 hex digits after an optional prefix, so 62, 63 and 66 digits, a
  // stray g and a bare number are refused. Numbers must be written as unsigned integers:
  // 11155111.0 and 1e3 are refused although their values are whole, and 18446744073709551616 is
  // 2^64, one past the range.
  const std::vector<Case> cases = {
      {"challenge", "", "auth challenge without challenge"},
      {"challenge", "\"" + std::string(62, 'a') + "\"", "auth challenge without challenge"},
      {"challenge", "\"" + std::string(66, 'a') + "\"", "auth challenge without challenge"},
      {"challenge", "\"0x" + std::string(63, 'a') + "\"", "auth challenge without challenge"},
      {"challenge", "\"" + std::string(63, 'a') + "g\"", "auth challenge without challenge"},
      {"challenge", "42", "auth challenge without challenge"},
      {"chainId", "\"11155111\"", "auth challenge without chainId"},
      {"chainId", "11155111.0", "auth challenge without chainId"},
      {"chainId", "1e3", "auth challenge without chainId"},
      {"chainId", "-1", "auth challenge without chainId"},
      {"chainId", "18446744073709551616", "auth challenge without chainId"},
      {"verifyingContract", "\"0x" + std::string(38, 'b') + "\"", "auth challenge without verifyingContract"},
      {"issuedAt", "null", "auth challenge without issuedAt"},
      {"challengeExpiration", "", "auth challenge without challengeExpiration"},
      {"sessionExpiration", "true", "auth challenge without sessionExpiration"},
  };
  // The message starts out good for each case and one field is then spoiled, so the error can only
  // come from that field.
  for (const Case& c : cases) {
    Json message = parsed(R"({"type":"auth_challenge","chainId":1,"issuedAt":1,"challengeExpiration":2,)"
                          R"("sessionExpiration":3,"challenge":)" + good_challenge +
                          R"(,"verifyingContract":)" + good_contract + "}");
    // An absent key and a value of the wrong kind must give the same error text.
    if (c.value.empty()) {
      message.erase(c.key);
    } else {
      message[c.key] = parsed(c.value);
    }
    Result<AuthChallenge> challenge = parse_auth_challenge(message);
    ASSERT_FALSE(challenge.has_value()) << c.key << "=" << c.value;
    EXPECT_EQ(challenge.error(), c.error) << c.key << "=" << c.value;
  }
  // A value that is not an object lacks all the fields, and the error names the challenge, the
  // first one looked for.
  EXPECT_EQ(parse_auth_challenge(parsed("[1]")).error(), "auth challenge without challenge");
}

TEST(WsUrl, RewritesTheFirstSchemeOccurrenceOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {"http://127.0.0.1:8080", "ws://127.0.0.1:8080/v1/ws"},
      {"https://clob.example.org", "wss://clob.example.org/v1/ws"},
      {"HTTPS://clob.example.org", "HTTPS://clob.example.org/v1/ws"},
      {"https://a/?next=http://b", "wss://a/?next=ws://b/v1/ws"},
      {"https://a/https://b", "wss://a/https://b/v1/ws"},
      {"ftp://a", "ftp://a/v1/ws"},
  };
  for (const auto& [base, expected] : cases) EXPECT_EQ(ws_url(base), expected) << base;
}

// Codes 1000, 1008 and 1011 are written by name, while 4000 is written as its number.
TEST(CloseFrameText, NamesTheCodeAndEscapesTheReason) {
  EXPECT_EQ(close_frame_text(1000, "bye"), R"(CloseFrame { code: Normal, reason: "bye" })");
  EXPECT_EQ(close_frame_text(1008, ""), R"(CloseFrame { code: Policy, reason: "" })");
  EXPECT_EQ(close_frame_text(4000, "x"), R"(CloseFrame { code: 4000, reason: "x" })");
  // The length 13 is given because the reason contains a zero byte, at which a plain C string
  // would end. Bytes with no short escape are written as \x and two hex digits, one byte at a
  // time, so the two UTF-8 bytes of é come out as \xc3\xa9.
  EXPECT_EQ(close_frame_text(1011, std::string("a\"b\\c\t\r\n\0\x01\x7f\xc3\xa9", 13)),
            R"(CloseFrame { code: Error, reason: "a\"b\\c\t\r\n\0\x01\x7f\xc3\xa9" })");
}

// An event of the order with `padding` bytes of text in it.
Json padded_event(std::size_t padding) {
  // The letter x needs no escape in JSON, so each byte of padding makes the written event exactly
  // one byte longer.
  return Json{{"orderId", "0x01"}, {"type", "placed"}, {"padding", std::string(padding, 'x')}};
}

// What the events take in the answer {"events": [...]}: its text without the parts that stand
// there whatever the events, each event counted with its separator (comma, line break, indent).
std::size_t events_text_size(const Json& events) {
  // Written out, each event is followed by a comma and a line break, except the last, which has no
  // comma. Adding 1 counts that comma too, so the sizes of single events add up to the size of the
  // list. An empty list returns 0 because the frame subtracted here, with its line break inside
  // the brackets, only fits a list with events.
  const std::size_t text = to_pretty_json(Json{{"events", events}}).size();
  const std::size_t frame = std::string_view("{\n  \"events\": [\n  ]\n}").size();
  return events.empty() ? 0 : text - frame + 1;
}

TEST(OrderEvents, KeepsEventsWithinBothBoundsAndSaysWhenMoreCame) {
  // This is the cost of an event without padding. Taking it from the bound leaves the padding with
  // which one event uses the text bound to the last byte.
  const std::size_t one_event = events_text_size(Json::array({padded_event(0)}));
  const std::size_t fills_all = MAX_ORDER_EVENT_TEXT - one_event;  // padding of one event filling the text bound
  const std::string by_count = "more than 256 events came; the rest were not gathered";
  const std::string by_size = "more than 1 MiB of events came; the rest were not gathered";
  struct Case {
    const char* what;
    std::vector<std::size_t> paddings;
    std::size_t kept;
    std::string reason;  // of the first refused event; empty when all were kept
  };
  // Three events of 300 KiB take a little over 921'600 bytes and fit into 1 MiB (1'048'576), but a
  // fourth would bring them to about 1'228'800. The count bound is reached at 256 events, long
  // before 256 such small texts come near the size bound.
  const std::vector<Case> cases = {
      {"256 small events", std::vector<std::size_t>(256, 10), 256, ""},
      {"the 257th small event", std::vector<std::size_t>(300, 10), 256, by_count},
      {"one event exactly filling the text bound", {fills_all}, 1, ""},
      {"one byte more", {fills_all + 1}, 0, by_size},
      {"three of 300 KiB, then a fourth", {300 << 10, 300 << 10, 300 << 10, 300 << 10, 1}, 3, by_size},
      {"a full bound leaves no room for the smallest event", {fills_all, 0}, 1, by_size},
  };
  for (const Case& c : cases) {
    OrderEvents events;
    std::string reason;
    for (const std::size_t padding : c.paddings) {
      // An empty result means the event was kept; otherwise it holds the reason and the event was
      // not added. The loop ends at the first refusal, so later paddings of a case are not
      // offered.
      std::optional<std::string> stop = events.add(padded_event(padding));
      if (stop) {
        reason = *stop;
        break;
      }
    }
    // The list is moved out of the gatherer, so this comes after the last add.
    const Json kept = std::move(events).take();
    EXPECT_EQ(kept.size(), c.kept) << c.what;
    EXPECT_EQ(reason, c.reason) << c.what;
    EXPECT_LE(events_text_size(kept), MAX_ORDER_EVENT_TEXT) << c.what;
  }
}

// The bound applies to the indented text. With two spaces a level, one array nested 200 deep takes
// nearly 400 lines and some 80'000 bytes, so fourteen of the hundred already pass 1 MiB, though
// the compact text is far below it. A measure of the compact form would let this event in.
TEST(OrderEvents, DeeplyNestedEventsAreMeasuredAsWrittenNotAsReceived) {
  // 40 KiB of compact text that indentation would make about 100 times longer.
  const std::string nested = std::string(200, '[') + std::string(200, ']');
  std::string text = R"({"orderId":"0x01","type":"trade","v":[)" + nested;
  for (int i = 1; i < 100; ++i) text += "," + nested;
  text += "]}";
  OrderEvents events;
  EXPECT_EQ(events.add(parsed(text)), std::optional<std::string>("more than 1 MiB of events came; the rest were not gathered"));
}

}  // namespace
}  // namespace zolva
