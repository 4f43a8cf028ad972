/*
 * Turns a blocking file descriptor into channel messages, one per line, and writes whole lines
 * back. The reader thread splits its input in read_lines and passes each result to
 * LineFeed::deliver, which reports false once the feed is stopped, and the thread then ends. The
 * feed's mutex keeps stop from destroying the channel during a send.
 */
#include "mcp/stdio_lines.hpp"

#include <boost/asio/error.hpp>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <unistd.h>

namespace zolva {
namespace {

namespace asio = boost::asio;

void read_lines(int fd, LineFeed& feed) {
  std::string pending;
  bool skipping = false;  // inside a line that exceeded the limit
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::string_view chunk(buffer, static_cast<std::size_t>(n));
    while (!chunk.empty()) {
      const std::size_t newline = chunk.find('\n');
      const std::string_view piece = chunk.substr(0, newline);
      if (!skipping) {
        // The limit counts a carriage return but not the line feed: 16777216 bytes still fit, one
        // more starts skipping. The buffered part is freed at once, and the rest of the line is
        // read but not stored.
        if (pending.size() + piece.size() > max_stdin_line) {
          skipping = true;
          pending.clear();
          pending.shrink_to_fit();
        } else {
          pending.append(piece);
        }
      }
      if (newline == std::string_view::npos) break;
      chunk.remove_prefix(newline + 1);
      bool delivered = true;
      if (skipping) {
        delivered = feed.deliver(asio::error::message_size, {});
      } else {
        if (!pending.empty() && pending.back() == '\r') pending.pop_back();
        delivered = feed.deliver({}, std::move(pending));
      }
      // pending may have been moved from, so it is cleared to a known state before the next line.
      pending.clear();
      skipping = false;
      if (!delivered) return;
    }
  }
  // Input may end without a line feed; the unfinished line is still reported before the end is.
  if (skipping) {
    if (!feed.deliver(asio::error::message_size, {})) return;
  } else if (!pending.empty()) {
    if (!feed.deliver({}, std::move(pending))) return;
  }
  (void)feed.deliver(asio::error::eof, {});
}

}  // namespace

bool LineFeed::deliver(boost::system::error_code ec, std::string line) {
  // A full channel is retried after a short sleep: the reader is a plain thread, and waiting
  // through a future would start a thread pool of its own.
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (!channel_ || !channel_->is_open()) return false;
      if (channel_->try_send(ec, std::move(line))) return true;
    }
    // The lock is released before the sleep, so stop can get in while the channel is full.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void LineFeed::stop() {
  std::lock_guard lock(mutex_);
  channel_.reset();
}

void start_line_reader(int fd, std::shared_ptr<LineFeed> feed) {
  std::thread([fd, feed = std::move(feed)] { read_lines(fd, *feed); }).detach();
}

std::string LineWriter::write_line(std::string_view text) {
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text);
  line.push_back('\n');
  std::lock_guard lock(mutex_);
  std::size_t written = 0;
  // write may accept only part of the line, so the loop goes on from the first unwritten byte,
  // still under the lock.
  while (written < line.size()) {
    const ssize_t n = ::write(fd_, line.data() + written, line.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::strerror(errno);
    }
    written += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace zolva
