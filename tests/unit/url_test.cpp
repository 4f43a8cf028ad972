/*
 * Pins down parse_url with two tables: texts it must refuse, with the exact error, and texts it
 * must accept, with the serialized href and the separate parts. The result holds either a URL or
 * an error message, so the loops test has_value before reading either side. Further tests cover
 * the full split into components, the kind of host, and the helpers default_port and
 * is_special_scheme. In the two large tables a failing row is reported and the loop goes on.
 */
#include "net/url.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zolva {
namespace {

// One input with the complete error text expected for it; the message is compared exactly, so
// rewording it in the parser breaks these rows.
struct RefusedCase {
  std::string input;
  std::string error;
};

// In IPv4 hosts the last part fills all the bytes that remain. In 1.16777216 that is three bytes,
// whose maximum is 16777215, so the value is one too large; 4294967296 is 2^32 and overflows all
// four. A leading 0 means octal: 0400 is 256 and does not fit one byte, and 09 contains no valid
// octal number. A name such as foo.1 is refused because its last label is numeric, while 1.foo in
// the next table is an ordinary domain.
TEST(ParseUrl, RefusesWithTheParserMessage) {
  const std::vector<RefusedCase> cases{
      // No scheme: nothing to resolve against.
      {"127.0.0.1:8545", "relative URL without a base"},
      {"not a url", "relative URL without a base"},
      {"", "relative URL without a base"},
      {"   ", "relative URL without a base"},
      {"//example.com/", "relative URL without a base"},
      {"/rpc", "relative URL without a base"},
      {"1http://a/", "relative URL without a base"},
      {"a!b:x", "relative URL without a base"},
      // Hosts.
      {"http://", "empty host"},
      {"https:///", "empty host"},
      {"http://#x", "empty host"},
      {"http://user@/", "empty host"},
      {"http://:80/", "empty host"},
      {"http://?x", "empty host"},
      {"http://a b", "invalid domain character"},
      {"http://a%20b/", "invalid domain character"},
      {"http://a<b/", "invalid domain character"},
      {"http://a^b/", "invalid domain character"},
      {"http://a%/", "invalid domain character"},
      {"http://a%00b/", "invalid domain character"},
      {"foo://a b/", "invalid domain character"},  // opaque hosts forbid fewer, but blanks
      {"file://host:80/x", "invalid domain character"},
      {"http://b\xc3\xbc" "cher.de/", "invalid international domain name"},
      {"http://b%C3%BCcher.de/", "invalid international domain name"},
      {"http://xn--a/", "invalid international domain name"},     // decodes to a C1 control
      {"http://xn--abc-/", "invalid international domain name"},  // decodes to ASCII only
      {"http://xn--/", "invalid international domain name"},
      {"http://xn--ab!/", "invalid international domain name"},
      // Ports.
      {"http://a:99999", "invalid port number"},
      {"http://a:65536/", "invalid port number"},
      {"http://a:99999999999999999999/", "invalid port number"},
      {"http://a:1a/", "invalid port number"},
      {"http://a:-1/", "invalid port number"},
      {"http://a: 1/", "invalid port number"},
      // IPv4: a domain whose last label is a number must be an address.
      {"http://1.2.3.256", "invalid IPv4 address"},
      {"http://1.2.3.4.5/", "invalid IPv4 address"},
      {"http://256.0.0.1/", "invalid IPv4 address"},
      {"http://1.16777216/", "invalid IPv4 address"},
      {"http://4294967296/", "invalid IPv4 address"},
      {"http://0x100000000/", "invalid IPv4 address"},
      {"http://09/", "invalid IPv4 address"},
      {"http://foo.1/", "invalid IPv4 address"},
      {"http://foo.0x/", "invalid IPv4 address"},
      {"http://0x1.2.3.0400/", "invalid IPv4 address"},
      // IPv6.
      {"http://[::1", "invalid IPv6 address"},
      {"http://[]/", "invalid IPv6 address"},
      {"http://[:1]/", "invalid IPv6 address"},
      {"http://[1:]/", "invalid IPv6 address"},
      {"http://[1::2::3]/", "invalid IPv6 address"},
      {"http://[1:2:3:4:5:6:7]/", "invalid IPv6 address"},
      {"http://[1:2:3:4:5:6:7:8:9]/", "invalid IPv6 address"},
      {"http://[12345::]/", "invalid IPv6 address"},
      {"http://[g::]/", "invalid IPv6 address"},
      {"http://[::1.2.3.]/", "invalid IPv6 address"},
      {"http://[::1.2.3.4.5]/", "invalid IPv6 address"},
      {"http://[::01.2.3.4]/", "invalid IPv6 address"},
      {"http://[::1.2.3.256]/", "invalid IPv6 address"},
      {"http://[1:2:3:4:5:6:7:1.2.3.4]/", "invalid IPv6 address"},
      {"foo://[::1/", "invalid IPv6 address"},
  };
  for (const auto& c : cases) {
    const auto url = parse_url(c.input);
    // An unexpected success has no error to read, so the row is reported with its href and
    // skipped. ADD_FAILURE is not fatal, so later rows still run.
    if (url.has_value()) {
      ADD_FAILURE() << "'" << c.input << "' gave " << url->href;
      continue;
    }
    // The quotes around the input make blank and empty inputs visible in the failure message.
    EXPECT_EQ(url.error(), c.error) << "'" << c.input << "'";
  }
}

// One accepted input with the parts expected from it, all in normalized form.
struct ParsedCase {
  std::string input;
  std::string href;
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;
  // Holds the path after dot segments are resolved and characters encoded, without query or
  // fragment. For an opaque path it is the text after the scheme's colon.
  std::string path;
};

// Hosts are rewritten to one canonical spelling. 0x7f.1 gives 127 for the first byte and 1 spread
// over the other three, and 2130706433 is 127 * 2^24 + 1, so both become 127.0.0.1. For IPv6 the
// longest run of zero pieces becomes "::", the first one on a tie: 1:0:0:2:0:0:3:0 has two runs of
// two and is written 1::2:0:0:3:0. A single zero piece is written out, not shortened.
TEST(ParseUrl, SerialisesTheParsedUrl) {
  using std::nullopt;
  // The row starting with NUL passes its length, 11, since the literal would otherwise end at
  // once. In user info the last '@' ends the section and the first ':' splits name from password;
  // further ones are encoded as %40 and %3A. An apostrophe in a query is encoded for http but kept
  // for foo. Without a host, a path starting with "//" is written with "/." before it, or it would
  // read back as a host. A drive letter such as C: survives any number of ".." segments.
  const std::vector<ParsedCase> cases{
      // A scheme followed by a non-slash is a URL with an opaque path, not host and port.
      {"localhost:8545", "localhost:8545", nullopt, nullopt, "8545"},
      {"mailto:x@y", "mailto:x@y", nullopt, nullopt, "x@y"},
      {"HTTP://LocalHost:80/a/../b?x#y", "http://localhost/b?x#y", "localhost", nullopt, "/b"},
      {"http://127.0.0.1:8545", "http://127.0.0.1:8545/", "127.0.0.1", 8545, "/"},
      {"https://rpc.example.org/v1/k3y", "https://rpc.example.org/v1/k3y", "rpc.example.org",
       nullopt, "/v1/k3y"},
      {"https://a:0443/", "https://a/", "a", nullopt, "/"},
      {"wss://a:80/", "wss://a:80/", "a", 80, "/"},
      {"ftp://a:21/", "ftp://a/", "a", nullopt, "/"},
      {"foo://a:80/b", "foo://a:80/b", "a", 80, "/b"},
      {"http://a:/x", "http://a/x", "a", nullopt, "/x"},
      {"http://a:00000000000000000080/", "http://a/", "a", nullopt, "/"},
      {"http://a:65535/", "http://a:65535/", "a", 65535, "/"},
      {"http://a:0/", "http://a:0/", "a", 0, "/"},
      // Blanks at the ends and tabs or newlines anywhere are dropped.
      {" \t http://a/\n ", "http://a/", "a", nullopt, "/"},
      {"ht\ttp://a/b\r\nc", "http://a/bc", "a", nullopt, "/bc"},
      {std::string("\0http://a/\x1f", 11), "http://a/", "a", nullopt, "/"},
      // Missing or extra slashes after a special scheme.
      {"http:a", "http://a/", "a", nullopt, "/"},
      {"http:\\\\a\\b", "http://a/b", "a", nullopt, "/b"},
      {"http:////a/b", "http://a/b", "a", nullopt, "/b"},
      // IPv4 number forms.
      {"http://0x7f.1/", "http://127.0.0.1/", "127.0.0.1", nullopt, "/"},
      {"http://2130706433/", "http://127.0.0.1/", "127.0.0.1", nullopt, "/"},
      {"http://017700000001/", "http://127.0.0.1/", "127.0.0.1", nullopt, "/"},
      {"http://0xffffffff/", "http://255.255.255.255/", "255.255.255.255", nullopt, "/"},
      {"http://1.2.65535/", "http://1.2.255.255/", "1.2.255.255", nullopt, "/"},
      {"http://0x/", "http://0.0.0.0/", "0.0.0.0", nullopt, "/"},
      {"http://1.2.3.4./", "http://1.2.3.4/", "1.2.3.4", nullopt, "/"},
      {"http://%31%32%37.0.0.1/", "http://127.0.0.1/", "127.0.0.1", nullopt, "/"},
      {"http://1.foo/", "http://1.foo/", "1.foo", nullopt, "/"},
      {"http://foo.0xg/", "http://foo.0xg/", "foo.0xg", nullopt, "/"},
      // IPv6 compression and embedded IPv4.
      {"http://[::1]:8545", "http://[::1]:8545/", "[::1]", 8545, "/"},
      {"http://[0:0:0:0:0:0:0:1]/", "http://[::1]/", "[::1]", nullopt, "/"},
      {"http://[::]/", "http://[::]/", "[::]", nullopt, "/"},
      {"http://[1:0:0:2::3:0]/", "http://[1::2:0:0:3:0]/", "[1::2:0:0:3:0]", nullopt, "/"},
      {"http://[1:0:0:1:0:0:0:1]/", "http://[1:0:0:1::1]/", "[1:0:0:1::1]", nullopt, "/"},
      {"http://[1::2:3:4:5:6:7]/", "http://[1:0:2:3:4:5:6:7]/", "[1:0:2:3:4:5:6:7]", nullopt,
       "/"},
      {"http://[::FFFF:1.2.3.4]/", "http://[::ffff:102:304]/", "[::ffff:102:304]", nullopt, "/"},
      {"foo://[::1]/", "foo://[::1]/", "[::1]", nullopt, "/"},
      // Domains.
      {"http://ExAmPlE.cOm./", "http://example.com./", "example.com.", nullopt, "/"},
      {"http://%7e/", "http://~/", "~", nullopt, "/"},
      {"http://XN--BCHER-KVA.de/", "http://xn--bcher-kva.de/", "xn--bcher-kva.de", nullopt, "/"},
      // Dot segments, with their percent-encoded spellings.
      {"http://a/./b/../c", "http://a/c", "a", nullopt, "/c"},
      {"http://a/%2e/b/%2E%2e/c", "http://a/c", "a", nullopt, "/c"},
      {"http://a/b/..", "http://a/", "a", nullopt, "/"},
      {"http://a/b/.", "http://a/b/", "a", nullopt, "/b/"},
      {"http://a/b/../../../..", "http://a/", "a", nullopt, "/"},
      {"http://a/b\\..\\c", "http://a/c", "a", nullopt, "/c"},
      {"http://a/..%2f", "http://a/..%2f", "a", nullopt, "/..%2f"},
      // Percent-encoding sets of path, query (special or not), fragment and user info.
      {"http://a/p a\"<>`{}?q", "http://a/p%20a%22%3C%3E%60%7B%7D?q", "a", nullopt,
       "/p%20a%22%3C%3E%60%7B%7D"},
      {"http://a/p^|", "http://a/p%5E|", "a", nullopt, "/p%5E|"},
      {"http://a/\xc3\xa9", "http://a/%C3%A9", "a", nullopt, "/%C3%A9"},
      {"http://a/?a b'\"<>", "http://a/?a%20b%27%22%3C%3E", "a", nullopt, "/"},
      {"foo://a/?'", "foo://a/?'", "a", nullopt, "/"},
      {"http://a/#a b`<>\"'", "http://a/#a%20b%60%3C%3E%22'", "a", nullopt, "/"},
      {"http://a/?x#y#z", "http://a/?x#y#z", "a", nullopt, "/"},
      {"http://a/?#", "http://a/?#", "a", nullopt, "/"},
      {"http://us er:p\"w@h/", "http://us%20er:p%22w@h/", "h", nullopt, "/"},
      {"http://a@b@c/", "http://a%40b@c/", "c", nullopt, "/"},
      {"http://a:b:c@h/", "http://a:b%3Ac@h/", "h", nullopt, "/"},
      {"http://:@h/", "http://h/", "h", nullopt, "/"},
      // Non-special schemes.
      {"foo:bar baz", "foo:bar baz", nullopt, nullopt, "bar baz"},
      {"foo:bar ?x", "foo:bar%20?x", nullopt, nullopt, "bar%20"},
      {"foo:", "foo:", nullopt, nullopt, ""},
      {"foo:/", "foo:/", nullopt, nullopt, "/"},
      {"foo://", "foo://", "", nullopt, ""},
      {"foo://a%20b/", "foo://a%20b/", "a%20b", nullopt, "/"},
      {"foo://\xc3\xa4/", "foo://%C3%A4/", "%C3%A4", nullopt, "/"},
      {"foo:/.//x", "foo:/.//x", nullopt, nullopt, "//x"},
      {"foo://h/..//x", "foo://h//x", "h", nullopt, "//x"},
      // File URLs.
      {"file:///C:/a/../..", "file:///C:/", "", nullopt, "/C:/"},
      {"file://C:/x", "file:///C:/x", "", nullopt, "/C:/x"},
      {"file:c|/x", "file:///c:/x", "", nullopt, "/c:/x"},
      {"file://LOCALHOST/x", "file:///x", "", nullopt, "/x"},
      {"file://host/x", "file://host/x", "host", nullopt, "/x"},
      {"file:x", "file:///x", "", nullopt, "/x"},
      {"file:", "file:///", "", nullopt, "/"},
  };
  for (const auto& c : cases) {
    const auto url = parse_url(c.input);
    // On failure only the error may be read, so the row is reported and skipped before the parts
    // are dereferenced.
    if (!url.has_value()) {
      ADD_FAILURE() << "'" << c.input << "': " << url.error();
      continue;
    }
    // href is compared as well as the parts, so a parser whose serialized text and components
    // disagree is caught.
    EXPECT_EQ(url->href, c.href) << "'" << c.input << "'";
    EXPECT_EQ(url->host, c.host) << "'" << c.input << "'";
    EXPECT_EQ(url->port, c.port) << "'" << c.input << "'";
    EXPECT_EQ(url->path, c.path) << "'" << c.input << "'";
  }
}

TEST(ParseUrl, SplitsTheParts) {
  // Scheme and host are written in mixed case and must come out in lower case. Port 8443 is not
  // the https default, so it stays in both port and href.
  const auto url = parse_url("HTTPS://us:pw@Node.Example:8443/rpc/v2?key=1#top");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->username, "us");
  EXPECT_EQ(url->password, "pw");
  EXPECT_EQ(url->host, "node.example");
  EXPECT_EQ(url->host_kind, UrlHostKind::domain);
  EXPECT_EQ(url->port, 8443);
  EXPECT_EQ(url->path, "/rpc/v2");
  EXPECT_FALSE(url->opaque_path);
  // Query and fragment are stored without their leading '?' and '#'.
  EXPECT_EQ(url->query, "key=1");
  EXPECT_EQ(url->fragment, "top");
  EXPECT_EQ(url->href, "https://us:pw@node.example:8443/rpc/v2?key=1#top");

