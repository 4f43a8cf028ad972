// get_order_book's answer, built from the order service's book and prices of one token.
#pragma once

#include "clob/outcome.hpp"
#include "json/json.hpp"

namespace zolva::tools {

// Each book level as {"price": …, "tokens": …}: the level's price copied as it comes (null when
// the level is not an object or has none) and its "size" string, in millionths of a token, as
// whole tokens. A size that is missing, not a string or not a decimal number counts 0; a result
// that is not finite is null. Other members of a level are dropped.
[[nodiscard]] Json convert_book_levels(Json::array_t levels);

// The answer object: "outcome", the prices answer's "best_bid", "best_ask" and "mid", and the
// book's "bids" and "asks" converted. Whatever cannot be found is null.
[[nodiscard]] Json order_book_answer(Outcome outcome, Json book, Json prices);

}  // namespace zolva::tools
