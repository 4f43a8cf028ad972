// zolva-mcp: an MCP server for the Zolva prediction-market exchange.
#include "app/program.hpp"

int main() { return zolva::run_program(zolva::HttpServerLimits{}); }
