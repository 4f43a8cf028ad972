// The order service's base URL together with the shared HTTP client.
#pragma once

#include <memory>
#include <string>

#include "net/http_client.hpp"

namespace zolva {

struct ClobClient {
  std::string base_url;  // no trailing "/"
  std::shared_ptr<HttpClient> http;
};

}  // namespace zolva
