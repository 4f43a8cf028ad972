/*
 * Moves whole lines between file descriptors and the rest of the program. A detached thread cuts
 * the input into lines and pushes them into the channel, waiting while it is full, and finishes
 * with an eof error unless the channel was closed. Output goes the other way through LineWriter,
 * directly on the calling thread.
 */
#include "main/stdio_lines.hpp"

#include <boost/asio/error.hpp>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <unistd.h>

namespace zolva {
namespace {

namespace asio = boost::asio;

// False once the channel no longer takes lines. A full channel is retried after a short sleep:
// the reader is a plain thread, and waiting through a future would need a thread pool of its own.
bool deliver(LineChannel& channel, boost::system::error_code ec, std::string line) {
  // The line is passed as an lvalue, so a refused send leaves it intact for the next try. A send
  // also fails on a closed channel, and is_open tells the two cases apart.
  while (!channel.try_send(ec, line)) {
    if (!channel.is_open()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void read_lines(int fd, const std::shared_ptr<LineChannel>& channel) {
  std::string pending;
  bool skipping = false;  // inside a line that exceeded the limit
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // Zero is end of input, and a read error other than an interruption ends the stream in the
    // same way.
    if (n <= 0) break;
    std::string_view chunk(buffer, static_cast<std::size_t>(n));
    while (!chunk.empty()) {
      const std::size_t newline = chunk.find('\n');
      const std::string_view piece = chunk.substr(0, newline);
      if (!skipping) {
        // Checked before appending, so pending never exceeds the limit: a line of exactly 16777216
        // bytes passes, one byte more drops it. The rest of that line is then discarded up to its
        // line feed, where the error takes its place.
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
        delivered = deliver(*channel, asio::error::message_size, {});
      } else {
        if (!pending.empty() && pending.back() == '\r') pending.pop_back();
        delivered = deliver(*channel, {}, std::move(pending));
      }
      // A moved-from string has unspecified contents, so it must be cleared before the next line
      // is gathered.
      pending.clear();
      skipping = false;
      if (!delivered) return;
    }
  }
  if (skipping) {
    if (!deliver(*channel, asio::error::message_size, {})) return;
  } else if (!pending.empty()) {
    if (!deliver(*channel, {}, std::move(pending))) return;
  }
  deliver(*channel, asio::error::eof, {});
}

}  // namespace

void start_line_reader(int fd, std::shared_ptr<LineChannel> channel) {
  std::thread([fd, channel = std::move(channel)] { read_lines(fd, channel); }).detach();
}

std::string LineWriter::write_line(std::string_view text) {
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text);
  line.push_back('\n');
  std::lock_guard lock(mutex_);
  std::size_t written = 0;
  // A write may take only part of the line, so each round continues after the bytes already taken.
  // When a later round fails, the beginning of the line has already gone out.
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
