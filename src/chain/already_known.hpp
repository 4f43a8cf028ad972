// The node's own word that it already holds a transaction sent to it.
#pragma once

#include <string_view>

namespace zolva {

// True for the message of a JSON-RPC error with which a node refuses a transaction because it
// already holds that very transaction, in any case: "already known" (geth, Erigon), "known
// transaction: {hash}" (older geth), "AlreadyKnown" (Nethermind). A refusal for another reason,
// such as "nonce too low" or "unknown transaction", is not.
[[nodiscard]] bool says_already_known(std::string_view node_message);

}  // namespace zolva
