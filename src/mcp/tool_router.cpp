// The tool router's map operations.
#include "mcp/tool_router.hpp"

#include <utility>

namespace zolva {

void ToolRouter::add(ToolRoute route) {
  std::string name = route.name;
  routes_.insert_or_assign(std::move(name), std::move(route));
  render_list();
}

void ToolRouter::remove(std::string_view name) {
  if (const auto found = routes_.find(name); found != routes_.end()) routes_.erase(found);
  render_list();
}

const ToolRoute* ToolRouter::find(std::string_view name) const {
  const auto found = routes_.find(name);
  return found == routes_.end() ? nullptr : &found->second;
}

std::vector<const ToolRoute*> ToolRouter::sorted_routes() const {
  std::vector<const ToolRoute*> sorted;
  sorted.reserve(routes_.size());
  for (const auto& [name, route] : routes_) sorted.push_back(&route);
  return sorted;
}

// Routes change only while the router is built, so the list is rendered then, not per request.
void ToolRouter::render_list() {
  std::size_t size = 0;
  for (const auto& [name, route] : routes_) size += route.record_json.size() + 1;
  list_json_.clear();
  list_json_.reserve(size);
  bool first = true;
  for (const auto& [name, route] : routes_) {
    if (!first) list_json_ += ',';
    first = false;
    list_json_ += route.record_json;
  }
}

}  // namespace zolva
