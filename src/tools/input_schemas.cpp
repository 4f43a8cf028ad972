// Input schema documents generated from the record field tables.
#include "tools/input_schemas.hpp"

#include <cstdint>
#include <variant>

#include "tools/record_fields.hpp"

namespace zolva {
namespace {

// Gives the bare schema of a kind, as if the field were required; field_schema adds null and the
// description afterwards.
Json base_type_schema(FieldKind kind) {
  Json schema = Json::object();
  switch (kind) {
    case FieldKind::text:
      schema["type"] = "string";
      break;
    case FieldKind::uint32:
      schema["format"] = "uint32";
      schema["minimum"] = std::uint64_t{0};
      schema["type"] = "integer";
      break;
    case FieldKind::uint64:
      schema["format"] = "uint64";
      schema["minimum"] = std::uint64_t{0};
      schema["type"] = "integer";
      break;
    case FieldKind::number:
      schema["format"] = "double";
      schema["type"] = "number";
      break;
    case FieldKind::boolean:
      schema["type"] = "boolean";
      break;
    case FieldKind::text_list:
      // The recursion stops after one level, because the text kind has no items of its own.
      schema["items"] = base_type_schema(FieldKind::text);
      schema["type"] = "array";
      break;
  }
  return schema;
}

template <class Record>
Json field_schema(const FieldSpec<Record>& field) {
  Json schema = base_type_schema(field.kind());
  if (!field.required()) {
    // The type name is moved into a local before its slot is overwritten by the pair. An optional
    // uint32 ends up with "type" ["integer","null"] and keeps its format and minimum.
    Json base_type = std::move(schema["type"]);
    schema["type"] = Json::array({std::move(base_type), "null"});
  }
  if (!field.description.empty()) schema["description"] = field.description;
  return schema;
}

template <class Record>
std::shared_ptr<const Json> make_input_schema() {
  // The draft marker is added here and not in json_schema, so a caller of json_schema gets the
  // record's schema without it.
  Json document = json_schema<Record>();
  document["$schema"] = json_schema_draft_2020_12;
  return std::make_shared<const Json>(std::move(document));
}

}  // namespace

template <class Record>
Json json_schema() {
  Json schema = Json::object();
  schema["type"] = "object";
  for (const FieldSpec<Record>& field : RecordFields<Record>::fields) {
    // Indexing creates a missing member, so "properties" appears with the first field and
    // "required" with the first required one. A record whose fields are all optional therefore has
    // no "required" at all.
    schema["properties"][std::string(field.name)] = field_schema(field);
    if (field.required()) schema["required"].push_back(field.name);
  }
  return schema;
}

// Each Record type gets its own instantiation and with it its own static document.
template <class Record>
std::shared_ptr<const Json> input_schema() {
  // Immutable once built; the initialisation runs once even under concurrent first calls.
  static const std::shared_ptr<const Json> document = make_input_schema<Record>();
  return document;
}

std::shared_ptr<const Json> parameterless_input_schema() {
  // Unlike the record documents, this one carries no "$schema".
  static const std::shared_ptr<const Json> document = std::make_shared<const Json>(
      Json{{"properties", Json::object()}, {"type", "object"}});
  return document;
}

// The templates are defined in this source file, so other source files can link only to the
// records instantiated below. A new parameter record needs its own line here.
#define ZOLVA_INSTANTIATE_INPUT_SCHEMA(Record) \
  template Json json_schema<Record>();         \
  template std::shared_ptr<const Json> input_schema<Record>();

ZOLVA_INSTANTIATE_INPUT_SCHEMA(ListMarketsParams)
ZOLVA_INSTANTIATE_INPUT_SCHEMA(MarketParams)
ZOLVA_INSTANTIATE_INPUT_SCHEMA(OrderBookParams)
ZOLVA_INSTANTIATE_INPUT_SCHEMA(TradesParams)
ZOLVA_INSTANTIATE_INPUT_SCHEMA(PositionsParams)
ZOLVA_INSTANTIATE_INPUT_SCHEMA(TraderParams)
ZOLVA_INSTANTIATE_INPUT_SCHEMA(PnlParams)
ZOLVA_INSTANTIATE_INPUT_SCHEMA(TopTradersParams)
ZOLVA_INSTANTIATE_INPUT_SCHEMA(OrderHistoryParams)
ZOLVA_INSTANTIATE_INPUT_SCHEMA(PlaceOrderParams)
ZOLVA_INSTANTIATE_INPUT_SCHEMA(ClosePositionParams)
ZOLVA_INSTANTIATE_INPUT_SCHEMA(CancelParams)
ZOLVA_INSTANTIATE_INPUT_SCHEMA(AutoRedeemParams)

#undef ZOLVA_INSTANTIATE_INPUT_SCHEMA

}  // namespace zolva
