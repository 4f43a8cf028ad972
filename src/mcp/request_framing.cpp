/*
 * Decides whether a request head may be accepted, by its Host, Content-Length and
 * Transfer-Encoding fields, and which status refuses it. check_request_head runs the parser over
 * raw bytes, then sends a parser error to refusal_for_unreadable_head and a complete head to
 * check_request_framing. An empty optional means that there is no refusal, which covers an
 * acceptable head, an incomplete one and a connection error alike.
 */
#include "mcp/request_framing.hpp"

#include <boost/beast/http/error.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/http/parser.hpp>

#include <algorithm>
#include <string>

#include "common/text.hpp"
#include "mcp/http_server_limits.hpp"

namespace zolva {
namespace {

namespace http = boost::beast::http;

HttpRefusal bad_request(std::string_view detail) {
  return HttpRefusal{400, "Bad Request: " + std::string(detail)};
}

constexpr std::string_view both_lengths = "both Content-Length and Transfer-Encoding";
constexpr std::string_view invalid_content_length = "invalid Content-Length";
constexpr std::string_view invalid_transfer_encoding = "invalid Transfer-Encoding";

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  // The text holds a non-blank byte here, so the second search succeeds. For " gzip" plus a tab,
  // first is 1 and the last is 4, which gives a length of 4.
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Beast's iequals reads one byte past both texts when they differ only in case, so the
// comparison is our own.
bool is_chunked(std::string_view coding) { return ascii_iequals(coding, "chunked"); }

// Repeated fields form one list, so a chunked in each of two Transfer-Encoding fields is seen as a
// repeat, just as in a single field.
std::string joined_values(const http::fields& fields, http::field name) {
  std::string joined;
  const auto [first, last] = fields.equal_range(name);
  for (auto field = first; field != last; ++field) {
    if (!joined.empty()) joined += ',';
    joined.append(field->value().data(), field->value().size());
  }
  return joined;
}

}  // namespace

std::optional<HttpRefusal> check_transfer_codings(std::string_view codings) {
  std::string_view last;
  bool chunked_before_last = false;
  bool unknown_before_last = false;
  bool any = false;
  // A missing comma is clamped to the end of the text, so start then becomes size + 1 and ends the
  // loop. An empty text still gets one pass and leaves any false.
  for (std::size_t start = 0; start <= codings.size();) {
    const std::size_t comma = std::min(codings.find(',', start), codings.size());
    const std::string_view coding = trimmed(codings.substr(start, comma - start));
    start = comma + 1;
    if (coding.empty()) continue;  // empty list elements do not count
    // A coding is classified only once another one follows it, so the final coding never sets
    // either flag.
    if (any) (is_chunked(last) ? chunked_before_last : unknown_before_last) = true;
    last = coding;
    any = true;
  }
  if (!any) return bad_request(invalid_transfer_encoding);
  // The order of the checks picks the status. "chunked, gzip" gets 400 for its ending, "chunked,
  // chunked" gets 400 for the repeat, and "gzip, chunked" is well formed but gets 501.
  if (!is_chunked(last)) return bad_request("Transfer-Encoding must end with chunked");
  if (chunked_before_last) return bad_request(invalid_transfer_encoding);
  if (unknown_before_last) return HttpRefusal{501, "Not Implemented: unsupported transfer coding"};
  return std::nullopt;
}

std::optional<HttpRefusal> check_request_framing(const http::fields& fields) {
  if (fields.count(http::field::host) > 1) return bad_request("more than one Host header");
  // Without Transfer-Encoding there is nothing left to compare; a malformed Content-Length is an
  // error of the parser, handled in refusal_for_unreadable_head.
  if (fields.find(http::field::transfer_encoding) == fields.end()) return std::nullopt;
  if (fields.find(http::field::content_length) != fields.end()) return bad_request(both_lengths);
  return check_transfer_codings(joined_values(fields, http::field::transfer_encoding));
}

std::optional<HttpRefusal> refusal_for_unreadable_head(const boost::system::error_code& error,
                                                       const http::fields& fields_so_far) {
  // Error values have a meaning only within their category, so the cast below is valid only for
  // Beast's HTTP errors. Errors of other categories, such as a cancelled wait, get no answer.
  if (error.category() != http::make_error_code(http::error::bad_method).category()) return std::nullopt;
  const bool has_length = fields_so_far.find(http::field::content_length) != fields_so_far.end();
  const bool has_codings = fields_so_far.find(http::field::transfer_encoding) != fields_so_far.end();
  switch (static_cast<http::error>(error.value())) {
    case http::error::end_of_stream:
    case http::error::partial_message:
    case http::error::need_more:
    case http::error::need_buffer:
    case http::error::stale_parser:
    case http::error::short_read:
      return std::nullopt;
    case http::error::header_limit:
      return HttpRefusal{431, "Request Header Fields Too Large"};
    case http::error::bad_content_length:
      // The parser may stop at the second of two conflicting fields, whichever that is. Looking
      // for the other one among the fields already read gives the same message in both orders.
      return bad_request(has_codings ? both_lengths : invalid_content_length);
    case http::error::multiple_content_length:
      return bad_request(invalid_content_length);
    case http::error::bad_transfer_encoding:
      return bad_request(has_length ? both_lengths : invalid_transfer_encoding);
    default:
      return HttpRefusal{400, "Bad Request"};
  }
}

std::optional<HttpRefusal> check_request_head(std::string_view bytes) {
  http::request_parser<http::empty_body> parser;
  parser.header_limit(max_request_head);
  boost::system::error_code error;
  // The parser may take the head in several steps, so the consumed bytes are dropped before each
  // new pass. A pass that consumes nothing ends the loop, which could not progress otherwise.
  while (!parser.is_header_done()) {
    const std::size_t used = parser.put(boost::asio::const_buffer(bytes.data(), bytes.size()), error);
    if (error == http::error::need_more) return std::nullopt;
    if (error) return refusal_for_unreadable_head(error, parser.get());
    if (used == 0) return std::nullopt;
    bytes.remove_prefix(used);
  }
  return check_request_framing(parser.get());
}

}  // namespace zolva
