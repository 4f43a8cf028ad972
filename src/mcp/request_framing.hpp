// How a request's message body is framed (RFC 9112 section 6), and the refusal for a head whose
// framing cannot be trusted. A request that is refused here is answered and its connection is
// closed: whatever follows its head cannot be told apart from a next request.
#pragma once

#include <boost/beast/http/fields.hpp>
#include <boost/system/error_code.hpp>

#include <optional>
#include <string_view>

#include "mcp/host_check.hpp"

namespace zolva {

// The Transfer-Encoding values of one head, joined by ",": the final coding must be chunked,
// chunked may come only once, and no other coding is understood.
[[nodiscard]] std::optional<HttpRefusal> check_transfer_codings(std::string_view codings);

// A head that was read: its length fields and its Host header.
[[nodiscard]] std::optional<HttpRefusal> check_request_framing(const boost::beast::http::fields& fields);

// A head that the parser refused with `error`, given the fields read before it stopped. Nothing
// when the error is the connection's (it ended, or a wait was cancelled): then no answer is sent.
[[nodiscard]] std::optional<HttpRefusal> refusal_for_unreadable_head(
    const boost::system::error_code& error, const boost::beast::http::fields& fields_so_far);

// Reads `bytes` as the start of a request, as the server reads a head, and gives the refusal
// the server would answer: for a head the parser refuses or whose framing fails the checks
// above. Nothing when the head is acceptable or not complete yet.
[[nodiscard]] std::optional<HttpRefusal> check_request_head(std::string_view bytes);

}  // namespace zolva
