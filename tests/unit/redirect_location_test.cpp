/*
 * Checks the two text helpers for redirects, each with a table run in a loop.
 * location_header_value cuts the value out of a raw header line, and location_scheme names the
 * scheme of such a value in lower case; both answer nullopt when there is nothing to name.
 */
#include "net/redirect_location.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace zolva {
namespace {

TEST(RedirectLocation, NamesTheSchemeOfAnAbsoluteLocationOnly) {
  struct Case {
    std::string_view location;
    std::optional<std::string_view> scheme;
  };
  // A colon ends a scheme only if the text before it starts with a letter and holds no slash or
  // question mark: "path/with:colon" and "1http:" have none, while "https:relative" needs no
  // slashes to count.
  const Case cases[] = {
      {"http://example.test/x", "http"},
      {"HTTP://example.test/x", "http"},
      {"hTtP:example.test", "http"},
      {"ftp://example.test/", "ftp"},
      {"javascript:alert(1)", "javascript"},
      {"a+b.c-d:rest", "a+b.c-d"},
      {"https://example.test/x", "https"},
      {"HTTPS://example.test/x", "https"},
      {"https:relative", "https"},
      {"//example.test/x", std::nullopt},
      {"/path?next=http://example.test/", std::nullopt},
      {"path/with:colon", std::nullopt},
      {"?q=http:x", std::nullopt},
      {"1http://example.test/", std::nullopt},
      {":no-scheme", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(location_scheme(c.location), c.scheme) << c.location;
  }
}

TEST(RedirectLocation, TakesTheValueOfALocationLineWithoutItsBlanks) {
  struct Case {
    std::string_view line;
    std::optional<std::string_view> value;
  };
  // An empty value differs from nullopt: "Location:\r\n" is the header without a value,
  // "Location-Hint:" another header.
  const Case cases[] = {
      {"Location: http://example.test/\r\n", "http://example.test/"},
      {"location:\t /next \t\r\n", "/next"},
      {"LOCATION:x\n", "x"},
      {"Location:\r\n", ""},
      {"Location-Hint: /x\r\n", std::nullopt},
      {"Content-Location: /x\r\n", std::nullopt},
      {"X-Location: /x\r\n", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(location_header_value(c.line), c.value) << c.line;
  }
}

}  // namespace
}  // namespace zolva
