/*
 * Collapses repeated keys in an object whose members keep their order: a key stays where it first
 * appeared and takes the last value given for it. A scan runs first, so an object without repeats
 * is left as it was and nothing is rebuilt.
 */
#include <cstddef>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "json/json_reader.hpp"

namespace zolva::json_reader {
namespace {

bool has_repeated_key(const OrderedJson::object_t& members) {
  constexpr std::size_t few = 8;  // up to this many, comparing every pair is cheaper
  if (members.size() <= few) {
    for (auto later = members.begin(); later != members.end(); ++later) {
      for (auto earlier = members.begin(); earlier != later; ++earlier) {
        if (earlier->first == later->first) return true;
      }
    }
    return false;
  }
  std::unordered_set<std::string_view> seen;
  seen.reserve(members.size());
  for (const auto& member : members) {
    if (!seen.insert(member.first).second) return true;
  }
  return false;
}

}  // namespace

void merge_repeated_keys(OrderedJson::object_t& members) {
  if (!has_repeated_key(members)) return;
  OrderedJson::object_t merged;
  std::unordered_map<std::string_view, std::size_t> place;  // key -> index in `merged`
  for (auto& member : members) {
    // The views refer to the keys in `members`, so the key is copied into `merged` and only the
    // value is moved. {a:1, b:2, a:3} becomes {a:3, b:2}.
    const auto [found, is_new] = place.emplace(member.first, merged.size());
    if (is_new) {
      merged.emplace_back(member.first, std::move(member.second));
    } else {
      (merged.begin() + static_cast<std::ptrdiff_t>(found->second))->second =
          std::move(member.second);
    }
  }
  members.swap(merged);
}

}  // namespace zolva::json_reader
