// Decoding of tool-call arguments into parameter records, driven by the field tables.
//
// Members are visited in the object's own order (ascending byte order of the keys), so when
// several members are bad the one whose key sorts first is reported. A bad value ends the
// decoding at once; missing required fields are checked only after every member passed.
#include "tools/param_decoding.hpp"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <limits>
#include <utility>

#include "tools/record_fields.hpp"

namespace zolva {
namespace {

using value_t = Json::value_t;

// Integers are judged by their value, whichever of nlohmann's two integer kinds holds them, so a
// value built in code with a signed type reads as an unsigned integer when it is not negative.
// (The reader itself files "-0" as the floating-point -0.0.)
bool is_negative_integer(const Json& value) {
  return value.type() == value_t::number_integer && value.get<std::int64_t>() < 0;
}

bool is_unsigned_integer(const Json& value) {
  return value.type() == value_t::number_unsigned ||
         (value.type() == value_t::number_integer && value.get<std::int64_t>() >= 0);
}

// How a received value is named in a refusal.
std::string describe(const Json& value) {
  switch (value.type()) {
    case value_t::null:
      return "null";
    case value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case value_t::number_unsigned:
      return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case value_t::number_integer:
      return fmt::format("integer `{}`", value.get<std::int64_t>());
    case value_t::number_float:
      return fmt::format("floating point `{}`", json_number_form(value.get<double>()));
    case value_t::string:
      return "string " + debug_form(value.get_ref<const std::string&>());
    case value_t::array:
      return "sequence";
    case value_t::object:
      return "map";
    case value_t::binary:
      return "byte array";
    case value_t::discarded:
      break;
  }
  return "unit value";
}

std::string invalid_type(const Json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe(value), expected);
}

template <class Integer>
std::string invalid_integer_value(Integer number, std::string_view expected) {
  return fmt::format("invalid value: integer `{}`, expected {}", number, expected);
}

// One decoder per value type; each error is the finished refusal text.
template <class T>
Result<T> decode_value(const Json& value);

template <>
Result<std::string> decode_value<std::string>(const Json& value) {
  if (!value.is_string()) return fail(invalid_type(value, "a string"));
  return value.get<std::string>();
}

template <class Unsigned>
Result<Unsigned> decode_unsigned(const Json& value, std::string_view expected) {
  if (is_unsigned_integer(value)) {
    const std::uint64_t number = value.get<std::uint64_t>();
    if (number > std::numeric_limits<Unsigned>::max()) {
      return fail(invalid_integer_value(number, expected));
    }
    return static_cast<Unsigned>(number);
  }
  if (is_negative_integer(value)) {
    return fail(invalid_integer_value(value.get<std::int64_t>(), expected));
  }
  return fail(invalid_type(value, expected));
}

template <>
Result<std::uint32_t> decode_value<std::uint32_t>(const Json& value) {
  return decode_unsigned<std::uint32_t>(value, "u32");
}

template <>
Result<std::uint64_t> decode_value<std::uint64_t>(const Json& value) {
  return decode_unsigned<std::uint64_t>(value, "u64");
}

template <>
Result<double> decode_value<double>(const Json& value) {
  // get<double> rounds an integer of either kind to the nearest double.
  if (!value.is_number()) return fail(invalid_type(value, "f64"));
  return value.get<double>();
}

template <>
Result<bool> decode_value<bool>(const Json& value) {
  if (!value.is_boolean()) return fail(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

template <>
Result<std::vector<std::string>> decode_value<std::vector<std::string>>(const Json& value) {
  if (!value.is_array()) return fail(invalid_type(value, "a sequence"));
  std::vector<std::string> texts;
  texts.reserve(value.size());
  for (const Json& element : value) {
    Result<std::string> text = decode_value<std::string>(element);
    if (!text) return fail(std::move(text.error()));
    texts.push_back(std::move(*text));
  }
  return texts;
}

// Decodes one member into its field. An optional field given null stays empty.
template <class Record, class Member>
Result<void> decode_field(Record& record, Member Record::*member, const Json& value) {
  using Traits = FieldTraits<Member>;
  if constexpr (Traits::optional) {
    if (value.is_null()) return {};
  }
  Result<typename Traits::Value> decoded = decode_value<typename Traits::Value>(value);
  if (!decoded) return fail(std::move(decoded.error()));
  record.*member = std::move(*decoded);
  return {};
}

}  // namespace

template <class Record>
Result<Record> deserialize_params(const Json& object) {
  const auto& fields = RecordFields<Record>::fields;
  if (!object.is_object()) {
    return fail(invalid_type(object, fmt::format("struct {}", RecordFields<Record>::name)));
  }

  Record record{};
  std::array<bool, RecordFields<Record>::fields.size()> seen{};
  for (auto member = object.begin(); member != object.end(); ++member) {
    for (std::size_t index = 0; index < fields.size(); ++index) {
      if (fields[index].name != member.key()) continue;
      const Json& value = member.value();
      Result<void> decoded = std::visit(
          [&](auto field) { return decode_field(record, field, value); }, fields[index].member);
      if (!decoded) return fail(std::move(decoded.error()));
      seen[index] = true;
      break;
    }
  }
  for (std::size_t index = 0; index < fields.size(); ++index) {
    if (fields[index].required() && !seen[index]) {
      return fail(fmt::format("missing field `{}`", fields[index].name));
    }
  }
  return record;
}

template <class Record>
Result<Record> parse_params(std::optional<Json> arguments) {
  const Json object = (arguments && !arguments->is_null()) ? std::move(*arguments)
                                                           : Json::object();
  Result<Record> record = deserialize_params<Record>(object);
  if (!record) return fail("failed to deserialize parameters: " + record.error());
  return record;
}

#define ZOLVA_INSTANTIATE_PARAM_DECODING(Record)                             \
  template Result<Record> deserialize_params<Record>(const Json& object); \
  template Result<Record> parse_params<Record>(std::optional<Json> arguments);

ZOLVA_INSTANTIATE_PARAM_DECODING(ListMarketsParams)
ZOLVA_INSTANTIATE_PARAM_DECODING(MarketParams)
ZOLVA_INSTANTIATE_PARAM_DECODING(OrderBookParams)
ZOLVA_INSTANTIATE_PARAM_DECODING(TradesParams)
ZOLVA_INSTANTIATE_PARAM_DECODING(PositionsParams)
ZOLVA_INSTANTIATE_PARAM_DECODING(TraderParams)
ZOLVA_INSTANTIATE_PARAM_DECODING(PnlParams)
ZOLVA_INSTANTIATE_PARAM_DECODING(TopTradersParams)
ZOLVA_INSTANTIATE_PARAM_DECODING(OrderHistoryParams)
ZOLVA_INSTANTIATE_PARAM_DECODING(PlaceOrderParams)
ZOLVA_INSTANTIATE_PARAM_DECODING(ClosePositionParams)
ZOLVA_INSTANTIATE_PARAM_DECODING(CancelParams)
ZOLVA_INSTANTIATE_PARAM_DECODING(AutoRedeemParams)

#undef ZOLVA_INSTANTIATE_PARAM_DECODING

}  // namespace zolva
