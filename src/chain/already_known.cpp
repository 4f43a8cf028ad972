/*
 * Matches a node's refusal text against known phrases, ignoring case.
 */
#include "chain/already_known.hpp"

#include <string>

#include "common/text.hpp"

namespace zolva {

bool says_already_known(std::string_view node_message) {
  const std::string lower = ascii_lower(node_message);
  // Only the start is tested for the last phrase, since "unknown transaction" contains it.
  return lower.find("already known") != std::string::npos || lower.find("alreadyknown") != std::string::npos ||
         lower.starts_with("known transaction");
}

}  // namespace zolva
