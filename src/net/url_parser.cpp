// The basic URL parser's state machine, run without a base URL and without a state override.
#include <string>
#include <vector>

#include "common/text.hpp"
#include "net/url.hpp"
#include "net/url_host.hpp"
#include "net/url_percent.hpp"

namespace zolva {
namespace {

using url_detail::PercentEncodeSet;
using url_detail::append_percent_encoded;

// Cannot clash with input, since at() returns bytes as 0 to 255.
constexpr int kEof = -1;

// What the unit at pointer_ is read as. A state is also stepped with kEof, which is where it
// stores what it has gathered.
enum class State {
  scheme_start,
  scheme,
  special_authority_slashes,
  special_authority_ignore_slashes,
  path_or_authority,
  authority,
  host,
  port,
  file,
  file_slash,
  file_host,
  path_start,
  path,
  opaque_path,
  query,
  fragment,
};

// The state machine reads code units as int (kEof past the end); those beyond char are no
// ASCII letter or digit.
bool is_ascii_alpha(int c) { return c >= 0 && c <= 0x7f && zolva::is_ascii_alpha(static_cast<char>(c)); }
// The zolva:: prefix is needed: a plain call would find this same function and recurse for ever.
bool is_ascii_digit(int c) { return c >= 0 && c <= 0x7f && zolva::is_ascii_digit(static_cast<char>(c)); }
// Without the cast, bytes from 0x80 up would be negative where char is signed, and would be
// trimmed as controls.
bool is_c0_control_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }

// Escapes in a path are kept as written, so the encoded dot has to be recognised here, in either
// case.
bool is_single_dot_segment(std::string_view s) {
  return s == "." || ascii_iequals(s, "%2e");
}

bool is_double_dot_segment(std::string_view s) {
  return s == ".." || ascii_iequals(s, ".%2e") ||
         ascii_iequals(s, "%2e.") || ascii_iequals(s, "%2e%2e");
}

// Accepts "C|" as well as "C:"; path_step rewrites the former when it stores the segment.
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) &&
         (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return is_windows_drive_letter(s) && s[1] == ':';
}

// Leading and trailing C0 controls and spaces go; tabs and newlines go everywhere.
std::string preprocess(std::string_view input) {
  while (!input.empty() && is_c0_control_or_space(input.front())) input.remove_prefix(1);
  while (!input.empty() && is_c0_control_or_space(input.back())) input.remove_suffix(1);
  // Removing these before parsing means that "ht\ntp:" reads as "http:" and no state has to expect
  // them.
  std::string cleaned;
  cleaned.reserve(input.size());
  for (const char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') cleaned.push_back(c);
  }
  return cleaned;
}

// Good for one run(), which moves the result out. Steps gather text in buffer_ and store it in
// url_ or path_ when a delimiter or the end arrives; finish() then assembles the path and href.
class Parser {
 public:
  explicit Parser(std::string input) : input_(std::move(input)) {}

  Result<Url> run() {
    for (;;) {
      const int c = at(pointer_);
      if (auto step = step_once(c); !step) return fail(step.error());
      if (pointer_ >= static_cast<long>(input_.size())) break;
      ++pointer_;
    }
    return finish();
  }

 private:
  int at(long index) const {
    return index >= 0 && index < static_cast<long>(input_.size())
               ? static_cast<unsigned char>(input_[static_cast<std::size_t>(index)])
               : kEof;
  }
  // The code points after the current one.
  std::string_view remaining() const {
    // At the end of input this is one past the size, where substr would throw.
    const auto next = static_cast<std::size_t>(pointer_ + 1);
    return next <= input_.size() ? std::string_view(input_).substr(next) : std::string_view();
  }
  // For special schemes a backslash counts as a slash.
  bool is_path_end(int c) const {
    return c == kEof || c == '/' || c == '?' || c == '#' || (special_ && c == '\\');
  }

