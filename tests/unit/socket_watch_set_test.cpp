#include "net/socket_watch_set.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <vector>

namespace zolva {
namespace {

using namespace std::chrono_literals;

// A connected pair of stream sockets, closed on destruction (unless closed already).
struct SocketPair {
  SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends), 0); }
  ~SocketPair() {
    for (int end : ends) {
      if (end >= 0) ::close(end);
    }
  }
  SocketPair(const SocketPair&) = delete;
  SocketPair& operator=(const SocketPair&) = delete;
  [[nodiscard]] int watched() const { return ends[0]; }
  void send_to_watched() const { ASSERT_EQ(::send(ends[1], "x", 1, MSG_NOSIGNAL), 1); }
  int ends[2] = {-1, -1};
};

// A set on a context that the test runs by hand, counting the calls of `on_ready`.
class SocketWatchSetTest : public ::testing::Test {
 protected:
  // Runs the context until `on_ready` has been called once more, or `within` has passed.
  bool notified(std::chrono::milliseconds within = 1s) {
    const int before = calls_;
    set_.notify_when_ready();
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (calls_ == before && std::chrono::steady_clock::now() < deadline) {
      io_.restart();
      io_.run_for(10ms);
    }
    return calls_ > before;
  }

  std::vector<SocketEvent> ready() {
    std::vector<SocketEvent> events;
    set_.dispatch_ready([&](const SocketEvent& event) { events.push_back(event); });
    return events;
  }

  boost::asio::io_context io_;
  int calls_ = 0;
  SocketWatchSet set_{io_.get_executor(), [this] { ++calls_; }};
};

TEST_F(SocketWatchSetTest, ASocketThatWasReadyBeforeItWasWantedIsReported) {
  SocketPair pair;
  pair.send_to_watched();
  set_.want(pair.watched(), true, false);

  ASSERT_TRUE(notified());
  const auto events = ready();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].socket, pair.watched());
  EXPECT_TRUE(events[0].readable);
  EXPECT_FALSE(events[0].writable);
}

// Nothing new happens on the socket between the looks: it is still reported while it is ready,
// and no longer once it has been read.
TEST_F(SocketWatchSetTest, ASocketIsReportedForAsLongAsItIsReady) {
  SocketPair pair;
  set_.want(pair.watched(), true, false);
  EXPECT_FALSE(notified(100ms));
  pair.send_to_watched();
  for (int look = 0; look < 3; ++look) {
    ASSERT_TRUE(notified()) << look;
    EXPECT_EQ(ready().size(), 1u) << look;
  }
  char byte = 0;
  ASSERT_EQ(::read(pair.watched(), &byte, 1), 1);
  EXPECT_TRUE(ready().empty());
}

// A write wait on a socket that has been writable all along, and a socket that is wanted again
// right after it was forgotten (a connection handed from one transfer to the next).
TEST_F(SocketWatchSetTest, WantingAgainAfterAnyChangeReportsWhatIsReadyNow) {
  SocketPair pair;
  set_.want(pair.watched(), true, false);
  EXPECT_FALSE(notified(100ms));
  set_.want(pair.watched(), false, true);
  ASSERT_TRUE(notified());
  ASSERT_EQ(ready().size(), 1u);

  set_.forget(pair.watched());
  EXPECT_TRUE(ready().empty());
  pair.send_to_watched();
  set_.want(pair.watched(), true, false);
  ASSERT_TRUE(notified());
  const auto events = ready();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(events[0].readable);
}

// The socket under a watched number is closed without a word and a new one takes the number:
// once it is reported opened, it is watched for what was wanted of the number last.
TEST_F(SocketWatchSetTest, ANewSocketUnderAKnownNumberIsWatchedForWhatWasWanted) {
  SocketPair first;
  const int number = first.watched();
  set_.want(number, true, false);
  ::close(first.ends[0]);
  first.ends[0] = -1;

  SocketPair second;
  if (second.ends[0] != number) {  // the kernel gives out the lowest free number, mostly this one
    ASSERT_EQ(::dup2(second.ends[0], number), number);
    ::close(second.ends[0]);
    second.ends[0] = number;
  }
  second.send_to_watched();
  EXPECT_TRUE(ready().empty());  // the closed socket's registration went with it

  set_.opened(number);
  ASSERT_TRUE(notified());
  const auto events = ready();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].socket, number);
  EXPECT_TRUE(events[0].readable);
}

// A socket that an earlier handler of the same batch forgets, or closes and replaces, is not
// reported with the old socket's readiness.
TEST_F(SocketWatchSetTest, AnEventOfASocketForgottenOrReplacedInTheSameBatchIsDropped) {
  for (const bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "replaced" : "forgotten");
    SocketPair a;
    SocketPair b;
    set_.want(a.watched(), true, false);
    set_.want(b.watched(), true, false);
    a.send_to_watched();
    b.send_to_watched();

    std::vector<int> reported;
    set_.dispatch_ready([&](const SocketEvent& event) {
      reported.push_back(event.socket);
      const int other = event.socket == a.watched() ? b.watched() : a.watched();
      if (replace) {
        set_.closing(other);
        set_.opened(other);
      } else {
        set_.forget(other);
      }
    });
    EXPECT_EQ(reported.size(), 1u);
    set_.forget(a.watched());
    set_.forget(b.watched());
  }
}

TEST_F(SocketWatchSetTest, AHangUpIsReportedInTheWantedDirectionsAndNotWhenNothingIsWanted) {
  struct Case {
    bool read;
    bool write;
    std::size_t reported;
  };
  for (const Case c : {Case{true, false, 1}, Case{false, true, 1}, Case{false, false, 0}}) {
    SCOPED_TRACE(testing::Message() << "read " << c.read << " write " << c.write);
    SocketPair pair;
    ::close(pair.ends[1]);
    pair.ends[1] = -1;
    set_.want(pair.watched(), c.read, c.write);
    const auto events = ready();
    ASSERT_EQ(events.size(), c.reported);
    if (c.reported == 1) {
      EXPECT_EQ(events[0].readable, c.read);
      EXPECT_EQ(events[0].writable, c.write);
    }
    EXPECT_TRUE(set_.watches(pair.watched()));
    set_.forget(pair.watched());
    EXPECT_FALSE(set_.watches(pair.watched()));
  }
}

}  // namespace
}  // namespace zolva
