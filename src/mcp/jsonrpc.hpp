// JSON-RPC 2.0 framing: classifying one received message and writing answers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "json/json.hpp"

namespace zolva {

enum class MessageKind { request, notification, response };

struct JsonRpcMessage {
  MessageKind kind = MessageKind::request;
  Json id;             // requests and responses
  std::string method;  // requests and notifications
  Json params;         // null when absent
};

// Values one received message may hold (every scalar, array and object counts one), whether it
// comes as a hosted request body or as a line on standard input: a larger message is refused as
// unparseable before it costs more memory and time than an ordinary request.
inline constexpr std::size_t max_message_values = 100000;

inline constexpr int parse_error_code = -32700;
inline constexpr int invalid_request_code = -32600;
inline constexpr int method_not_found_code = -32601;
inline constexpr int invalid_params_code = -32602;
inline constexpr int internal_error_code = -32603;

// One JSON-RPC 2.0 message, or the reason it is not one.
[[nodiscard]] Result<JsonRpcMessage> decode_message(Json value);

// Appends {"jsonrpc":"2.0","id":…,"result": — the caller writes the result and the closing '}'.
void start_result_response(std::string& out, const Json& id);
// {"jsonrpc":"2.0","id":…,"result":<result_json>}
[[nodiscard]] std::string result_response(const Json& id, std::string_view result_json);
// {"jsonrpc":"2.0","id":…,"error":{"code":…,"message":…}}
[[nodiscard]] std::string error_response(const Json& id, int code, std::string_view message);

}  // namespace zolva
