/*
 * Checks how load_config turns environment variables into a Config or a single error text. The
 * tests leave the process environment alone: fake_env wraps a map as the lookup, load runs the
 * loader on it, and load_ok also records a failure if the loader refuses. Parameterised suites
 * cover the key, the order limit, the order of errors and the read-only switch; plain tests cover
 * the address, hosts, URLs and read_env. A blank value counts as unset throughout. A value that is
 * not valid UTF-8 does too, except for the read-only switch, which refuses it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/build_settings.hpp"
#include "eth/wallet.hpp"
#include "mcp/config.hpp"

namespace zolva {
namespace {

using Vars = std::map<std::string, std::string>;

// An environment made of exactly the given variables.
EnvLookup fake_env(Vars vars) {
  // The map moves into the closure, so the lookup stays usable after fake_env has returned. A
  // missing name gives nullopt, while a name mapped to an empty text gives that empty text, which
  // lets the tests treat unset and blank as separate inputs.
  return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
    const auto found = vars.find(name);
    if (found == vars.end()) return std::nullopt;
    return found->second;
  };
}

Result<Config> load(Vars vars) { return load_config(fake_env(std::move(vars))); }

// EXPECT_TRUE does not end the function, so after a refusal a default Config is returned in place
// of a dereferenced error. The caller carries on with its own checks, which may add more failures
// to the first one.
Config load_ok(Vars vars) {
  auto config = load(std::move(vars));
  EXPECT_TRUE(config.has_value()) << config.error();
  return config.has_value() ? std::move(*config) : Config{};
}

// These messages are compared whole, so a change of wording in the loader has to be made here as
// well.
const std::string key_error = "ZOLVA_PRIVATE_KEY is not a valid private key";
const std::string number_error = "ZOLVA_MAX_ORDER_USD must be a number";
const std::string conflict_error =
    "ZOLVA_HTTP_ADDR is a public read-only server: unset ZOLVA_PRIVATE_KEY";

// Known keys and the addresses they control.
const std::string key_mixed = "4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";
const std::string key_mixed_upper =
    "4C0883A69102937D6231471B5DBB6204FE5129617082792AE468D01A3F362318";
const std::string key_mixed_address = "0x2c7536E3605D9C16a7a3D7b1898e529396a65c23";
const std::string key_one = "0000000000000000000000000000000000000000000000000000000000000001";
const std::string key_one_address = "0x7E5F4552091A69125d5DfCb7b8C2659029395Bdf";
// The order n of the secp256k1 group. A private key must lie between 1 and n - 1, so n is the
// first value refused at the upper end and the next constant, n - 1, is the largest one accepted.
const std::string group_order = "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141";
const std::string group_order_minus_one =
    "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364140";
const std::string group_order_minus_one_address = "0x80C0dbf239224071c59dD8970ab9d542E3414aB2";

TEST(LoadConfig, EmptyEnvironmentGivesTheDefaults) {
  const Config config = load_ok({});
  EXPECT_FALSE(config.signer.has_value());
  EXPECT_EQ(config.max_order_usd, 100.0);
  EXPECT_FALSE(config.http_addr.has_value());
  EXPECT_EQ(config.http_hosts,
            (std::vector<std::string>{build::hosted_host_name, "localhost", "127.0.0.1"}));
  // env_url strips trailing slashes from a default too, so a build default written with one would
  // no longer equal the loaded text.
  EXPECT_EQ(config.api_url, build::default_api_url);
  EXPECT_EQ(config.clob_url, build::default_clob_url);
  EXPECT_EQ(config.rpc_url, build::default_rpc_url);
  EXPECT_FALSE(config.read_only);
}

TEST(LoadConfig, AsksTheLookupForEveryVariable) {
  std::vector<std::string> asked;
  // Answering unset to every name takes the loader through its default path to the end, with no
  // early error to cut the list short. The check below asks only that each name was looked up; a
  // further variable, a repeated read or another order passes.
  const EnvLookup recording = [&asked](const char* name) -> std::optional<std::string> {
    asked.emplace_back(name);
    return std::nullopt;
  };
  ASSERT_TRUE(load_config(recording).has_value());
  for (const char* name : {"ZOLVA_PRIVATE_KEY", "ZOLVA_MAX_ORDER_USD", "ZOLVA_HTTP_ADDR",
                           "ZOLVA_HTTP_HOSTS", "ZOLVA_API_URL", "ZOLVA_CLOB_URL", "ZOLVA_RPC_URL",
                           "ZOLVA_READ_ONLY"}) {
    EXPECT_NE(std::find(asked.begin(), asked.end(), name), asked.end()) << name;
  }
}

// --- ZOLVA_PRIVATE_KEY ---------------------------------------------------------------------

struct KeyCase {
  std::string value;
  std::string address;  // empty: refused
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to show the parameter;
// without it the struct would appear as raw bytes. PrintToString quotes and escapes the text, so
// blanks and control characters stay visible.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << testing::PrintToString(c.value); }

class PrivateKeyTest : public testing::TestWithParam<KeyCase> {};

TEST_P(PrivateKeyTest, AcceptsExactlyTheValidScalars) {
  const KeyCase& c = GetParam();
  const auto config = load({{"ZOLVA_PRIVATE_KEY", c.value}});
  // A refusal must carry the same key error whatever is wrong with the text: length, digits or
  // range.
  if (c.address.empty()) {
    ASSERT_FALSE(config.has_value());
    EXPECT_EQ(config.error(), key_error);
    return;
  }
  ASSERT_TRUE(config.has_value()) << config.error();
  ASSERT_TRUE(config->signer.has_value());
  // The address is derived from the parsed key, so a digit lost or altered while trimming or
  // removing the prefix would show here, even though loading succeeded.
  EXPECT_EQ(to_checksum_address(config->signer->address()), c.address);
}

// Trimming comes before the prefix is removed, and one prefix at most is removed, so a doubled one
// is refused. Exactly 64 digits must remain: substr(1) leaves 63 and an added "0" makes 65, and
// short keys are not padded. The cases with "g", an inner blank or a leading "+" replace digits
// and keep the length at 64, so only a check of the characters can refuse them.
INSTANTIATE_TEST_SUITE_P(
    Config, PrivateKeyTest,
    testing::Values(
        KeyCase{key_mixed, key_mixed_address}, KeyCase{"0x" + key_mixed, key_mixed_address},
        KeyCase{"0X" + key_mixed_upper, key_mixed_address},
        KeyCase{"  \t0X" + key_mixed_upper + " \n", key_mixed_address},
        KeyCase{"\u00a0\u3000" + key_mixed + "\u3000\u00a0", key_mixed_address},
        KeyCase{key_one, key_one_address}, KeyCase{"0x" + key_one, key_one_address},
        KeyCase{group_order_minus_one, group_order_minus_one_address},
        KeyCase{"0x" + group_order_minus_one, group_order_minus_one_address},
        // refused: wrong lengths, no digits, bad characters, zero, n and above
        KeyCase{key_mixed.substr(1), ""}, KeyCase{key_mixed + "0", ""},
        KeyCase{"0x" + key_mixed.substr(1), ""}, KeyCase{"0x" + key_mixed + "00", ""},
        KeyCase{key_mixed.substr(2), ""}, KeyCase{"0x", ""}, KeyCase{"0x0x" + key_mixed, ""},
        KeyCase{"x" + key_mixed, ""}, KeyCase{"0" + key_mixed.substr(1, 62) + "g", ""},
        KeyCase{key_mixed.substr(0, 32) + " " + key_mixed.substr(33), ""},
        KeyCase{"+" + key_mixed.substr(1), ""},
        KeyCase{std::string(64, '0'), ""}, KeyCase{"0x" + std::string(64, '0'), ""},
        KeyCase{group_order, ""}, KeyCase{"0x" + group_order, ""},
        KeyCase{std::string(64, 'f'), ""}, KeyCase{std::string(64, 'F'), ""}));

// Only white space counts as blank. A bare "0x" has no digits either, but the suite above expects
// it to be refused.
TEST(LoadConfig, BlankKeyCountsAsUnset) {
  for (const std::string blank : {"", " ", "\t \n", "\u00a0\u3000"}) {
    const Config config = load_ok({{"ZOLVA_PRIVATE_KEY", blank}});
    EXPECT_FALSE(config.signer.has_value()) << testing::PrintToString(blank);
  }
}

TEST(LoadConfig, KeyOfInvalidUtf8CountsAsUnset) {
  // Invalid bytes make the whole value absent, not a bad key.
  for (const std::string& bad : {std::string("\xff"), key_mixed + "\xff",
                                std::string("\xc0\xaf") + key_mixed}) {
    // The second and third values hold a complete valid key beside the bad bytes. Skipping just
    // those bytes would produce a wallet, so these cases tell that apart from dropping the whole
    // value.
    const Config config = load_ok({{"ZOLVA_PRIVATE_KEY", bad}});
    EXPECT_FALSE(config.signer.has_value()) << testing::PrintToString(bad);
  }
}

TEST(LoadConfig, KeyErrorNeverQuotesTheKey) {
  // One digit too many makes 65, which forces the error. Searching for the first 16 digits also
  // catches a message that quotes only the start of the key.
  const auto config = load({{"ZOLVA_PRIVATE_KEY", key_mixed + "1"}});
  ASSERT_FALSE(config.has_value());
  EXPECT_EQ(config.error().find(key_mixed.substr(0, 16)), std::string::npos);
}

// --- ZOLVA_MAX_ORDER_USD -------------------------------------------------------------------

struct NumberCase {
  std::string value;
  std::optional<double> expected;  // absent: refused
};

void PrintTo(const NumberCase& c, std::ostream* os) { *os << testing::PrintToString(c.value); }

class MaxOrderUsdTest : public testing::TestWithParam<NumberCase> {};

TEST_P(MaxOrderUsdTest, ParsesTheDecimalForms) {
  const NumberCase& c = GetParam();
  const auto config = load({{"ZOLVA_MAX_ORDER_USD", c.value}});
  if (!c.expected) {
    ASSERT_FALSE(config.has_value()) << config->max_order_usd;
    EXPECT_EQ(config.error(), number_error);
    return;
  }
  ASSERT_TRUE(config.has_value()) << config.error();
  const double want = *c.expected;
  // NaN equals nothing, itself included, so EXPECT_EQ could not accept it. Its sign is left
  // unchecked, which lets "-nan" share the expectation of "nan".
  if (std::isnan(want)) {
    EXPECT_TRUE(std::isnan(config->max_order_usd)) << config->max_order_usd;
  } else {
    EXPECT_EQ(config->max_order_usd, want);
    // 0 and -0 compare equal, so only the sign bit shows that "-0" kept its sign and that "1e-400"
    // came down to positive zero.
    EXPECT_EQ(std::signbit(config->max_order_usd), std::signbit(want));
  }
}

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The form of the text decides acceptance, not its size or sign: "1e400" loads as infinity and
// "-5" as a negative limit. At least one digit is needed beside the point, so ".5" and "5." pass
// while "." and ".e1" do not, and an exponent needs whole digits of its own. The words for
// infinity must be complete, which rules out "infin" and "inf5". White space is trimmed at the
// ends only, so "- 5" and "1 2" are refused.
INSTANTIATE_TEST_SUITE_P(
    Config, MaxOrderUsdTest,
    testing::Values(
        NumberCase{"1e3", 1000.0}, NumberCase{"1E3", 1000.0}, NumberCase{"-5", -5.0},
        NumberCase{"250", 250.0}, NumberCase{"0", 0.0}, NumberCase{"-0", -0.0},
        NumberCase{"0.1", 0.1}, NumberCase{".5", 0.5}, NumberCase{"5.", 5.0},
        NumberCase{"+1", 1.0}, NumberCase{"-.5", -0.5}, NumberCase{"+5.", 5.0},
        NumberCase{"2.5e-1", 0.25}, NumberCase{"1e+2", 100.0}, NumberCase{"1.e2", 100.0},
        NumberCase{".5E-1", 0.05}, NumberCase{"007", 7.0},
        NumberCase{"  12.5 \t", 12.5}, NumberCase{"\u00a012.5\u3000", 12.5},
        // outside the double range the number still has the accepted form
        NumberCase{"1e400", inf}, NumberCase{"1e-400", 0.0},
        NumberCase{"NaN", nan}, NumberCase{"nan", nan}, NumberCase{"-nan", nan},
        NumberCase{"inf", inf}, NumberCase{"-inf", -inf}, NumberCase{"+Inf", inf},
        NumberCase{"infinity", inf}, NumberCase{"INFINITY", inf}, NumberCase{"-Infinity", -inf},
        // refused
        NumberCase{"5 usd", std::nullopt}, NumberCase{"5usd", std::nullopt},
        NumberCase{"$5", std::nullopt}, NumberCase{"1,000", std::nullopt},
        NumberCase{"1_000", std::nullopt}, NumberCase{"0x10", std::nullopt},
        NumberCase{"0x1p3", std::nullopt}, NumberCase{"e5", std::nullopt},
        NumberCase{".", std::nullopt}, NumberCase{"+", std::nullopt},
        NumberCase{"-", std::nullopt}, NumberCase{".e1", std::nullopt},
        NumberCase{"1e", std::nullopt}, NumberCase{"1e+", std::nullopt},
        NumberCase{"1e2.5", std::nullopt}, NumberCase{"1.2.3", std::nullopt},
        NumberCase{"--1", std::nullopt}, NumberCase{"+-1", std::nullopt},
        NumberCase{"- 5", std::nullopt}, NumberCase{"1 2", std::nullopt},
        NumberCase{"inf5", std::nullopt}, NumberCase{"infin", std::nullopt},
        NumberCase{"nan(1)", std::nullopt}, NumberCase{"nanx", std::nullopt},
        NumberCase{"one", std::nullopt}, NumberCase{"5\u00a0usd", std::nullopt}));

TEST(LoadConfig, BlankOrInvalidMaxOrderUsdCountsAsUnset) {
  // Validity as UTF-8 is settled before the number is parsed: "5\xff" gives the default of 100,
  // while "5 usd", which is valid text, gives the number error. The last value is a surrogate in
  // UTF-8 form, which the encoding forbids.
  for (const std::string value : {"", "  ", "\u3000", "5\xff", "\xed\xa0\x80"}) {
    const Config config = load_ok({{"ZOLVA_MAX_ORDER_USD", value}});
    EXPECT_EQ(config.max_order_usd, 100.0) << testing::PrintToString(value);
  }
}

// --- error order -----------------------------------------------------------------------------

struct ErrorOrderCase {
  // Shown by PrintTo when a case is reported. The suite passes no name generator, so the test
  // names themselves end in an index.
  std::string name;
  Vars vars;
  std::string error;
};

void PrintTo(const ErrorOrderCase& c, std::ostream* os) { *os << c.name; }

class ErrorOrderTest : public testing::TestWithParam<ErrorOrderCase> {};

TEST_P(ErrorOrderTest, ReportsTheFirstErrorOnly) {
  const auto config = load(GetParam().vars);
  ASSERT_FALSE(config.has_value());
  // Equality with one message also shows that nothing is appended for the later errors in the same
  // environment.
  EXPECT_EQ(config.error(), GetParam().error);
}

// The order fixed here is the key, then the number, then the conflict between key and address. The
// conflict needs only a key that parsed and an address that is set. Read-only mode does not lift
// it, and the address is not examined first, as " localhost " without a port shows. In
// "bad_number_without_key" there is an address but no key, so the number is the only error.
INSTANTIATE_TEST_SUITE_P(
    Config, ErrorOrderTest,
    testing::Values(
        ErrorOrderCase{"bad_key_and_bad_number",
                       {{"ZOLVA_PRIVATE_KEY", "0x12"}, {"ZOLVA_MAX_ORDER_USD", "5 usd"}},
                       key_error},
        ErrorOrderCase{"bad_key_and_addr",
                       {{"ZOLVA_PRIVATE_KEY", group_order}, {"ZOLVA_HTTP_ADDR", "0.0.0.0:8080"}},
                       key_error},
        ErrorOrderCase{"bad_key_bad_number_and_addr",
                       {{"ZOLVA_PRIVATE_KEY", "zz"},
                        {"ZOLVA_MAX_ORDER_USD", "x"},
                        {"ZOLVA_HTTP_ADDR", "0.0.0.0:8080"}},
                       key_error},
        ErrorOrderCase{"bad_number_before_conflict",
                       {{"ZOLVA_PRIVATE_KEY", key_mixed},
                        {"ZOLVA_MAX_ORDER_USD", "1,000"},
                        {"ZOLVA_HTTP_ADDR", "0.0.0.0:8080"}},
                       number_error},
        ErrorOrderCase{"bad_number_without_key",
                       {{"ZOLVA_MAX_ORDER_USD", "0x10"}, {"ZOLVA_HTTP_ADDR", "0.0.0.0:8080"}},
                       number_error},
        ErrorOrderCase{"conflict",
                       {{"ZOLVA_PRIVATE_KEY", key_mixed}, {"ZOLVA_HTTP_ADDR", "0.0.0.0:8080"}},
                       conflict_error},
        ErrorOrderCase{"conflict_even_when_read_only",
                       {{"ZOLVA_PRIVATE_KEY", "0x" + key_mixed},
                        {"ZOLVA_HTTP_ADDR", "127.0.0.1:0"},
                        {"ZOLVA_READ_ONLY", "true"}},
                       conflict_error},
        ErrorOrderCase{"conflict_with_unusable_addr",
                       {{"ZOLVA_PRIVATE_KEY", key_one}, {"ZOLVA_HTTP_ADDR", " localhost "}},
                       conflict_error}));

// --- ZOLVA_HTTP_ADDR -----------------------------------------------------------------------

TEST(LoadConfig, HttpAddrIsStoredTrimmedAndUnvalidated) {
  // Whatever text remains after trimming is stored, so a malformed address passes the loader and
  // can only fail where it is used. The inner blanks of "not an address at all" stay.
  const struct {
    std::string value;
    std::optional<std::string> expected;
  } cases[] = {
      {"127.0.0.1:8080", "127.0.0.1:8080"},
      {"  0.0.0.0:8080\n", "0.0.0.0:8080"},
      {"\u00a0[::1]:0\u3000", "[::1]:0"},
      {"localhost", "localhost"},
      {"not an address at all", "not an address at all"},
      {"", std::nullopt},
      {" \t ", std::nullopt},
      {"127.0.0.1:80\xff", std::nullopt},
  };
  for (const auto& c : cases) {
    const Config config = load_ok({{"ZOLVA_HTTP_ADDR", c.value}});
    EXPECT_EQ(config.http_addr, c.expected) << testing::PrintToString(c.value);
  }
}

TEST(LoadConfig, BlankHttpAddrWithKeyIsLocalModeWithWallet) {
  // If the blank address counted as set, this environment would be refused with the conflict
  // error.
  const Config config = load_ok({{"ZOLVA_PRIVATE_KEY", key_mixed}, {"ZOLVA_HTTP_ADDR", "  "}});
  EXPECT_TRUE(config.signer.has_value());
  EXPECT_FALSE(config.http_addr.has_value());
}

TEST(LoadConfig, HttpAddrWithBlankKeyIsHostedMode) {
  // The reverse of the test above: a blank key must neither raise the key error nor conflict with
  // the address.
  const Config config = load_ok({{"ZOLVA_PRIVATE_KEY", " "}, {"ZOLVA_HTTP_ADDR", "127.0.0.1:0"}});
  EXPECT_FALSE(config.signer.has_value());
  EXPECT_EQ(config.http_addr, "127.0.0.1:0");
}

// --- ZOLVA_HTTP_HOSTS ----------------------------------------------------------------------

TEST(LoadConfig, HttpHostsAreSplitTrimmedAndKeptInOrder) {
  using Hosts = std::vector<std::string>;
  const Hosts defaults{build::hosted_host_name, "localhost", "127.0.0.1"};
  // Only commas separate. " a , ,B," splits into " a ", " ", "B" and an empty piece; trimming each
  // and dropping the empty ones leaves "a" and "B". Letter case, ports, duplicates and the blank
  // inside "a b" are kept. The comma in " , " keeps the value from being blank, so it replaces the
  // defaults with an empty list.
  const struct {
    std::string value;
    Hosts expected;
  } cases[] = {
      {" a , ,B,", {"a", "B"}},
      {"Example.COM", {"Example.COM"}},
      {"b,a,b", {"b", "a", "b"}},
      {"localhost:8080,[::1]", {"localhost:8080", "[::1]"}},
      {"a\t,\nb\u00a0,\u3000c", {"a", "b", "c"}},
      {"a b, c", {"a b", "c"}},
      // a set value without pieces: no Host names at all
      {" , ", {}},
      {",", {}},
      {",,\u00a0,", {}},
      // blank or not valid UTF-8: unset, so the defaults
      {"", defaults},
      {"   ", defaults},
      {"a,\xff", defaults},
  };
  for (const auto& c : cases) {
    const Config config = load_ok({{"ZOLVA_HTTP_HOSTS", c.value}});
    EXPECT_EQ(config.http_hosts, c.expected) << testing::PrintToString(c.value);
  }
}

TEST(SplitHosts, SplitsOnCommasAndDropsEmptyPieces) {
  EXPECT_EQ(split_hosts("x, y ,z"), (std::vector<std::string>{"x", "y", "z"}));
  // split_hosts itself knows no defaults: an empty text gives an empty list. The default names
  // that an empty variable gets from load_config are chosen outside it.
  EXPECT_EQ(split_hosts(""), std::vector<std::string>{});
  EXPECT_EQ(split_hosts(" \u2003 , \u00a0"), std::vector<std::string>{});
  EXPECT_EQ(split_hosts(",a,,a,"), (std::vector<std::string>{"a", "a"}));
}

// --- URLs ----------------------------------------------------------------------------------

TEST(LoadConfig, UrlsLoseEveryTrailingSlash) {
  const struct {
    std::string value;
    std::string expected;
  } cases[] = {
      {"http://127.0.0.1:1234", "http://127.0.0.1:1234"},
      {"http://127.0.0.1:1234/", "http://127.0.0.1:1234"},
      {"https://api.example.org///", "https://api.example.org"},
      {"https://api.example.org/v1/", "https://api.example.org/v1"},
      {"https://api.example.org/v1//x/", "https://api.example.org/v1//x"},
      {"  https://api.example.org/  ", "https://api.example.org"},
      {"\u00a0https://api.example.org/\u3000", "https://api.example.org"},
      // only trailing "/" is removed; a blank before it stays
      {"https://api.example.org/ /", "https://api.example.org/ "},
      {"not a url/", "not a url"},
      {"/", ""},
      {"///", ""},
  };
  for (const auto& c : cases) {
    const Config config = load_ok(
        {{"ZOLVA_API_URL", c.value}, {"ZOLVA_CLOB_URL", c.value}, {"ZOLVA_RPC_URL", c.value}});
    EXPECT_EQ(config.api_url, c.expected) << testing::PrintToString(c.value);
    EXPECT_EQ(config.clob_url, c.expected) << testing::PrintToString(c.value);
    EXPECT_EQ(config.rpc_url, c.expected) << testing::PrintToString(c.value);
  }
}

TEST(LoadConfig, EachUrlComesFromItsOwnVariable) {
  // Three different values expose a mix-up between the variables, which the test above cannot show
  // because it gives the same value to all three.
  const Config config = load_ok({{"ZOLVA_API_URL", "http://api/"},
                                 {"ZOLVA_CLOB_URL", "http://clob//"},
                                 {"ZOLVA_RPC_URL", "http://rpc"}});
  EXPECT_EQ(config.api_url, "http://api");
  EXPECT_EQ(config.clob_url, "http://clob");
  EXPECT_EQ(config.rpc_url, "http://rpc");
}

TEST(LoadConfig, BlankOrInvalidUrlsGiveTheDefaults) {
  for (const std::string value : {"", "  ", "http://x\xff/", "\xc3"}) {
    const Config config = load_ok(
        {{"ZOLVA_API_URL", value}, {"ZOLVA_CLOB_URL", value}, {"ZOLVA_RPC_URL", value}});
    EXPECT_EQ(config.api_url, build::default_api_url) << testing::PrintToString(value);
    EXPECT_EQ(config.clob_url, build::default_clob_url);
    EXPECT_EQ(config.rpc_url, build::default_rpc_url);
  }
}

TEST(EnvUrl, DefaultAlsoLosesTrailingSlashes) {
  // The slash rule holds whether the text comes from the variable or from the default, so a caller
  // need not tidy the default it passes.
  EXPECT_EQ(env_url(fake_env({}), "ZOLVA_API_URL", "https://d.example//"), "https://d.example");
  EXPECT_EQ(env_url(fake_env({{"ZOLVA_API_URL", " "}}), "ZOLVA_API_URL", "https://d.example"),
            "https://d.example");
}

// --- ZOLVA_READ_ONLY -----------------------------------------------------------------------

const std::string read_only_error =
    "ZOLVA_READ_ONLY must be one of 1, yes, true, on, 0, no, false, off";

struct SwitchCase {
  std::string value;
  std::optional<bool> read_only;  // absent: start-up fails
};

void PrintTo(const SwitchCase& c, std::ostream* os) { *os << testing::PrintToString(c.value); }

class ReadOnlySwitchTest : public testing::TestWithParam<SwitchCase> {};

TEST_P(ReadOnlySwitchTest, NeverReadsAnUnknownValueAsOff) {
  const SwitchCase& c = GetParam();
  const auto config = load({{"ZOLVA_READ_ONLY", c.value}});
  // Falling back to off would load a Config with read_only false although the variable had been
  // set to something else, so an unknown word has to be an error.
  if (!c.read_only) {
    ASSERT_FALSE(config.has_value()) << "read_only=" << config->read_only;
    EXPECT_EQ(config.error(), read_only_error);
    return;
  }
  ASSERT_TRUE(config.has_value()) << config.error();
  EXPECT_EQ(config->read_only, *c.read_only);
}

// After trimming, the whole text must equal one of the listed words, so "yes please", "true," and
// "01" are refused. White space is judged by Unicode but letters are folded for ASCII only. A
// stray byte is an error here, where the same byte in the order limit would make that setting
// unset. "\xc0\xb1" is an overlong encoding of "1", which a lax decoder would take for on.
INSTANTIATE_TEST_SUITE_P(
    Config, ReadOnlySwitchTest,
    testing::Values(
        // the words that turn it on, in any letter case, trimmed
        SwitchCase{"1", true}, SwitchCase{"yes", true}, SwitchCase{"true", true},
        SwitchCase{"on", true}, SwitchCase{"TRUE", true}, SwitchCase{"True", true},
        SwitchCase{"tRuE", true}, SwitchCase{"Yes", true}, SwitchCase{"YES", true},
        SwitchCase{"On", true}, SwitchCase{"ON", true}, SwitchCase{"oN", true},
        SwitchCase{" yes ", true}, SwitchCase{"\ttrue\n", true}, SwitchCase{" \r\n1\v\f", true},
        SwitchCase{"\u00a01\u3000", true}, SwitchCase{"\u00a0On\u2028", true},
        // the words that turn it off
        SwitchCase{"0", false}, SwitchCase{"no", false}, SwitchCase{"false", false},
        SwitchCase{"off", false}, SwitchCase{"NO", false}, SwitchCase{"No", false},
        SwitchCase{"FALSE", false}, SwitchCase{"False", false}, SwitchCase{"OFF", false},
        SwitchCase{"Off", false}, SwitchCase{" off\t", false}, SwitchCase{"\u00a00\u00a0", false},
        // blank counts as unset
        SwitchCase{"", false}, SwitchCase{"  ", false}, SwitchCase{"\t\n", false},
        SwitchCase{"\u00a0\u3000", false},
        // anything else stops start-up
        SwitchCase{"enabled", std::nullopt}, SwitchCase{"disabled", std::nullopt},
        SwitchCase{"y", std::nullopt}, SwitchCase{"n", std::nullopt},
        SwitchCase{"t", std::nullopt}, SwitchCase{"f", std::nullopt},
        SwitchCase{"1.0", std::nullopt}, SwitchCase{"2", std::nullopt},
        SwitchCase{"01", std::nullopt}, SwitchCase{"-1", std::nullopt},
        SwitchCase{"+1", std::nullopt}, SwitchCase{"yes please", std::nullopt},
        SwitchCase{"true,", std::nullopt}, SwitchCase{"\"true\"", std::nullopt},
        SwitchCase{"o n", std::nullopt}, SwitchCase{"readonly", std::nullopt},
        SwitchCase{"\u200btrue", std::nullopt},  // a zero-width space is not white space
        // non-ASCII letters are not folded: the Kelvin sign and a dotted capital I
        SwitchCase{"\u212a", std::nullopt}, SwitchCase{"\u0130", std::nullopt},
        SwitchCase{"on\u0130", std::nullopt},
        // a value that is not UTF-8 is set, and not one of the words
        SwitchCase{"true\xff", std::nullopt}, SwitchCase{"\xff", std::nullopt},
        SwitchCase{"\xc0\xb1", std::nullopt}));

TEST(LoadConfig, ReadOnlyUnsetIsOff) { EXPECT_FALSE(load_ok({}).read_only); }

TEST(LoadConfig, ReadOnlyErrorComesAfterTheOtherErrors) {
  // The switch is read last: an earlier error is reported first, and every other setting is read
  // before the switch stops start-up.
  const auto key = load({{"ZOLVA_PRIVATE_KEY", "0x12"}, {"ZOLVA_READ_ONLY", "enabled"}});
  ASSERT_FALSE(key.has_value());
  EXPECT_EQ(key.error(), key_error);
  const auto number = load({{"ZOLVA_MAX_ORDER_USD", "x"}, {"ZOLVA_READ_ONLY", "enabled"}});
  ASSERT_FALSE(number.has_value());
  EXPECT_EQ(number.error(), number_error);
  // The conflict depends on two settings together, and it too must be reported ahead of the
  // switch.
  const auto conflict = load(
      {{"ZOLVA_PRIVATE_KEY", key_mixed}, {"ZOLVA_HTTP_ADDR", "127.0.0.1:0"}, {"ZOLVA_READ_ONLY", "y"}});
  ASSERT_FALSE(conflict.has_value());
  EXPECT_EQ(conflict.error(), conflict_error);
  // With a valid key and no address nothing earlier fails, so the same bad switch value now comes
  // to light. That shows the results above depend on order and not on the switch being skipped.
  const auto alone = load({{"ZOLVA_PRIVATE_KEY", key_mixed}, {"ZOLVA_READ_ONLY", "y"}});
  ASSERT_FALSE(alone.has_value());
  EXPECT_EQ(alone.error(), read_only_error);
}

// --- read_env ------------------------------------------------------------------------------

TEST(ReadEnv, TrimsUnicodeWhiteSpaceAndDropsEmptyOrInvalidValues) {
  // Only the ends are trimmed, so "x y" keeps its inner blank. Validity is judged on the whole
  // value: "x\xff" gives nullopt and not "x", and "\xe2\x82" is refused as a three-byte sequence
  // cut short.
  const struct {
    std::string value;
    std::optional<std::string> expected;
  } cases[] = {
      {"x", "x"},
      {" \t\n\v\f\rx y\r\n", "x y"},
      {"\u00a0\u3000\u2028x\u0085\u202f", "x"},
      {"\u200bx", "\u200bx"},  // a zero-width space is not white space
      {"", std::nullopt},
      {"\u00a0\u3000", std::nullopt},
      {"x\xff", std::nullopt},
      {"\xe2\x82", std::nullopt},
      {" \xed\xa0\x80 ", std::nullopt},  // an encoded surrogate
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_env(fake_env({{"V", c.value}}), "V"), c.expected)
        << testing::PrintToString(c.value);
  }
  // A missing variable gives the same nullopt as a blank or invalid one, so a caller of read_env
  // cannot tell these apart.
  EXPECT_EQ(read_env(fake_env({}), "V"), std::nullopt);
}

}  // namespace
}  // namespace zolva
