// Decoding of a tool call's arguments into a parameter record.
#pragma once

#include <optional>

#include "common/result.hpp"
#include "json/json.hpp"
#include "tools/params.hpp"

namespace zolva {

// Decodes one record from a JSON object. The error is the bare refusal text, e.g.
// "missing field `market`" or "invalid type: string \"5\", expected u64".
template <class Record>
[[nodiscard]] Result<Record> deserialize_params(const Json& object);

// The arguments of a call (absent or null: an empty object) into a record; the error is the
// whole message "failed to deserialize parameters: {refusal}".
template <class Record>
[[nodiscard]] Result<Record> parse_params(std::optional<Json> arguments);

}  // namespace zolva
