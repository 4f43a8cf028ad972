// Argument and answer helpers shared by the tool handlers. Pure functions of their arguments
// and the read-only server; each failure is the finished error text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "clob/outcome.hpp"
#include "common/hex.hpp"
#include "common/result.hpp"
#include "json/json.hpp"

namespace zolva {
struct McpServer;
}

namespace zolva::tools {

// One step of the price grid, in USDC.
inline constexpr double price_tick_usdc = 0.0025;
// Orders that are not to rest on the book (fak, fok, and close_position's sells) lapse this long
// after they are placed.
inline constexpr std::uint64_t immediate_order_lifetime_secs = 60;

// Absent: up. Trimmed and lower-cased: up/yes, down/no; else "unknown outcome {}: use up or down".
[[nodiscard]] Result<Outcome> parse_outcome(const std::optional<std::string>& text);
// Trimmed, then 32 hex bytes; else "{} is not a market address (0x + 64 hex characters)" with
// the argument as received.
[[nodiscard]] Result<Bytes32> parse_market_id(std::string_view text);
// A wallet argument: an address (any letter case) in EIP-55 form, or the configured wallet for
// absent, blank or "me".
[[nodiscard]] Result<std::string> resolve_wallet_address(const McpServer& server,
                                                         const std::optional<std::string>& text);
[[nodiscard]] std::string no_wallet_message(const McpServer& server);
[[nodiscard]] std::string read_only_message();
// 1..399 steps of 0.0025; else "price {} must be between 0.0025 and 0.9975 in steps of 0.0025".
[[nodiscard]] Result<std::uint64_t> price_to_ticks(double price);
// Limit rule: absent gives the default, 0 gives 1, above the maximum gives the maximum.
[[nodiscard]] std::uint32_t clamp_limit(std::optional<std::uint32_t> limit, std::uint32_t fallback,
                                        std::uint32_t maximum);
// Every text that a tool call yields, answer or error, is at most this long: 32 MiB. The call
// adapter holds every outcome to it; answer_json keeps a JSON answer from being written past it.
inline constexpr std::size_t max_answer_size = std::size_t{32} << 20;
// "the answer is larger than 32 MiB"
[[nodiscard]] std::string answer_too_large_message();
// A tool's answer as text: the indented JSON of `value` (to_pretty_json), or the error
// answer_too_large_message() when that text would be longer than max_answer_size. The length is
// counted before anything is written, so an answer too large costs no memory for its text.
[[nodiscard]] Result<std::string> answer_json(const Json& value);
// A failure that stopped a tool part-way, followed by what took effect before it, so that the
// user knows: "{failure}; {what_was_done}:\n{done, indented}", or the failure alone when nothing
// was done. When the whole would be longer than max_answer_size, the indented part is replaced by
// "the answer is larger than 32 MiB" after ": ".
[[nodiscard]] std::string failure_after(std::string failure, std::string_view what_was_done, const Json& done);

}  // namespace zolva::tools
