// The open-files limit, and how many connections the hosted server can hold within it.
#pragma once

#include <cstddef>

namespace zolva {

// Raises the soft open-files limit to the hard one; returns the soft limit then in force
// (unchanged when it cannot be read or raised).
[[nodiscard]] std::size_t raise_open_files_limit();

// The descriptors the process has open now.
[[nodiscard]] std::size_t count_open_files();

// Connections to serve at once with `limit` descriptors, `in_use` of them taken already, and at
// most `ceiling`. Every connection may hold an outgoing one to an upstream service at the same
// time, and a reserve stays free for the listener to accept a connection before another gives
// way, so that accepting never fails for want of a descriptor. At least one.
[[nodiscard]] std::size_t connection_cap(std::size_t limit, std::size_t in_use, std::size_t ceiling);

}  // namespace zolva
