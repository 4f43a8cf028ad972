// Standard input as a channel of lines, and standard output as a writer of whole lines.
//
// Both streams may be pipes, terminals or regular files, so neither goes through the reactor:
// a dedicated thread does the blocking reads and hands each line to the channel, and writes are
// whole-line blocking writes under a lock, so no two messages ever interleave.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace zolva {

// Lines without their terminator. The error eof ends the stream; message_size marks a line that
// exceeded the limit and was skipped.
using LineChannel =
    boost::asio::experimental::concurrent_channel<void(boost::system::error_code, std::string)>;

inline constexpr std::size_t max_stdin_line = 16 * 1024 * 1024;

// The reader thread's hold on the channel. The thread hands lines over only until `stop`; after
// `stop` returns it never touches the channel (or anything of the runtime) again, so the runtime
// may end while the thread is still blocked in a read.
class LineFeed {
 public:
  LineFeed(const boost::asio::any_io_executor& executor, std::size_t capacity)
      : channel_(std::in_place, executor, capacity) {}

  // The session's end of the channel; valid until `stop`.
  [[nodiscard]] LineChannel& channel() { return *channel_; }
  // Reader thread: hands one line (or the end) over, waiting while the channel is full. False
  // once the feed has been stopped.
  [[nodiscard]] bool deliver(boost::system::error_code ec, std::string line);
  // Session: ends the feed and releases the channel.
  void stop();

 private:
  std::mutex mutex_;
  std::optional<LineChannel> channel_;
};

// Starts the reader thread for file descriptor `fd`; it ends at end of input or when the feed
// is stopped.
void start_line_reader(int fd, std::shared_ptr<LineFeed> feed);

class LineWriter {
 public:
  explicit LineWriter(int fd) : fd_(fd) {}
  // Writes the text and a line feed in full; the error text of a failed write, or empty.
  [[nodiscard]] std::string write_line(std::string_view text);

 private:
  int fd_;
  std::mutex mutex_;
};

}  // namespace zolva
