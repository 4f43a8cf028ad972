/*
 * Checks how name and value pairs are written as a form-urlencoded query and how that query is
 * joined to a URL that may already have a query or a fragment.
 */
#include "net/form_urlencoded.hpp"

#include <gtest/gtest.h>

namespace zolva {
namespace {

TEST(FormUrlencoded, EncodesPairsInOrder) {
  struct Case {
    const char* name;
    QueryPairs pairs;
    const char* encoded;
  };
  // Besides letters and digits only * - . _ stay as they are; even ~ is escaped. The control bytes
  // are given with their length, 3, so that the zero byte is part of the value.
  const Case cases[] = {
      {"no pairs", {}, ""},
      {"one pair", {{"asset_id", "0xAbC123"}}, "asset_id=0xAbC123"},
      {"order kept, not sorted", {{"z", "1"}, {"a", "2"}, {"z", "3"}}, "z=1&a=2&z=3"},
      {"blank becomes plus", {{"q", "will it rain"}}, "q=will+it+rain"},
      {"separators are escaped", {{"a&b", "c=d&e"}}, "a%26b=c%3Dd%26e"},
      {"plus and percent are escaped", {{"p", "1+1%"}}, "p=1%2B1%25"},
      {"kept punctuation", {{"k", "*-._"}}, "k=*-._"},
      {"other ASCII punctuation", {{"k", "~!'()/?#[]@:,;$"}},
       "k=%7E%21%27%28%29%2F%3F%23%5B%5D%40%3A%2C%3B%24"},
      {"UTF-8 bytes in upper-case hex", {{"name", "Zürich €"}}, "name=Z%C3%BCrich+%E2%82%AC"},
      {"control bytes", {{"c", std::string("\t\n\0", 3)}}, "c=%09%0A%00"},
      {"empty name and value", {{"", ""}}, "="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(form_urlencode(c.pairs), c.encoded);
  }
}

TEST(FormUrlencoded, AppendsTheQueryToAUrl) {
  const QueryPairs pairs = {{"limit", "10"}, {"q", "a b"}};
  // The query goes in front of the fragment, and only a question mark before the # counts as the
  // start of a query. In m?x=1#f?g the pairs therefore follow x=1 after an &, and f?g stays at the
  // end.
  const std::pair<const char*, const char*> cases[] = {
      {"https://api.example/markets", "https://api.example/markets?limit=10&q=a+b"},
      {"https://api.example/markets?", "https://api.example/markets?limit=10&q=a+b"},
      {"https://api.example/markets?x=1", "https://api.example/markets?x=1&limit=10&q=a+b"},
      {"https://api.example/markets#top", "https://api.example/markets?limit=10&q=a+b#top"},
      {"https://api.example/m?x=1#f?g", "https://api.example/m?x=1&limit=10&q=a+b#f?g"},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(url_with_query(url, pairs), expected) << url;
  // Without pairs no question mark is added.
  EXPECT_EQ(url_with_query("https://api.example/markets", {}), "https://api.example/markets");
}

}  // namespace
}  // namespace zolva
