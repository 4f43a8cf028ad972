// Our reader against nlohmann's own parser: both must accept and refuse the same texts, and
// build the same values, number kinds included. Two differences are intended: nlohmann files
// "-0" as the signed integer 0, ours as the double -0.0; and nlohmann takes a zero byte after
// the value for the end of the text and ignores what follows, where ours refuses the text.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.hpp"

namespace zolva {
namespace {

using nlohmann::detail::value_t;

// Compares a value of ours with nlohmann's, reporting the first difference and where it is.
template <class J>
testing::AssertionResult same_value(const J& ours, const J& theirs, const std::string& path = "$") {
  if (theirs.type() == value_t::number_integer && theirs.template get<std::int64_t>() == 0) {
    const bool negative_zero = ours.type() == value_t::number_float &&
                               ours.template get<double>() == 0.0 &&
                               std::signbit(ours.template get<double>());
    if (negative_zero) return testing::AssertionSuccess();
    return testing::AssertionFailure() << path << ": -0 should be the double -0.0";
  }
  if (ours.type() != theirs.type()) {
    return testing::AssertionFailure() << path << ": kind " << ours.type_name() << " instead of "
                                       << theirs.type_name();
  }
  switch (theirs.type()) {
    case value_t::number_float: {
      const auto a = std::bit_cast<std::uint64_t>(ours.template get<double>());
      const auto b = std::bit_cast<std::uint64_t>(theirs.template get<double>());
      if (a == b) return testing::AssertionSuccess();
      return testing::AssertionFailure() << path << ": " << ours.template get<double>()
                                         << " instead of " << theirs.template get<double>();
    }
    case value_t::array: {
      if (ours.size() != theirs.size()) {
        return testing::AssertionFailure() << path << ": " << ours.size() << " elements instead of "
                                           << theirs.size();
      }
      for (std::size_t i = 0; i < theirs.size(); ++i) {
        auto element = same_value(ours[i], theirs[i], path + "[" + std::to_string(i) + "]");
        if (!element) return element;
      }
      return testing::AssertionSuccess();
    }
    case value_t::object: {
      if (ours.size() != theirs.size()) {
        return testing::AssertionFailure() << path << ": " << ours.size() << " members instead of "
                                           << theirs.size();
      }
      // Member by member in iteration order, so the order of OrderedJson members counts too.
      auto mine = ours.begin();
      for (auto it = theirs.begin(); it != theirs.end(); ++it, ++mine) {
        if (mine.key() != it.key()) {
          return testing::AssertionFailure()
                 << path << ": key " << testing::PrintToString(mine.key()) << " instead of "
                 << testing::PrintToString(it.key());
        }
        auto member = same_value(mine.value(), it.value(), path + "." + it.key());
        if (!member) return member;
      }
      return testing::AssertionSuccess();
    }
    default:
      if (ours == theirs) return testing::AssertionSuccess();
      return testing::AssertionFailure() << path << ": value differs";
  }
}

bool is_well_formed_error(const std::string& message) {
  static const std::regex located("parse error at line [1-9][0-9]*, column [1-9][0-9]*: .+");
  static const std::regex overflow("number overflow parsing '-?[0-9][0-9.eE+-]*'");
  return std::regex_match(message, located) || std::regex_match(message, overflow);
}

// Whether `message` refuses the first zero byte of `text` as text after the value.
bool refuses_zero_byte(std::string_view text, const std::string& message) {
  const std::size_t zero = text.find('\0');
  if (zero == std::string_view::npos) return false;
  const std::string_view before = text.substr(0, zero);
  const auto breaks = std::count(before.begin(), before.end(), '\n');
  const std::size_t line = 1 + static_cast<std::size_t>(breaks);
  const std::size_t last_break = before.rfind('\n');
  const std::size_t line_start = last_break == std::string_view::npos ? 0 : last_break + 1;
  return message == "parse error at line " + std::to_string(line) + ", column " +
                        std::to_string(zero - line_start + 1) + ": unexpected text after the value";
}

// Reads `text` with both readers, from a heap copy of exactly its size (so that the sanitizer
// build catches any read past the end), and checks that they agree.
template <class J>
testing::AssertionResult agree_as(std::string_view text, Result<J> (*ours_of)(std::string_view)) {
  const auto copy = std::make_unique<char[]>(text.size() + 1);  // +1: never a zero-size new
  std::copy(text.begin(), text.end(), copy.get());
  const std::string_view exact(copy.get(), text.size());
  const Result<J> ours = ours_of(exact);
  const J theirs = J::parse(exact.begin(), exact.end(), nullptr, /*allow_exceptions=*/false);
  if (theirs.is_discarded()) {
    if (ours) return testing::AssertionFailure() << "accepted what nlohmann refuses";
    if (!is_well_formed_error(ours.error())) {
      return testing::AssertionFailure() << "malformed error text: " << ours.error();
    }
    return testing::AssertionSuccess();
  }
  if (!ours) {
    if (refuses_zero_byte(exact, ours.error())) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "refused what nlohmann accepts: " << ours.error();
  }
  return same_value(*ours, theirs);
}

testing::AssertionResult readers_agree(std::string_view text) {
  auto sorted = agree_as<Json>(text, &parse_json);
  if (!sorted) return sorted << " (Json) on " << testing::PrintToString(std::string(text));
  auto ordered = agree_as<OrderedJson>(text, &parse_ordered_json);
  if (!ordered) return ordered << " (OrderedJson) on " << testing::PrintToString(std::string(text));
  return testing::AssertionSuccess();
}

std::string nested(std::size_t depth, std::string_view open, std::string_view inner,
                   std::string_view close) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += open;
  text += inner;
  for (std::size_t i = 0; i < depth; ++i) text += close;
  return text;
}

// Valid and invalid documents at the edges of the grammar.
std::vector<std::string> corpus() {
  std::vector<std::string> texts = {
      // numbers at the boundaries of their kinds
      "0", "-0", "-0.0", "0.0", "0e0", "0E0", "-0e-0", "0e+5", "1E+2", "1e-2", "1.5e3", "-1",
      "18446744073709551615", "18446744073709551616", "-18446744073709551615",
      "9223372036854775807", "9223372036854775808", "-9223372036854775807",
      "-9223372036854775808", "-9223372036854775809", "123456789012345678901234567890",
      "-123456789012345678901234567890", "9007199254740993", "0.1", "1.0000000000000002",
      "1e308", "1.7976931348623157e308", "1.7976931348623158e308", "1.7976931348623159e308",
      "1e309", "-1e309", "1e400", "1E400", "-1e400", "4.9e-324", "2.4703282292062328e-324",
      "2.4703282292062327e-324", "1e-400", "-1e-400", "123e-400", "-123e-400",
      "1e99999999999999999999", "1e-99999999999999999999", "0e99999999999999999999",
      "1" + std::string(400, '0'), "-1" + std::string(400, '0'),
      "1" + std::string(400, '0') + "e-400", "0." + std::string(400, '0') + "1e400",
      "0." + std::string(400, '0') + "1e-400", "[1e-7,1e21,5e-324,-5e-324]",
      // numbers outside the grammar
      "01", "-01", "00", "1.", "-", "--1", ".5", "+1", "1e", "1e+", "1E-", "1.e5", "1.5.2",
      "0x10", "1_000", "Infinity", "-Infinity", "NaN", "[1.]", "[-]", "[01]", "1e5e5",
      // strings: every escape, surrogate pairs, UTF-8 of every length
      R"("")", R"("\"\\\/\b\f\n\r\t")", R"("\u0000")", R"("\u001f\u001F")", R"("\u00e9\u20AC")",
      R"("\ud83d\ude00")", R"("\uD800\uDC00")", R"("\uDBFF\uDFFF")", R"("\uFFFF\uFFFE")",
      "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"", "\"\xf4\x8f\xbf\xbf\"", "\"\xef\xbf\xbf\"",
      "\"\xee\x80\x80\xed\x9f\xbf\"", "\"\xc2\x80\xdf\xbf\"", "\"\x7f\"",
      // strings refused: escapes
      R"("\ud800")", R"("\udc00")", R"("\ud800\u0041")", R"("\ud800x")", R"("\ud800\n")",
      R"("\uD800\uD800")", R"("\udfff\ud800")", R"("\u12")", R"("\u12G4")", R"("\x")",
      R"("\'")", R"("\U0041")", R"("\)", R"("\u)", R"("\ud800\)", R"("\ud800\u)",
      // strings refused: raw control characters and ill-formed UTF-8 of each kind
      std::string("\"\0\"", 3), "\"\x01\"", "\"\x1f\"", "\"a\nb\"", "\"\t\"", "\"\x80\"",
      "\"\xbf\"", "\"\xc0\x80\"", "\"\xc1\xbf\"", "\"\xc2\"", "\"\xc2\x41\"", "\"\xe0\x80\x80\"",
      "\"\xe0\x9f\xbf\"", "\"\xed\xa0\x80\"", "\"\xed\xbf\xbf\"", "\"\xef\xbf\"",
      "\"\xf0\x80\x80\x80\"", "\"\xf0\x8f\xbf\xbf\"", "\"\xf4\x90\x80\x80\"",
      "\"\xf5\x80\x80\x80\"",
      "\"\xf8\x88\x80\x80\x80\"", "\"\xfe\"", "\"\xff\"", "\"\xe2\x82", "\"\xf0\x9f\x98", "\"abc",
      "\"", "\"\xc3\xa9\xc3\"",
      // whitespace
      " \t\r\n[ 1 , 2 ]\n", "\n\n\n{\r\n\"a\"\t:\t1\r\n}\n", "[\f1]", "[\v1]", "\xc2\xa0" "1",
      std::string("1\0", 2), std::string("[1] \0 [", 6), std::string("\n{}\n\0", 4),
      std::string("[\0]", 3), std::string("\0", 1), "", " ", "\n\t\r ",
      // literals
      "true", "false", "null", "[true,false,null]", "tru", "nul", "fals", "True", "nulll",
      "nullx", "[nul]", "t", "n", "f",
      // text after the value
      "{} {}", "1 2", "[1]x", "\"a\"\"b\"", "[1]]", "{}}", "1,", "null null",
      // byte-order mark
      "\xEF\xBB\xBF{}", "\xEF\xBB\xBF", "\xEF\xBB{}", "\xEF{}", "\xEF\xBB\xBF\xEF\xBB\xBF" "1",
      " \xEF\xBB\xBF" "1", "\xEF\xBB\xBF 1 ", "\xEF\xBB\xBF\"\xEF\xBB\xBF\"",
      // containers
      "[]", "{}", "[[]]", "[{}]", "{\"a\":[]}", "[ ]", "{ }", "[[],[[]],{}]", "[1,]", "[,1]",
      "[,]", "{,}", "{\"a\"}", "{\"a\":}", "{\"a\":1,}", "{1:2}", "{\"a\" : 1 , \"b\" : [ ] }",
      "[1 2]", "{\"a\":1 \"b\":2}", "[", "{", "]", "}", "{\"a\":]", "[}", "{]", "[1,2",
      "{\"a\":1", "{\"a\"", "{\"a\":", "{'a':1}", "{a:1}", "[\"a\":1]", "{\"a\",1}",
      // repeated keys, with scalars and containers on either side
      R"({"a":1,"a":2})", R"({"b":1,"a":2,"b":{"x":[1]}})", R"({"a":[1,2],"a":3})",
      R"({"a":{"x":1},"a":{"y":2},"b":0})", R"({"z":1,"y":2,"z":3,"y":{"z":[{"z":1,"z":2}]}})",
      R"({"k0":0,"k1":1,"k2":2,"k3":3,"k4":4,"k5":5,"k6":6,"k7":7,"k8":8,"k9":9,"k3":33})",
      R"({"k0":0,"k1":1,"k2":2,"k3":3,"k4":4,"k5":5,"k6":6,"k7":7,"k8":8,"k9":9,"kA":10})",
      R"({"":1,"":2})", R"({"\u0061":1,"a":2})", R"({"a\u0000b":1,"a":2})",
      // keys out of order, prefixes, bytes above 0x7f
      "{\"b\":1,\"a\":2,\"ab\":3,\"A\":4,\"\xc3\xa9\":5,\"aa\":6}",
      // deep but allowed
      nested(max_json_depth, "[", "", "]"), nested(max_json_depth, "[", "1", "]"),
      nested(max_json_depth / 2, "{\"k\":[", "null", "]}"),
      nested(max_json_depth - 1, "[", "{\"a\":\"b\"}", "]"),
  };
  // Long strings put every special byte at every offset of the eight-byte blocks.
  for (std::size_t offset = 0; offset < 17; ++offset) {
    for (const std::string special :
         {"\"", "\\n", "\\u00e9", "\xc3\xa9", "\x1f", "\x80", "\\", "\x7f", "\xe2\x82\xac"}) {
      texts.push_back("[\"" + std::string(offset, 'x') + special + std::string(20, 'y') + "\"]");
    }
  }
  return texts;
}

