// Settings read once from the ZOLVA_ environment variables.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "eth/wallet.hpp"

namespace zolva {

struct Config {
  std::optional<Signer> signer;
  double max_order_usd = 100.0;
  std::optional<std::string> http_addr;  // present: hosted mode
  std::vector<std::string> http_hosts;
  std::string api_url;
  std::string clob_url;
  std::string rpc_url;
  bool read_only = false;
};

// Raw environment lookup: the variable's bytes, or nothing when unset.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

[[nodiscard]] EnvLookup process_environment();

// The trimmed value; absent when unset, not valid UTF-8, or empty after trimming.
[[nodiscard]] std::optional<std::string> read_env(const EnvLookup& env, const char* name);
// read_env or the default, then every trailing "/" removed.
[[nodiscard]] std::string env_url(const EnvLookup& env, const char* name, std::string_view fallback);
// Split on ",", trim each piece, drop empty pieces.
[[nodiscard]] std::vector<std::string> split_hosts(std::string_view text);

[[nodiscard]] Result<Config> load_config(const EnvLookup& env);

}  // namespace zolva
