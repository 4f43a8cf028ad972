#include "app/open_files_limit.hpp"

#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>

namespace zolva {
namespace {

// Descriptors kept free beyond the connections: accepting before displacing, name resolution,
// the log, and whatever a library opens for a moment.
constexpr std::size_t reserved_files = 32;

}  // namespace

std::size_t raise_open_files_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return limit.rlim_cur == RLIM_INFINITY ? static_cast<std::size_t>(-1) : static_cast<std::size_t>(limit.rlim_cur);
}

std::size_t count_open_files() {
  DIR* directory = opendir("/proc/self/fd");
  if (directory == nullptr) return 0;
  std::size_t count = 0;
  while (const dirent* entry = readdir(directory)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(directory);
  return count > 0 ? count - 1 : 0;  // the directory's own descriptor
}

std::size_t connection_cap(std::size_t limit, std::size_t in_use, std::size_t ceiling) {
  const std::size_t taken = in_use + reserved_files;
  const std::size_t usable = limit > taken ? limit - taken : 0;
  return std::clamp<std::size_t>(usable / 2, 1, std::max<std::size_t>(ceiling, 1));
}

}  // namespace zolva