TEST(JsonReaderDifferential, AgreesWithNlohmannOnTheCorpus) {
  for (const std::string& text : corpus()) EXPECT_TRUE(readers_agree(text));
}

// A document that has a bit of everything, read cut short at every byte.
TEST(JsonReaderDifferential, AgreesOnEveryPrefix) {
  const std::string document =
      "\xEF\xBB\xBF{\"list\" : [1, -0, -0.5e-3, 18446744073709551616, true, false, null],\n"
      " \"text\":\"tab\\t \\ud83d\\ude00 \xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\",\r\n"
      " \"nested\":{\"a\":[[],{}],\"a\":{\"b\":\"c\"}}, \"n\":-9223372036854775808}  ";
  for (std::size_t length = 0; length <= document.size(); ++length) {
    EXPECT_TRUE(readers_agree(std::string_view(document).substr(0, length)));
  }
}

// Random edits of the corpus: bytes replaced, inserted, deleted and spans repeated. The engine
// and seed are fixed, so every run reads the same texts.
TEST(JsonReaderDifferential, AgreesOnMutatedDocuments) {
  const std::vector<std::string> seeds = {
      R"({"bids":[{"price":"0.5","size":"100"}],"asks":[],"n":-12.5e3,"ok":true,"x":null})",
      R"([0,-0,1e2,"\u00e9\ud83d\ude00","a\"b",{"k":[1,2,{"z":false}]},18446744073709551615])",
      "{\"\xc3\xa9\":\"\xe2\x82\xac\xf0\x9f\x98\x80\",\"a\":{\"a\":1,\"a\":[2]},"
      "\"b\":-9223372036854775808}",
      "  [ 1.5 , \"\\n\\t\\\\\" , [ ] , { } , 12345678901234567890123 ]  ",
  };
  static constexpr char interesting_bytes[] =
      "\"\\{}[]:,0123456789-+.eEu tfn\n\r\t\x00\x1f\x7f\x80\xbf\xc2\xc3\xe0\xed\xf0\xf4\xff";
  const std::string_view interesting(interesting_bytes, sizeof interesting_bytes - 1);
  std::mt19937 engine(20240611);
  const auto below = [&engine](std::size_t n) { return static_cast<std::size_t>(engine() % n); };
  std::size_t accepted = 0;
  constexpr int rounds = 20000;
  for (int round = 0; round < rounds; ++round) {
    std::string text = seeds[below(seeds.size())];
    const std::size_t edits = 1 + below(2);
    for (std::size_t edit = 0; edit < edits; ++edit) {
      const std::size_t at = below(text.size() + 1);
      const char byte = interesting[below(interesting.size())];
      switch (below(4)) {
        case 0:
          if (at < text.size()) text[at] = byte;
          break;
        case 1:
          text.insert(at, 1, byte);
          break;
        case 2:
          if (at < text.size()) text.erase(at, 1 + below(3));
          break;
        default:
          if (at < text.size()) text.insert(at, text.substr(at, 1 + below(8)));
          break;
      }
    }
    const auto agreement = readers_agree(text);
    EXPECT_TRUE(agreement);
    if (!agreement) break;  // one report is enough
    accepted += parse_json(text).has_value() ? 1 : 0;
  }
  // Both outcomes must be well represented for the comparison to mean something.
  EXPECT_GT(accepted, rounds / 50);
  EXPECT_LT(accepted, rounds - rounds / 50);
}

}  // namespace
}  // namespace zolva
