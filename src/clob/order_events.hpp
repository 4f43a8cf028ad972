// The events of one accepted order, kept within the bounds of one answer.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "json/json.hpp"

namespace zolva {

// The most events one order's answer keeps.
inline constexpr std::size_t MAX_ORDER_EVENTS = 256;
// The most text the kept events take in the answer, as the answer writes them (indented).
inline constexpr std::size_t MAX_ORDER_EVENT_TEXT = std::size_t{1} << 20;

class OrderEvents {
 public:
  // Keeps `event` when it fits both bounds. Otherwise keeps nothing and returns why the
  // gathering has to stop: more came than an answer keeps.
  [[nodiscard]] std::optional<std::string> add(Json event);
  // The kept events in their order of arrival.
  [[nodiscard]] Json take() && { return std::move(events_); }

 private:
  Json events_ = Json::array();
  std::size_t text_size_ = 0;
};

}  // namespace zolva
