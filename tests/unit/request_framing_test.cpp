/*
 * Checks which HTTP request heads are refused before a body is read, and with which status and
 * text. Most cases go through check_request_head as a table of header fields wrapped in a fixed
 * request line; incomplete heads and malformed request lines have tests of their own.
 * check_transfer_codings is also called directly, on buffers without slack. In each of these calls
 * an empty optional means accepted.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "mcp/http_server_limits.hpp"
#include "mcp/request_framing.hpp"

namespace zolva {
namespace {

const std::string both = "Bad Request: both Content-Length and Transfer-Encoding";
const std::string bad_length = "Bad Request: invalid Content-Length";
const std::string bad_codings = "Bad Request: invalid Transfer-Encoding";
const std::string not_final = "Bad Request: Transfer-Encoding must end with chunked";
const std::string unknown_coding = "Not Implemented: unsupported transfer coding";
const std::string two_hosts = "Bad Request: more than one Host header";

struct HeadCase {
  // Becomes part of the test's name through the generator at the end of the table, so it must be
  // unique and made of letters, digits and underscores only.
  std::string label;
  std::string fields;  // header lines after the request line, each ending in CRLF
  unsigned status;     // 0: accepted
  std::string body;
};

void PrintTo(const HeadCase& c, std::ostream* os) { *os << c.label; }

class RequestHeadTest : public testing::TestWithParam<HeadCase> {};

TEST_P(RequestHeadTest, AcceptsOrRefusesWithTheExactText) {
  const HeadCase& c = GetParam();
  // The last CRLF is the blank line that ends the head. With empty fields the head is just the
  // request line and that blank line, which is accepted even without a Host.
  const auto refusal = check_request_head("POST /mcp HTTP/1.1\r\n" + c.fields + "\r\n");
  if (c.status == 0) {
    EXPECT_FALSE(refusal.has_value()) << refusal->status << " " << refusal->body;
  } else {
    // Stops the test here when nothing was refused, since the next lines dereference the optional.
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(refusal->status, c.status);
    EXPECT_EQ(refusal->body, c.body);
  }
}

// The table also pins which refusal wins. Content-Length beside Transfer-Encoding gives `both`,
// even when the coding is gzip. Without a length, "gzip" alone is a 400 because chunked is not
// last, "gzip, chunked" is a 501 because the framing is right but the coding unsupported, and a
// second field after a chunked one is a 400 for bad codings. Repeated lengths pass if equal (5 and
// 5) and fail if they differ (5 and 6). In head_too_large the padding alone has max_request_head
// characters, so the rest of the head takes it over the limit.
INSTANTIATE_TEST_SUITE_P(
    Framing, RequestHeadTest,
    testing::Values(
        HeadCase{"content_length", "Host: a\r\nContent-Length: 5\r\n", 0, ""},
        HeadCase{"same_length_twice", "Host: a\r\nContent-Length: 5\r\nContent-Length: 5\r\n", 0, ""},
        HeadCase{"chunked", "Host: a\r\nTransfer-Encoding: chunked\r\n", 0, ""},
        HeadCase{"chunked_any_case_and_blanks", "Host: a\r\nTransfer-Encoding:  ChunKed \r\n", 0, ""},
        HeadCase{"no_body_no_host", "", 0, ""},
        HeadCase{"xchunked", "Host: a\r\nTransfer-Encoding: xchunked\r\n", 400, not_final},
        HeadCase{"gzip_only", "Host: a\r\nTransfer-Encoding: gzip\r\n", 400, not_final},
        HeadCase{"identity", "Host: a\r\nTransfer-Encoding: identity\r\n", 400, not_final},
        HeadCase{"chunked_then_identity", "Host: a\r\nTransfer-Encoding: chunked, identity\r\n", 400, not_final},
        HeadCase{"gzip_in_a_field_after_chunked",
                 "Host: a\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n", 400, bad_codings},
        HeadCase{"chunked_in_a_field_after_gzip",
                 "Host: a\r\nTransfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n", 501, unknown_coding},
        HeadCase{"gzip_then_chunked", "Host: a\r\nTransfer-Encoding: gzip, chunked\r\n", 501, unknown_coding},
        HeadCase{"chunked_twice", "Host: a\r\nTransfer-Encoding: chunked, chunked\r\n", 400, bad_codings},
        HeadCase{"chunked_in_two_fields",
                 "Host: a\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n", 400, bad_codings},
        HeadCase{"empty_codings", "Host: a\r\nTransfer-Encoding: ,\r\n", 400, bad_codings},
        HeadCase{"length_then_chunked", "Host: a\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n", 400,
                 both},
        HeadCase{"chunked_then_length", "Host: a\r\nTransfer-Encoding: chunked\r\nContent-Length: 5\r\n", 400,
                 both},
        HeadCase{"gzip_then_length", "Host: a\r\nTransfer-Encoding: gzip\r\nContent-Length: 5\r\n", 400, both},
        HeadCase{"length_not_a_number", "Host: a\r\nContent-Length: 5x\r\n", 400, bad_length},
        HeadCase{"negative_length", "Host: a\r\nContent-Length: -1\r\n", 400, bad_length},
        HeadCase{"conflicting_lengths", "Host: a\r\nContent-Length: 5\r\nContent-Length: 6\r\n", 400, bad_length},
        HeadCase{"conflicting_length_list", "Host: a\r\nContent-Length: 5, 6\r\n", 400, bad_length},
        HeadCase{"two_hosts", "Host: localhost\r\nHost: evil.example\r\n", 400, two_hosts},
        HeadCase{"field_without_colon", "Host: a\r\nbroken\r\n", 400, "Bad Request"},
        HeadCase{"head_too_large", "Host: a\r\nX-Padding: " + std::string(max_request_head, 'p') + "\r\n", 431,
                 "Request Header Fields Too Large"}),
    [](const testing::TestParamInfo<HeadCase>& info) { return info.param.label; });

// The blank line has not arrived, so the coding may still grow: "xchun" must not be judged yet,
// although a complete head with "xchunked" is refused in the table.
TEST(RequestHead, AnIncompleteHeadIsNotRefused) {
  EXPECT_FALSE(check_request_head("POST /mcp HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: xchun").has_value());
}

// The fields and the closing blank line are well formed here, which leaves the version as the
// reason for the refusal.
TEST(RequestHead, AMalformedRequestLineIsABadRequest) {
  const auto refusal = check_request_head("POST /mcp HTTP/9\r\nHost: a\r\n\r\n");
  ASSERT_TRUE(refusal.has_value());
  EXPECT_EQ(refusal->status, 400u);
  EXPECT_EQ(refusal->body, "Bad Request");
}

}  // namespace
}  // namespace zolva

namespace zolva {
namespace {

TEST(TransferCodings, CaseIsIgnoredWithoutReadingPastTheText) {
  // Each text sits in a buffer of exactly its size, so a read past its end shows under ASan.
  const std::pair<std::string, bool> cases[] = {
      {"chunked", true}, {"CHUNKED", true}, {"gzip, chunkEd", false}, {"\n, chunkEd", false}, {"chunkeD", true},
  };
  for (const auto& [codings, accepted] : cases) {
    // Unlike a std::string, this array has no terminating NUL after the text, so even reading one
    // character too far leaves the allocation. The string_view carries the length instead.
    const auto exact = std::make_unique<char[]>(codings.size());
    std::copy(codings.begin(), codings.end(), exact.get());
    const auto refusal = check_transfer_codings(std::string_view(exact.get(), codings.size()));
    EXPECT_EQ(!refusal.has_value(), accepted) << codings;
  }
}

}  // namespace
}  // namespace zolva
