#include "clob/order_events.hpp"

#include <fmt/format.h>

#include <utility>

namespace zolva {
namespace {

// An event stands at depth 2 of the answer ({"events": [event]}), after a comma, a line break
// and four spaces.
constexpr std::size_t event_depth = 2;
constexpr std::size_t event_separator_size = 1 + 1 + 2 * event_depth;

}  // namespace

std::optional<std::string> OrderEvents::add(Json event) {
  if (events_.size() == MAX_ORDER_EVENTS) {
    return fmt::format("more than {} events came; the rest were not gathered", MAX_ORDER_EVENTS);
  }
  const std::size_t room = MAX_ORDER_EVENT_TEXT - text_size_;
  const std::size_t size = pretty_json_size(event, event_depth, room) + event_separator_size;
  if (size > room) {
    return fmt::format("more than {} MiB of events came; the rest were not gathered", MAX_ORDER_EVENT_TEXT >> 20);
  }
  text_size_ += size;
  events_.push_back(std::move(event));
  return std::nullopt;
}

}  // namespace zolva
