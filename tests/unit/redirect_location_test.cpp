#include "net/redirect_location.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace zolva {
namespace {

TEST(RedirectLocation, LeavesHttpsOnlyForAnotherScheme) {
  struct Case {
    std::string_view location;
    bool leaves_https;
  };
  const Case cases[] = {
      {"http://example.test/x", true},
      {"HTTP://example.test/x", true},
      {"hTtP:example.test", true},
      {"ftp://example.test/", true},
      {"javascript:alert(1)", true},
      {"a+b.c-d:rest", true},
      {"https://example.test/x", false},
      {"HTTPS://example.test/x", false},
      {"https:relative", false},
      {"//example.test/x", false},
      {"/path?next=http://example.test/", false},
      {"path/with:colon", false},
      {"?q=http:x", false},
      {"1http://example.test/", false},
      {":no-scheme", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(location_leaves_https(c.location), c.leaves_https) << c.location;
  }
}

TEST(RedirectLocation, TakesTheValueOfALocationLineWithoutItsBlanks) {
  struct Case {
    std::string_view line;
    std::optional<std::string_view> value;
  };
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
