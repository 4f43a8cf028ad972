// Reading members of the order service's messages, which may be any JSON value.
#pragma once

#include <string>
#include <string_view>

#include "json/json.hpp"

namespace zolva {

// The member `key` of an object, or null when `message` is not an object or lacks it.
[[nodiscard]] const Json* find_member(const Json& message, std::string_view key);
// The member `key` when it is a JSON string, else null.
[[nodiscard]] const std::string* string_member(const Json& message, std::string_view key);
// Whether the member `key` is the JSON string `expected`.
[[nodiscard]] bool string_member_is(const Json& message, std::string_view key, std::string_view expected);

}  // namespace zolva
