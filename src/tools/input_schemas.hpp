// The input schema documents that tools/list publishes for each tool's arguments. Each document
// is built once, on first request, and then shared read-only by every route that uses it.
#pragma once

#include <memory>
#include <string_view>

#include "json/json.hpp"
#include "tools/params.hpp"

namespace zolva {

inline constexpr std::string_view json_schema_draft_2020_12 =
    "https://json-schema.org/draft/2020-12/schema";

// The record's own object schema: "type" "object", "properties" with one field schema per field,
// and "required" (declaration order) when the record has required fields.
template <class Record>
[[nodiscard]] Json json_schema();

// The record's published document: its object schema with "$schema" added. Every call for the
// same record returns the same document.
template <class Record>
[[nodiscard]] std::shared_ptr<const Json> input_schema();

// The document shared by the tools that take no arguments: {"properties":{},"type":"object"}.
[[nodiscard]] std::shared_ptr<const Json> parameterless_input_schema();

}  // namespace zolva
