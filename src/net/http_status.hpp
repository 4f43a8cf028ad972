// Status codes written with their standard reason phrases, as error texts quote them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zolva {

// 200 to 299: the request succeeded.
[[nodiscard]] constexpr bool is_success_status(unsigned status) {
  return status >= 200 && status <= 299;
}

// The standard reason phrase of a status code ("Not Found" for 404), if it has one.
[[nodiscard]] std::optional<std::string_view> http_reason_phrase(unsigned status);

// The code, a blank and its reason phrase: "404 Not Found"; "599 <unknown status code>" when the
// code has no standard phrase.
[[nodiscard]] std::string http_status_line(unsigned status);

}  // namespace zolva
