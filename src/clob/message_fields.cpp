/*
 * Looks up members of JSON messages of any shape; string_member_is rests on string_member and that
 * on find_member, so a mismatch ends as null or false.
 */
#include "clob/message_fields.hpp"

namespace zolva {

const Json* find_member(const Json& message, std::string_view key) {
  if (!message.is_object()) return nullptr;
  const auto found = message.find(key);
  // The pointer reaches into message and must not outlive it.
  return found == message.end() ? nullptr : &*found;
}

const std::string* string_member(const Json& message, std::string_view key) {
  const Json* value = find_member(message, key);
  return value != nullptr && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

bool string_member_is(const Json& message, std::string_view key, std::string_view expected) {
  const std::string* value = string_member(message, key);
  return value != nullptr && *value == expected;
}

}  // namespace zolva
