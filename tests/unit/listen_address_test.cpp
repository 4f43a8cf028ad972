/*
 * Checks how a host:port text becomes TCP endpoints and then a listening socket.
 * resolve_listen_address is tested first, with refused texts, numeric addresses and host names.
 * bind_listener takes the same text, so its tests cover only what it adds: the bound port, the
 * bind error and the handing on of address errors.
 */
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <string>

#include "app/listen_address.hpp"

namespace zolva {
namespace {

namespace ip = boost::asio::ip;

struct RefusedAddress {
  std::string text;
  std::string error;
};

// gtest finds this overload through the namespace of the type; without it a failure would print
// the raw bytes of the struct.
void PrintTo(const RefusedAddress& c, std::ostream* os) { *os << c.text; }

class ListenAddressRefusedTest : public testing::TestWithParam<RefusedAddress> {};

TEST_P(ListenAddressRefusedTest, GivesTheFixedText) {
  const auto endpoints = resolve_listen_address(GetParam().text);
  ASSERT_FALSE(endpoints.has_value());
  EXPECT_EQ(endpoints.error(), GetParam().error);
}

// Which text is given depends on the colon: without one the address is invalid, with one the port
// is judged, even when it is empty. A port must be a whole decimal number up to 65535, so 65536,
// 80x and the service name http are refused.
INSTANTIATE_TEST_SUITE_P(
    ListenAddress, ListenAddressRefusedTest,
    testing::Values(RefusedAddress{"localhost", "invalid socket address"},
                    RefusedAddress{"", "invalid socket address"},
                    RefusedAddress{"127.0.0.1", "invalid socket address"},
                    RefusedAddress{"localhost:99999", "invalid port value"},
                    RefusedAddress{"localhost:65536", "invalid port value"},
                    RefusedAddress{"localhost:-1", "invalid port value"},
                    RefusedAddress{"localhost:http", "invalid port value"},
                    RefusedAddress{"localhost:", "invalid port value"},
                    RefusedAddress{"localhost:80x", "invalid port value"},
                    RefusedAddress{"127.0.0.1:99999", "invalid port value"}));

struct NumericAddress {
  std::string text;
  ip::tcp::endpoint expected;
};

void PrintTo(const NumericAddress& c, std::ostream* os) { *os << c.text; }

class ListenAddressNumericTest : public testing::TestWithParam<NumericAddress> {};

TEST_P(ListenAddressNumericTest, IsTakenAsItStands) {
  const auto endpoints = resolve_listen_address(GetParam().text);
  ASSERT_TRUE(endpoints.has_value()) << endpoints.error();
  ASSERT_EQ(endpoints->size(), 1u);
  EXPECT_EQ(endpoints->front(), GetParam().expected);
}

// Brackets keep the colons of an IPv6 address apart from the one before the port, and are not part
// of the address. Ports 0 and 65535 are both accepted.
INSTANTIATE_TEST_SUITE_P(
    ListenAddress, ListenAddressNumericTest,
    testing::Values(
        NumericAddress{"127.0.0.1:0", {ip::make_address("127.0.0.1"), 0}},
        NumericAddress{"0.0.0.0:8080", {ip::make_address("0.0.0.0"), 8080}},
        NumericAddress{"127.0.0.1:65535", {ip::make_address("127.0.0.1"), 65535}},
        NumericAddress{"[::1]:0", {ip::make_address("::1"), 0}},
        NumericAddress{"[::]:8080", {ip::make_address("::"), 8080}}));

TEST(ListenAddress, HostNameIsResolved) {
  const auto endpoints = resolve_listen_address("localhost:0");
  ASSERT_TRUE(endpoints.has_value()) << endpoints.error();
  ASSERT_FALSE(endpoints->empty());
  // The name may give an IPv4 loopback address, an IPv6 one or both, depending on the machine, so
  // neither count nor order is checked.
  for (const auto& endpoint : *endpoints) {
    EXPECT_TRUE(endpoint.address().is_loopback()) << endpoint.address().to_string();
    EXPECT_EQ(endpoint.port(), 0);
  }
}

TEST(ListenAddress, UnknownNameGivesTheResolverError) {
  // The top-level name invalid is reserved and never resolves. The resolver's wording differs
  // between systems, so the test only rules out the two fixed texts.
  const auto endpoints = resolve_listen_address("no-such-host.invalid:8080");
  ASSERT_FALSE(endpoints.has_value());
  EXPECT_FALSE(endpoints.error().empty());
  EXPECT_NE(endpoints.error(), "invalid socket address");
  EXPECT_NE(endpoints.error(), "invalid port value");
}

TEST(BindListener, ListensOnAFreePort) {
  boost::asio::io_context io;
  // Port 0 lets the system choose a free port, and local_endpoint() tells which one. The
  // io_context is declared first so that it outlives the acceptor.
  auto acceptor = bind_listener(io.get_executor(), "127.0.0.1:0");
  ASSERT_TRUE(acceptor.has_value()) << acceptor.error();
  EXPECT_TRUE(acceptor->is_open());
  const auto local = acceptor->local_endpoint();
  EXPECT_EQ(local.address(), ip::make_address("127.0.0.1"));
  EXPECT_NE(local.port(), 0);
}

TEST(BindListener, PortInUseGivesTheBindError) {
  boost::asio::io_context io;
  // This acceptor must stay alive until the second bind, since closing it would free the port.
  ip::tcp::acceptor taken(io, {ip::make_address("127.0.0.1"), 0});
  const auto port = taken.local_endpoint().port();
  auto second = bind_listener(io.get_executor(), "127.0.0.1:" + std::to_string(port));
  ASSERT_FALSE(second.has_value());
  EXPECT_FALSE(second.error().empty());
}

TEST(BindListener, RefusalsOfTheAddressTextPassThrough) {
  boost::asio::io_context io;
  const auto no_port = bind_listener(io.get_executor(), "localhost");
  ASSERT_FALSE(no_port.has_value());
  EXPECT_EQ(no_port.error(), "invalid socket address");
  const auto bad_port = bind_listener(io.get_executor(), "localhost:99999");
  ASSERT_FALSE(bad_port.has_value());
  EXPECT_EQ(bad_port.error(), "invalid port value");
}

}  // namespace
}  // namespace zolva
