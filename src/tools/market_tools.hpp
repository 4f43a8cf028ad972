// The shaping of get_market's answer, which needs no network, kept apart for testing.
#pragma once

#include "common/hex.hpp"
#include "json/json.hpp"

namespace zolva::tools {

// The data API's market answer with "outcome_ids" set to {"up": id, "down": id} (replacing a
// member of that name). A null answer becomes an object holding only the ids; any other answer
// that is not an object is returned unchanged.
[[nodiscard]] Json with_outcome_ids(Json answer, const Bytes32& market_id);

}  // namespace zolva::tools
