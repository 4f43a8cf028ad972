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
#include <string>
#include <string_view>

namespace zolva {

// Lines without their terminator. The error eof ends the stream; message_size marks a line that
// exceeded the limit and was skipped.
using LineChannel =
    boost::asio::experimental::concurrent_channel<void(boost::system::error_code, std::string)>;

inline constexpr std::size_t max_stdin_line = 16 * 1024 * 1024;

// Starts the reader thread for file descriptor `fd`; it stops at end of input or once the
// channel is closed.
void start_line_reader(int fd, std::shared_ptr<LineChannel> channel);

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
