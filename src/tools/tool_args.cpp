/*
 * Turns tool arguments into typed values and finished JSON into answer text, keeping no state
 * between calls. The parsers return a Result whose error is already the message for the user, so a
 * handler passes it on unchanged. On the way out, JSON is written under a size bound, and a short
 * error replaces whatever would exceed it.
 */
#include "tools/tool_args.hpp"

#include <fmt/format.h>

#include <cmath>

#include "common/text.hpp"
#include "eth/wallet.hpp"
#include "json/json.hpp"
#include "mcp/mcp_server.hpp"

namespace zolva::tools {

namespace {

// 399 steps of 0.0025 make 0.9975, the last grid price below 1 USDC.
constexpr double max_ticks = 399.0;
// Absorbs the binary rounding of decimal prices while staying far below one step: 0.0026 rounds to
// 1 tick but lies 0.0001 away from it, so it is refused.
constexpr double tick_tolerance = 1e-9;

}  // namespace

Result<Outcome> parse_outcome(const std::optional<std::string>& text) {
  if (!text) {
    return Outcome::up;
  }
  const std::string word = ascii_lower(trim_white_space(*text));
  if (word == "up" || word == "yes") {
    return Outcome::up;
  }
  if (word == "down" || word == "no") {
    return Outcome::down;
  }
  // The message shows the trimmed, lower-cased word and not the argument as received.
  return fail(fmt::format("unknown outcome {}: use up or down", word));
}

Result<Bytes32> parse_market_id(std::string_view text) {
  if (auto id = parse_bytes32(trim_white_space(text))) {
    return *id;
  }
  return fail(fmt::format("{} is not a market address (0x + 64 hex characters)", text));
}

Result<std::string> resolve_wallet_address(const McpServer& server,
                                           const std::optional<std::string>& text) {
  if (text) {
    const std::string_view trimmed = trim_white_space(*text);
    // Only the exact lower-case word names the configured wallet; "Me" is an address attempt.
    if (!trimmed.empty() && trimmed != "me") {
      if (auto address = parse_address_bytes(trimmed)) {
        return to_checksum_address(*address);
      }
      return fail(fmt::format("{} is not a wallet address", trimmed));
    }
  }
  // Reached only when the argument is absent, blank or "me"; a malformed address has already
  // failed above and never falls back to the configured wallet.
  if (server.config.signer) {
    return server.config.signer->checksum_address();
  }
  return fail(no_wallet_message(server));
}

std::string no_wallet_message(const McpServer& server) {
  // A listening HTTP address marks the hosted server, whose users cannot set its environment, so
  // they get different advice.
  if (server.config.http_addr) {
    return "this hosted server has no wallet: pass a wallet address, or install the local server "
           "(npx -y @zolva/mcp) to use your own wallet";
  }
  return "no wallet configured: set ZOLVA_PRIVATE_KEY in the MCP server settings";
}

std::string read_only_message() {
  return "the server runs in read-only mode (ZOLVA_READ_ONLY)";
}

Result<std::uint64_t> price_to_ticks(double price) {
  // std::round takes halfway cases away from zero. A NaN fails every comparison below.
  const double ticks = std::round(price / price_tick_usdc);
  // The range test must precede the cast, since converting a NaN, negative or oversized double to
  // an unsigned integer is undefined. A price of 0.55 gives 220 ticks.
  if (ticks >= 1.0 && ticks <= max_ticks && std::fabs(price_tick_usdc * ticks - price) <= tick_tolerance) {
    return static_cast<std::uint64_t>(ticks);
  }
  return fail(fmt::format("price {} must be between 0.0025 and 0.9975 in steps of 0.0025",
                          plain_decimal_form(price)));
}

std::uint32_t clamp_limit(std::optional<std::uint32_t> limit, std::uint32_t fallback,
                          std::uint32_t maximum) {
  // The fallback is returned as it is, without being held to the maximum, so callers must pass one
  // that is within it.
  if (!limit) {
    return fallback;
  }
  if (*limit == 0) {
    return 1;
  }
  return *limit > maximum ? maximum : *limit;
}

std::string answer_too_large_message() {
  return fmt::format("the answer is larger than {} MiB", max_answer_size >> 20);
}

Result<std::string> answer_json(const Json& value) {
  std::string text;
  if (!append_pretty_json_within(text, value, max_answer_size)) return fail(answer_too_large_message());
  return text;
}

std::string failure_after(std::string failure, std::string_view what_was_done, const Json& done) {
  // done serves as the record of effects: an empty array or object means nothing happened, and the
  // failure stands alone.
  if (done.empty()) return failure;
  std::string text = fmt::format("{}; {}:\n", failure, what_was_done);
  if (append_pretty_json_within(text, done, max_answer_size)) return text;
  // The text is built afresh here, so no half-written JSON reaches the user.
  return fmt::format("{}; {}: {}", failure, what_was_done, answer_too_large_message());
}

}  // namespace zolva::tools
