// The tool router: one route per tool, keyed by name. Built once at start-up, reduced once in
// hosted mode, then only read.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <functional>
#include <map>
#include <vector>

#include "json/json.hpp"

namespace zolva {

struct McpServer;

// What a tool call yields: the answer text, or an error text marked as an error.
struct ToolOutcome {
  std::string text;
  bool is_error = false;
};

// Decodes the arguments (absent when the call has none or null) and runs the handler.
using ToolCallOperation = boost::asio::awaitable<ToolOutcome> (*)(
    std::shared_ptr<const McpServer> server, std::optional<Json> arguments);

struct ToolHints {
  std::optional<bool> read_only;
  std::optional<bool> destructive;
  std::optional<bool> idempotent;
  std::optional<bool> open_world;
};

struct ToolRoute {
  std::string name;
  std::string title;
  std::string description;
  std::shared_ptr<const Json> input_schema;
  ToolHints hints;
  ToolCallOperation call = nullptr;
  // The tool record as tools/list writes it (compact JSON), rendered once when the route is made.
  std::string record_json;
};

class ToolRouter {
 public:
  void add(ToolRoute route);
  void remove(std::string_view name);
  // Whole-name, byte-for-byte lookup.
  [[nodiscard]] const ToolRoute* find(std::string_view name) const;
  // Every route, sorted by name in ascending byte order.
  [[nodiscard]] std::vector<const ToolRoute*> sorted_routes() const;
  // The records of every route in that order, joined with ',': the body of tools/list's array.
  [[nodiscard]] const std::string& list_json() const { return list_json_; }
  [[nodiscard]] std::size_t size() const { return routes_.size(); }

 private:
  void render_list();

  // std::string compares as unsigned bytes, so the map's order is ascending byte order and a
  // name that is a prefix of another comes first.
  std::map<std::string, ToolRoute, std::less<>> routes_;
  std::string list_json_;
};

}  // namespace zolva
