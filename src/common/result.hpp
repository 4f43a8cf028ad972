// Errors are values: a finished message text travels in place of the result.
#pragma once

#include <expected>
#include <string>

namespace zolva {

template <class T>
using Result = std::expected<T, std::string>;

inline std::unexpected<std::string> fail(std::string message) {
  return std::unexpected<std::string>(std::move(message));
}

}  // namespace zolva
