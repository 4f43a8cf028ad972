// A start-up error: a message and the chain of underlying causes, outermost first.
#pragma once

#include <string>
#include <vector>

namespace zolva {

struct ErrorChain {
  std::string message;
  std::vector<std::string> causes;
};

}  // namespace zolva
