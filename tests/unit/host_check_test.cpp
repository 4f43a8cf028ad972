/*
 * Checks which Host headers are let through and with which status and text the others are refused.
 * Tables of cases feed one parameterised test that calls check_host, grouped by the kind of
 * allowed list: the default names, an empty list, entries with ports and IPv6 entries. A further
 * test covers parse_authority, which splits a host from its port.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/build_settings.hpp"
#include "mcp/host_check.hpp"

namespace zolva {
namespace {

using Hosts = std::vector<std::string>;

const Hosts default_hosts{build::hosted_host_name, "localhost", "127.0.0.1"};

// The four texts belong to checks made in this order, and the first that fails decides. A control
// byte after localhost is an encoding error, not a bad host, and host:port is a bad host with
// status 400 although its name is not on the default list either, which alone would give 403.
const std::string missing = "Bad Request: missing Host header";
const std::string bad_encoding = "Bad Request: Invalid Host header encoding";
const std::string bad_host = "Bad Request: Invalid Host header";
const std::string forbidden = "Forbidden: Host header is not allowed";

struct HostCase {
  std::string label;
  std::optional<std::string> host;  // absent: no Host header and no authority
  Hosts allowed;
  unsigned status;  // 0: passes
  std::string body;
};

// GoogleTest finds this by the type of its argument and prints the label instead of the bytes of
// the struct.
void PrintTo(const HostCase& c, std::ostream* os) { *os << c.label; }

class CheckHostTest : public testing::TestWithParam<HostCase> {};

TEST_P(CheckHostTest, PassesOrRefusesWithTheExactText) {
  const HostCase& c = GetParam();
  // An absent host stays absent, while an empty one becomes a view of no characters; check_host
  // answers the two differently. The view points into the test parameter, which outlives the call.
  std::optional<std::string_view> host;
  if (c.host) host = *c.host;
  const auto refusal = check_host(host, c.allowed);
  // Returning here keeps the checks below, which need a refusal, away from the cases that pass.
  if (c.status == 0) {
    EXPECT_FALSE(refusal.has_value()) << refusal->status << " " << refusal->body;
    return;
  }
  ASSERT_TRUE(refusal.has_value());
  EXPECT_EQ(refusal->status, c.status);
  EXPECT_EQ(refusal->body, c.body);
}

// Status 0 marks a case that must pass; the empty body is then not compared.
HostCase pass(std::string label, std::string host, Hosts allowed) {
  return {std::move(label), std::move(host), std::move(allowed), 0, ""};
}
HostCase refuse(std::string label, std::optional<std::string> host, Hosts allowed,
                unsigned status, std::string body) {
  return {std::move(label), std::move(host), std::move(allowed), status, std::move(body)};
}

// These entries have no port, so a request may name any valid one. The whole name has to match,
// which refuses localhost.evil.example and 127.0.0.1.example. Ports end at 65535, so
// localhost:65536 is malformed even though the name is allowed. The IPv6 loopback is well formed
// but not listed, hence 403. The literal "l\xc3\xb6" "calhost" is split because c is a hex digit
// and would be read into the escape.
INSTANTIATE_TEST_SUITE_P(
    DefaultList, CheckHostTest,
    testing::Values(
        pass("localhost_with_port", "localhost:8080", default_hosts),
        pass("localhost", "localhost", default_hosts),
        pass("upper_case", "LOCALHOST", default_hosts),
        pass("mixed_case_with_port", "LocalHost:1", default_hosts),
        pass("ipv4_loopback", "127.0.0.1:8080", default_hosts),
        pass("public_name", build::hosted_host_name, default_hosts),
        pass("public_name_with_port", std::string(build::hosted_host_name) + ":443",
             default_hosts),
        refuse("ipv6_loopback", "[::1]:8080", default_hosts, 403, forbidden),
        refuse("ipv6_loopback_no_port", "[::1]", default_hosts, 403, forbidden),
        refuse("other_name", "evil.example", default_hosts, 403, forbidden),
        refuse("suffix_of_allowed", "localhost.evil.example", default_hosts, 403, forbidden),
        refuse("prefix_of_allowed", "127.0.0.1.example:80", default_hosts, 403, forbidden),
        refuse("other_ipv4", "127.0.0.2:8080", default_hosts, 403, forbidden),
        refuse("missing", std::nullopt, default_hosts, 400, missing),
        refuse("non_ascii", "l\xc3\xb6" "calhost", default_hosts, 400, bad_encoding),
        refuse("control_byte", "localhost\x01", default_hosts, 400, bad_encoding),
        refuse("delete_byte", "localhost\x7f", default_hosts, 400, bad_encoding),
        refuse("blank_inside", "a b", default_hosts, 400, bad_host),
        refuse("port_not_a_number", "host:port", default_hosts, 400, bad_host),
        refuse("localhost_port_not_a_number", "localhost:http", default_hosts, 400, bad_host),
        refuse("port_too_large", "host:99999", default_hosts, 400, bad_host),
        refuse("localhost_port_too_large", "localhost:65536", default_hosts, 400, bad_host),
        refuse("empty", "", default_hosts, 400, bad_host),
        refuse("unclosed_bracket", "[::1:80", default_hosts, 400, bad_host),
        refuse("path", "localhost/mcp", default_hosts, 400, bad_host)));

// An empty list turns off only the comparison with allowed names. A header that is missing,
// wrongly encoded or malformed is still refused with 400.
INSTANTIATE_TEST_SUITE_P(
    EmptyList, CheckHostTest,
    testing::Values(pass("any_name", "anything.example:1234", {}),
                    pass("ipv6", "[::1]:8080", {}), pass("ipv4", "10.1.2.3", {}),
                    refuse("missing", std::nullopt, {}, 400, missing),
                    refuse("non_ascii", "h\xe9st", {}, 400, bad_encoding),
                    refuse("blank_inside", "a b", {}, 400, bad_host),
                    refuse("port_too_large", "host:99999", {}, 400, bad_host),
                    refuse("empty", "", {}, 400, bad_host)));

// An entry with a port matches that port alone, so a request without a port is refused as well.
// Name and port must come from the same entry: a.example:2 fails although a.example and port 2
// each appear in the list. Case is ignored on both sides.
INSTANTIATE_TEST_SUITE_P(
    EntriesWithPorts, CheckHostTest,
    testing::Values(
        pass("same_port", "localhost:8080", {"localhost:8080"}),
        pass("same_port_other_case", "LOCALHOST:8080", {"localhost:8080"}),
        refuse("other_port", "localhost:9090", {"localhost:8080"}, 403, forbidden),
        refuse("request_without_port", "localhost", {"localhost:8080"}, 403, forbidden),
        pass("entry_without_port", "localhost:9090", {"localhost"}),
        pass("second_entry", "b.example:2", {"a.example:1", "b.example:2"}),
        refuse("name_of_one_port_of_other", "a.example:2", {"a.example:1", "b.example:2"}, 403,
               forbidden),
        pass("upper_case_entry", "api.example.org", {"API.Example.ORG"})));

// The same port rule holds for addresses in brackets: [::1] accepts port 80 or another, [::1]:80
// only 80. Hex digits match in either case.
INSTANTIATE_TEST_SUITE_P(
    Ipv6Entries, CheckHostTest,
    testing::Values(pass("bracketed_entry", "[::1]:80", {"[::1]"}),
                    pass("bracketed_entry_with_port", "[::1]:80", {"[::1]:80"}),
                    refuse("other_port", "[::1]:81", {"[::1]:80"}, 403, forbidden),
                    pass("hex_case", "[::ABCD]:1", {"[::abcd]"}),
                    refuse("other_address", "[::2]:80", {"[::1]"}, 403, forbidden)));

// The list is empty here, so the refusal comes from the header itself. A header that is present
// without content gets the text for an invalid host, not the one for a missing header.
TEST(CheckHost, EmptyHostHeaderIsInvalidNotMissing) {
  const auto refusal = check_host(std::string_view(""), {});
  ASSERT_TRUE(refusal.has_value());
  EXPECT_EQ(refusal->status, 400u);
  EXPECT_EQ(refusal->body, bad_host);
}

TEST(ParseAuthority, SplitsHostAndPort) {
  const auto plain = parse_authority("example.com:8080");
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->host, "example.com");
  EXPECT_EQ(plain->port, 8080);

  const auto no_port = parse_authority("127.0.0.1");
  ASSERT_TRUE(no_port.has_value());
  EXPECT_EQ(no_port->host, "127.0.0.1");
  EXPECT_FALSE(no_port->port.has_value());

  const auto ipv6 = parse_authority("[::1]:0");
  ASSERT_TRUE(ipv6.has_value());
  EXPECT_EQ(ipv6->host, "::1");
  EXPECT_EQ(ipv6->port, 0);

  const auto top_port = parse_authority("h:65535");
  ASSERT_TRUE(top_port.has_value());
  EXPECT_EQ(top_port->port, 65535);

  // 65536 is one past the port accepted just before. A slash is refused too, so an authority
  // followed by a path does not parse.
  for (const char* bad : {"", "a b", "host:port", "host:99999", "host:65536", "[::1", "a/b"}) {
    EXPECT_FALSE(parse_authority(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace zolva