  const auto bare = parse_url("http://a");
  ASSERT_TRUE(bare.has_value());
  EXPECT_FALSE(bare->query.has_value());  // absent, not empty
  EXPECT_FALSE(bare->fragment.has_value());

  // A host and port without a scheme parse successfully, but "localhost" becomes the scheme and
  // 8545 the path. Code that needs a host must therefore check that one is present.
  const auto opaque = parse_url("localhost:8545");
  ASSERT_TRUE(opaque.has_value());
  EXPECT_EQ(opaque->scheme, "localhost");
  EXPECT_TRUE(opaque->opaque_path);
  EXPECT_FALSE(opaque->host.has_value());
}

TEST(ParseUrl, HostKinds) {
  // The kind depends on the scheme as well as the text: a name after http is a domain, the same
  // sort of name after foo is opaque. Numeric forms such as 0x7f.1 count as IPv4. An empty host is
  // its own kind, for special and other schemes alike.
  const std::vector<std::pair<std::string, UrlHostKind>> cases{
      {"http://example.org/", UrlHostKind::domain},
      {"http://localhost/", UrlHostKind::domain},
      {"http://0x7f.1/", UrlHostKind::ipv4},
      {"http://[::1]/", UrlHostKind::ipv6},
      {"foo://bar/", UrlHostKind::opaque},
      {"foo:///x", UrlHostKind::empty},
      {"file:///x", UrlHostKind::empty},
  };
  for (const auto& [input, kind] : cases) {
    const auto url = parse_url(input);
    // Fatal, because the next line dereferences the result; unlike in the tables above, a failure
    // here ends the whole test.
    ASSERT_TRUE(url.has_value()) << input;
    EXPECT_EQ(url->host_kind, kind) << input;
  }
}

TEST(DefaultPort, SpecialSchemesOnly) {
  EXPECT_EQ(default_port("http"), 80);
  EXPECT_EQ(default_port("https"), 443);
  EXPECT_EQ(default_port("ws"), 80);
  EXPECT_EQ(default_port("wss"), 443);
  EXPECT_EQ(default_port("ftp"), 21);
  // file is a special scheme without a default port, so nullopt from default_port does not show
  // that a scheme is non-special. The is_special_scheme check below covers that difference.
  EXPECT_EQ(default_port("file"), std::nullopt);
  EXPECT_EQ(default_port("foo"), std::nullopt);
  EXPECT_TRUE(is_special_scheme("file"));
  EXPECT_FALSE(is_special_scheme("HTTP"));  // schemes are compared after lower-casing
}

}  // namespace
}  // namespace zolva