  // Runs one transition on `c`, the unit at pointer_. It may move pointer_ and change state_; an
  // error ends the parse.
  Result<void> step_once(int c) {
    switch (state_) {
      case State::scheme_start:
        if (is_ascii_alpha(c)) {
          buffer_.push_back(ascii_lower(static_cast<char>(c)));
          state_ = State::scheme;
          return {};
        }
        return fail("relative URL without a base");

      case State::scheme:
        if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer_.push_back(ascii_lower(static_cast<char>(c)));
          return {};
        }
        if (c == ':') {
          url_.scheme = std::move(buffer_);
          buffer_.clear();
          special_ = is_special_scheme(url_.scheme);
          // "file" is special too, but has its own states for drive letters and an optional host,
          // so it must be tested first.
          if (url_.scheme == "file") {
            state_ = State::file;
          } else if (special_) {
            state_ = State::special_authority_slashes;
          } else if (remaining().starts_with('/')) {
            state_ = State::path_or_authority;
            // Skips the slash just peeked at; the next unit decides between an authority and a
            // path.
            ++pointer_;
          } else {
            // "localhost:8545" ends up here, with "localhost" as its scheme and "8545" as its
            // path.
            opaque_path_ = true;
            state_ = State::opaque_path;
          }
          return {};
        }
        // No scheme: without a base URL the input cannot be resolved.
        return fail("relative URL without a base");

      case State::special_authority_slashes:
        if (c == '/' && remaining().starts_with('/')) {
          ++pointer_;
        } else {
          --pointer_;
        }
        state_ = State::special_authority_ignore_slashes;
        return {};

      case State::special_authority_ignore_slashes:
        if (c != '/' && c != '\\') {
          state_ = State::authority;
          --pointer_;
        }
        return {};

      case State::path_or_authority:
        if (c == '/') {
          state_ = State::authority;
        } else {
          // In "foo:/x" the slash is already consumed and segments are stored without it, so the
          // path starts by reading 'x' again.
          state_ = State::path;
          --pointer_;
        }
        return {};

      case State::authority:
        return authority_step(c);

      case State::host:
        return host_step(c);

      case State::port:
        return port_step(c);

      case State::file:
        url_.host = "";
        url_.host_kind = UrlHostKind::empty;
        if (c == '/' || c == '\\') {
          state_ = State::file_slash;
        } else {
          state_ = State::path;
          --pointer_;
        }
        return {};

      case State::file_slash:
        if (c == '/' || c == '\\') {
          state_ = State::file_host;
        } else {
          state_ = State::path;
          --pointer_;
        }
        return {};

      case State::file_host:
        return file_host_step(c);

      case State::path_start:
        if (special_) {
          state_ = State::path;
          if (c != '/' && c != '\\') --pointer_;
        } else if (c == '?') {
          url_.query = "";
          state_ = State::query;
        } else if (c == '#') {
          url_.fragment = "";
          state_ = State::fragment;
        } else if (c != kEof) {
          state_ = State::path;
          if (c != '/') --pointer_;
        }
        return {};

      case State::path:
        path_step(c);
        return {};

      case State::opaque_path:
        if (c == '?') {
          url_.query = "";
          state_ = State::query;
        } else if (c == '#') {
          url_.fragment = "";
          state_ = State::fragment;
        } else if (c == ' ') {
          const auto rest = remaining();
          // Only the space directly before '?' or '#' is encoded: "a b ?q" becomes "a b%20?q".
          opaque_path_text_ += rest.starts_with('?') || rest.starts_with('#') ? "%20" : " ";
        } else if (c != kEof) {
          append_code_unit(opaque_path_text_, c, PercentEncodeSet::c0_control);
        }
        return {};

      case State::query:
        // The step that entered this state has set url_.query to "", so it can be dereferenced
        // here.
        if (c == '#' || c == kEof) {
          append_percent_encoded(*url_.query, buffer_,
                                 special_ ? PercentEncodeSet::special_query
                                          : PercentEncodeSet::query);
          buffer_.clear();
          if (c == '#') {
            url_.fragment = "";
            state_ = State::fragment;
          }
        } else {
          buffer_.push_back(static_cast<char>(c));
        }
        return {};

      case State::fragment:
        // Nothing ends a fragment but the input, so a further '#' or '?' is part of it.
        if (c != kEof) append_code_unit(*url_.fragment, c, PercentEncodeSet::fragment);
        return {};
    }
    return {};
  }

  // Encoding byte by byte suits UTF-8, where each byte of a character gets its own escape: C3 A9
  // becomes "%C3%A9".
  static void append_code_unit(std::string& out, int c, PercentEncodeSet set) {
    const char byte = static_cast<char>(c);
    append_percent_encoded(out, std::string_view(&byte, 1), set);
  }

  // Whether text is credentials or host is known only at an '@' or at the end of the authority. An
  // '@' moves the buffer into the credentials; at the end, what follows the last '@' is read again
  // as host and port.
  Result<void> authority_step(int c) {
    if (c == '@') {
      // The previous '@' turned out to belong to the credentials, so it is put back encoded:
      // "a@b@c" gives the username "a%40b" and the host "c".
      if (at_sign_seen_) buffer_.insert(0, "%40");
      at_sign_seen_ = true;
      for (const char unit : buffer_) {
        // The first colon separates name and password and is dropped. The flag outlives this call,
        // so later colons go into the password, even after another '@'.
        if (unit == ':' && !password_token_seen_) {
          password_token_seen_ = true;
          continue;
        }
        append_code_unit(password_token_seen_ ? url_.password : url_.username,
                         static_cast<unsigned char>(unit), PercentEncodeSet::userinfo);
      }
      buffer_.clear();
      return {};
    }
    if (is_path_end(c)) {
      if (at_sign_seen_ && buffer_.empty()) return fail("empty host");
      pointer_ -= static_cast<long>(buffer_.size()) + 1;
      buffer_.clear();
      state_ = State::host;
      return {};
    }
    buffer_.push_back(static_cast<char>(c));
    return {};
  }

  // Hands buffer_ to the host parser, as an opaque host unless the scheme is special, and moves on
  // to the port or the path.
  Result<void> set_host(bool then_port) {
    auto host = url_detail::parse_host(buffer_, !special_);
    if (!host) return fail(host.error());
    url_.host = std::move(host->text);
    url_.host_kind = host->kind;
    buffer_.clear();
    state_ = then_port ? State::port : State::path_start;
    return {};
  }

  Result<void> host_step(int c) {
    if (c == ':' && !inside_brackets_) {
      if (buffer_.empty()) return fail("empty host");
      return set_host(true);
    }
    if (is_path_end(c)) {
      --pointer_;
      if (special_ && buffer_.empty()) return fail("empty host");
      return set_host(false);
    }
    if (c == '[') inside_brackets_ = true;
    if (c == ']') inside_brackets_ = false;
    buffer_.push_back(static_cast<char>(c));
    return {};
  }

  Result<void> port_step(int c) {
    if (is_ascii_digit(c)) {
      buffer_.push_back(static_cast<char>(c));
      return {};
    }
    if (is_path_end(c)) {
      if (!buffer_.empty()) {
        std::uint32_t port = 0;
        for (const char digit : buffer_) {
          port = port * 10 + static_cast<std::uint32_t>(digit - '0');
          // Checked at each digit, so the value cannot overflow, while leading zeros do no harm:
          // "00080" is 80.
          if (port > 65535) return fail("invalid port number");
        }
        // An absent default equals no number, so schemes without one keep any port given.
        if (default_port(url_.scheme) == port) {
          url_.port.reset();
        } else {
          url_.port = static_cast<std::uint16_t>(port);
        }
        buffer_.clear();
      }
      state_ = State::path_start;
      --pointer_;
      return {};
    }
    return fail("invalid port number");
  }

  Result<void> file_host_step(int c) {
    if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
      --pointer_;
      // buffer_ is deliberately not cleared in this case: the path state carries on with "C:" in
      // it and stores it at the delimiter, which is read again. The host stays "" from
      // State::file.
      if (is_windows_drive_letter(buffer_)) {
        // "file://C:/x": the drive letter is the first path segment, not a host.
        state_ = State::path;
      } else if (buffer_.empty()) {
        url_.host = "";
        url_.host_kind = UrlHostKind::empty;
        state_ = State::path_start;
      } else {
        auto host = url_detail::parse_host(buffer_, false);
        if (!host) return fail(host.error());
        if (host->text == "localhost") {
          url_.host = "";
          url_.host_kind = UrlHostKind::empty;
        } else {
          url_.host = std::move(host->text);
          url_.host_kind = host->kind;
        }
        buffer_.clear();
        state_ = State::path_start;
      }
      return {};
    }
    buffer_.push_back(static_cast<char>(c));
    return {};
  }

  void shorten_path() {
    if (url_.scheme == "file" && path_.size() == 1 && is_normalized_windows_drive_letter(path_[0])) {
      return;
    }
    if (!path_.empty()) path_.pop_back();
  }

  // Gathers one segment, encoded as it is read, and settles it at a delimiter or the end.
  void path_step(int c) {
    if (is_path_end(c)) {
      const bool slash = c == '/' || (special_ && c == '\\');
      if (is_double_dot_segment(buffer_)) {
        shorten_path();
        // When a dot segment comes last, an empty segment keeps the trailing slash: "/a/b/.."
        // becomes "/a/", and likewise "/a/." below.
        if (!slash) path_.emplace_back();
      } else if (is_single_dot_segment(buffer_)) {
        if (!slash) path_.emplace_back();
      } else {
        if (url_.scheme == "file" && path_.empty() && is_windows_drive_letter(buffer_)) {
          buffer_[1] = ':';
        }
        // Empty segments are stored too, which preserves "/a//b" and the slash at the end of
        // "/a/".
        path_.push_back(buffer_);
      }
      buffer_.clear();
      if (c == '?') {
        url_.query = "";
        state_ = State::query;
      } else if (c == '#') {
        url_.fragment = "";
        state_ = State::fragment;
      }
      return;
    }
    append_code_unit(buffer_, c, PercentEncodeSet::path);
  }

  Url finish() {
    if (opaque_path_) {
      url_.opaque_path = true;
      url_.path = std::move(opaque_path_text_);
    } else {
      // A slash goes before each segment, so no segments give "" and a single empty one gives "/".
      for (const auto& segment : path_) url_.path += "/" + segment;
    }

    std::string& href = url_.href;
    href = url_.scheme + ":";
    if (url_.host) {
      href += "//";
      if (!url_.username.empty() || !url_.password.empty()) {
        href += url_.username;
        if (!url_.password.empty()) href += ":" + url_.password;
        href += "@";
      }
      href += *url_.host;
      if (url_.port) href += ":" + std::to_string(*url_.port);
    } else if (!opaque_path_ && path_.size() > 1 && path_[0].empty()) {
      // Keeps "web+demo:/.//x" from reading back with "x" as its host.
      href += "/.";
    }
    href += url_.path;
    // A query that is present but empty keeps its "?", unlike an absent one; the fragment below
    // works alike.
    if (url_.query) href += "?" + *url_.query;
    if (url_.fragment) href += "#" + *url_.fragment;
    return std::move(url_);
  }

  std::string input_;
  // Signed, because steps move it backwards as well as forwards.
  long pointer_ = 0;
  State state_ = State::scheme_start;
  // Raw text of the part being read, except that the scheme is lower-cased and a path segment
  // already encoded. It must be empty when the next part starts, apart from a drive letter passed
  // on by file_host_step.
  std::string buffer_;
  bool special_ = false;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
  bool opaque_path_ = false;
  std::string opaque_path_text_;
  // Encoded segments without slashes; unused when opaque_path_ is set.
  std::vector<std::string> path_;
  Url url_;
};

}  // namespace

// Compares exactly, so the scheme must already be in lower case, as the parser makes it; the same
// holds for default_port.
bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

Result<Url> parse_url(std::string_view input) { return Parser(preprocess(input)).run(); }

}  // namespace zolva
