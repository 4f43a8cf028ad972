/*
 * Checks how a requested protocol revision is answered and how a request's `_meta` decides the way
 * it runs. negotiate_revision maps any JSON value to one revision string, while check_request_meta
 * has three outcomes: false for the session's revision, true for the stateless one, or an error
 * with a code and message. Exact answers and the wording for missing keys sit in parameterized
 * tables; the other outcomes are looped over inside plain tests.
 */
#include <gtest/gtest.h>

#include <string>

#include "mcp/protocol_revision.hpp"

namespace zolva {
namespace {

const std::string pv_key = "io.modelcontextprotocol/protocolVersion";
const std::string caps_key = "io.modelcontextprotocol/clientCapabilities";
// The full expected message is this prefix plus the names of the bad keys joined by ", ", revision
// key first, so the order of the names is pinned along with the text.
const std::string missing_prefix =
    "Invalid params: request _meta is missing or has malformed required fields: ";

struct RevisionCase {
  Json requested;
  std::string answered;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RevisionCase. It lets a failure show the requested JSON.
void PrintTo(const RevisionCase& c, std::ostream* os) { *os << c.requested.dump(); }

class NegotiateRevisionTest : public testing::TestWithParam<RevisionCase> {};

TEST_P(NegotiateRevisionTest, KeepsTheFourNegotiableRevisionsOnly) {
  EXPECT_EQ(negotiate_revision(GetParam().requested), GetParam().answered);
}

// Matching is exact: a leading or trailing blank, or "2025-6-18" without its zero, falls back to
// 2025-11-25. Values that are not strings get the same fallback and no error, even the number
// 20250618 or an array holding a known revision.
INSTANTIATE_TEST_SUITE_P(
    ProtocolRevision, NegotiateRevisionTest,
    testing::Values(RevisionCase{"2024-11-05", "2024-11-05"},
                    RevisionCase{"2025-03-26", "2025-03-26"},
                    RevisionCase{"2025-06-18", "2025-06-18"},
                    RevisionCase{"2025-11-25", "2025-11-25"},
                    // not negotiable by initialize
                    RevisionCase{"2026-07-28", "2025-11-25"},
                    RevisionCase{"2027-01-01", "2025-11-25"},
                    RevisionCase{"2024-01-01", "2025-11-25"},
                    RevisionCase{"x", "2025-11-25"}, RevisionCase{"", "2025-11-25"},
                    RevisionCase{" 2025-06-18", "2025-11-25"},
                    RevisionCase{"2025-06-18 ", "2025-11-25"},
                    RevisionCase{"2025-6-18", "2025-11-25"},
                    RevisionCase{Json(nullptr), "2025-11-25"},
                    RevisionCase{Json(20250618), "2025-11-25"},
                    RevisionCase{Json::array({"2025-06-18"}), "2025-11-25"},
                    RevisionCase{Json::object(), "2025-11-25"}));

// The inner pair starts with a string, so the braces build the object {"_meta": meta} and not an
// array.
Json params_with_meta(Json meta) { return Json{{"_meta", std::move(meta)}}; }

// Naming 2025-06-18 without capabilities passes here, whereas 2026-07-28 without them is refused
// in the MissingMetaTest table: the second key is demanded according to the revision named.
TEST(CheckRequestMeta, RequestsWithoutStatelessMetaRunUnderTheSessionRevision) {
  for (const Json& params :
       {Json(nullptr), Json::object(), Json{{"cursor", "x"}}, params_with_meta(Json::object()),
        params_with_meta({{"progressToken", 1}}), params_with_meta({{pv_key, "2025-06-18"}}),
        params_with_meta({{pv_key, "2025-11-25"}, {caps_key, Json::object()}})}) {
    const auto outcome = check_request_meta("tools/list", params);
    // The streamed text is evaluated only on failure, so error() is not touched while the outcome
    // holds a value. This assertion must also come before the dereference below.
    ASSERT_TRUE(outcome.has_value()) << params.dump() << " " << outcome.error().message;
    EXPECT_FALSE(*outcome) << params.dump();
  }
}

TEST(CheckRequestMeta, StatelessRevisionWithBothKeysRunsUnderIt) {
  const Json meta = {{pv_key, "2026-07-28"}, {caps_key, Json::object()}};
  for (const char* method : {"tools/list", "tools/call", "ping", "server/discover"}) {
    const auto outcome = check_request_meta(method, params_with_meta(meta));
    ASSERT_TRUE(outcome.has_value()) << method << " " << outcome.error().message;
    EXPECT_TRUE(*outcome) << method;
  }
}

TEST(CheckRequestMeta, UnknownRevisionIsRefused) {
  for (const char* revision : {"1999-01-01", "2027-01-01", "x"}) {
    for (const char* method : {"tools/list", "ping", "server/discover"}) {
      // Both keys are present and the capabilities are well formed, so only the revision can cause
      // the refusal, and the code is -32022 and not the -32602 used for missing keys.
      const Json meta = {{pv_key, revision}, {caps_key, Json::object()}};
      const auto outcome = check_request_meta(method, params_with_meta(meta));
      ASSERT_FALSE(outcome.has_value()) << method << " " << revision;
      EXPECT_EQ(outcome.error().code, -32022);
      EXPECT_EQ(outcome.error().message, "Unsupported protocol version");
    }
  }
}

struct MissingMetaCase {
  // Shown on failure through PrintTo; the suite has no name generator, so the test names carry an
  // index instead.
  std::string label;
  std::string method;
  Json params;
  std::string named;
};

void PrintTo(const MissingMetaCase& c, std::ostream* os) { *os << c.label; }

class MissingMetaTest : public testing::TestWithParam<MissingMetaCase> {};

TEST_P(MissingMetaTest, NamesTheMissingOrMalformedKeys) {
  const auto outcome = check_request_meta(GetParam().method, GetParam().params);
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error().code, -32602);
  EXPECT_EQ(outcome.error().message, missing_prefix + GetParam().named);
}

// server/discover needs both keys even when params are null, though tools/list passes with the
// same null params in the session test above. A key of the wrong type counts like an absent one:
// capabilities of "all" or null are reported under caps_key alone, because the revision beside
// them is good.
INSTANTIATE_TEST_SUITE_P(
    CheckRequestMeta, MissingMetaTest,
    testing::Values(
        MissingMetaCase{"discover_without_params", "server/discover", Json(nullptr),
                        pv_key + ", " + caps_key},
        MissingMetaCase{"discover_with_empty_params", "server/discover", Json::object(),
                        pv_key + ", " + caps_key},
        MissingMetaCase{"discover_with_empty_meta", "server/discover",
                        params_with_meta(Json::object()), pv_key + ", " + caps_key},
        MissingMetaCase{"discover_without_capabilities", "server/discover",
                        params_with_meta({{pv_key, "2026-07-28"}}), caps_key},
        MissingMetaCase{"discover_without_revision", "server/discover",
                        params_with_meta({{caps_key, Json::object()}}), pv_key},
        MissingMetaCase{"tools_list_without_capabilities", "tools/list",
                        params_with_meta({{pv_key, "2026-07-28"}}), caps_key},
        MissingMetaCase{"capabilities_not_an_object", "tools/list",
                        params_with_meta({{pv_key, "2026-07-28"}, {caps_key, "all"}}), caps_key},
        MissingMetaCase{"capabilities_null", "tools/call",
                        params_with_meta({{pv_key, "2026-07-28"}, {caps_key, nullptr}}),
                        caps_key}));

}  // namespace
}  // namespace zolva
