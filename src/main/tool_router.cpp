// The tool router's map operations.
#include "main/tool_router.hpp"

#include <algorithm>
#include <utility>

namespace zolva {

void ToolRouter::add(ToolRoute route) {
  std::string name = route.name;
  routes_.insert_or_assign(std::move(name), std::move(route));
}

void ToolRouter::remove(std::string_view name) { routes_.erase(std::string(name)); }

const ToolRoute* ToolRouter::find(std::string_view name) const {
  const auto found = routes_.find(std::string(name));
  return found == routes_.end() ? nullptr : &found->second;
}

std::vector<const ToolRoute*> ToolRouter::sorted_routes() const {
  std::vector<const ToolRoute*> sorted;
  sorted.reserve(routes_.size());
  for (const auto& [name, route] : routes_) sorted.push_back(&route);
  // std::string compares as unsigned bytes, so a name that is a prefix of another sorts first.
  std::ranges::sort(sorted, {}, [](const ToolRoute* route) -> const std::string& { return route->name; });
  return sorted;
}

}  // namespace zolva
