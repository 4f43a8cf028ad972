/*
 * Builds the program's Config from an environment lookup, which is passed in so that the source of
 * the variables can be replaced. Most settings go through read_env, where a blank or badly encoded
 * value counts as unset and a default applies. load_config stops at the first invalid setting and
 * returns its error, so a caller never sees a half-filled Config.
 */
#include "mcp/config.hpp"

#include <openssl/crypto.h>

#include <cstdlib>

#include "common/build_settings.hpp"
#include "common/decimal_number.hpp"
#include "common/text.hpp"

namespace zolva {
namespace {

std::string strip_trailing_slashes(std::string text) {
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

constexpr const char* read_only_error =
    "ZOLVA_READ_ONLY must be one of 1, yes, true, on, 0, no, false, off";

// ZOLVA_READ_ONLY, which must never read a typo as "trade": the trimmed value without regard to
// letter case is one of the words on or off; unset or blank is off; anything else, a value that
// is not UTF-8 included, is an error.
Result<bool> read_only_switch(const EnvLookup& env) {
  // Asks the lookup directly instead of read_env, which would report a badly encoded value as
  // absent and so turn it into "off".
  const std::optional<std::string> raw = env("ZOLVA_READ_ONLY");
  if (!raw) return false;
  if (!is_valid_utf8(*raw)) return fail(read_only_error);
  const std::string word = ascii_lower(trim_white_space(*raw));
  if (word == "1" || word == "yes" || word == "true" || word == "on") return true;
  if (word.empty() || word == "0" || word == "no" || word == "false" || word == "off") return false;
  return fail(read_only_error);
}

// The key's text is a secret too: overwrite it before its memory is released.
struct ScrubbedText {
  std::string value;
  // Runs on every way out of the scope, the early return for an invalid key included.
  ~ScrubbedText() { OPENSSL_cleanse(value.data(), value.size()); }
};

}  // namespace

// Copies the value, because the pointer from getenv may be invalidated by a later change to the
// environment.
EnvLookup process_environment() {
  return [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

std::optional<std::string> read_env(const EnvLookup& env, const char* name) {
  std::optional<std::string> raw = env(name);
  if (!raw) return std::nullopt;
  std::optional<std::string> result;
  if (is_valid_utf8(*raw)) {
    const std::string_view trimmed = trim_white_space(*raw);
    if (!trimmed.empty()) result.emplace(trimmed);
  }
  // The raw bytes may be the private key, so they are overwritten for every variable. This must
  // come after the trimmed copy is made, since `trimmed` is a view into them.
  OPENSSL_cleanse(raw->data(), raw->size());
  return result;
}

std::string env_url(const EnvLookup& env, const char* name, std::string_view fallback) {
  std::optional<std::string> value = read_env(env, name);
  return strip_trailing_slashes(value ? std::move(*value) : std::string(fallback));
}

// For "a, ,b" the pieces are "a", a blank that is dropped, and "b"; start then becomes 6, past the
// size of 5, and the loop ends. The comparison includes equality so that the piece after a final
// comma is looked at too, which is harmless as it is empty.
std::vector<std::string> split_hosts(std::string_view text) {
  std::vector<std::string> hosts;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    const std::string_view piece = trim_white_space(text.substr(start, comma - start));
    if (!piece.empty()) hosts.emplace_back(piece);
    start = comma + 1;
  }
  return hosts;
}

Result<Config> load_config(const EnvLookup& env) {
  Config config;

  // No key leaves the signer absent, which is not an error. A key that is present but unusable is
  // one, and its message leaves the value out.
  if (std::optional<std::string> key_text = read_env(env, "ZOLVA_PRIVATE_KEY")) {
    ScrubbedText scrubbed{std::move(*key_text)};
    std::optional<WalletKey> key = WalletKey::from_hex(scrubbed.value);
    std::optional<Signer> signer = key ? Signer::from_key(std::move(*key)) : std::nullopt;
    if (!signer) return fail("ZOLVA_PRIVATE_KEY is not a valid private key");
    config.signer = std::move(signer);
  }

  if (std::optional<std::string> text = read_env(env, "ZOLVA_MAX_ORDER_USD")) {
    std::optional<double> value = parse_decimal_number(*text);
    if (!value) return fail("ZOLVA_MAX_ORDER_USD must be a number");
    config.max_order_usd = *value;
  }

  config.http_addr = read_env(env, "ZOLVA_HTTP_ADDR");
  // A signer and a listening address exclude each other, so a hosted server never starts from a
  // Config that holds a key. The check relies on the signer having been set above.
  if (config.http_addr && config.signer) {
    return fail("ZOLVA_HTTP_ADDR is a public read-only server: unset ZOLVA_PRIVATE_KEY");
  }

  const std::string default_hosts = std::string(build::hosted_host_name) + ",localhost,127.0.0.1";
  // A given list replaces the default entirely, so localhost has to be named again if it is still
  // wanted.
  config.http_hosts = split_hosts(read_env(env, "ZOLVA_HTTP_HOSTS").value_or(default_hosts));

  config.api_url = env_url(env, "ZOLVA_API_URL", build::default_api_url);
  config.clob_url = env_url(env, "ZOLVA_CLOB_URL", build::default_clob_url);
  config.rpc_url = env_url(env, "ZOLVA_RPC_URL", build::default_rpc_url);

  const Result<bool> read_only = read_only_switch(env);
  if (!read_only) return fail(read_only.error());
  config.read_only = *read_only;
  return config;
}

}  // namespace zolva
