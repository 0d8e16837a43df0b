// The console's split of a typed line: at most 127 characters, trimmed, cut at
// spaces into at most 16 tokens that lie inside the line, each with its value.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "cli.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Exactly the console's command copy, so that a write past it is an overflow.
  auto* line = static_cast<char*>(std::malloc(CLI_LINE_SIZE));
  std::memcpy(line, data, size < CLI_LINE_SIZE ? size : CLI_LINE_SIZE);
  line[size < CLI_LINE_SIZE ? size : CLI_LINE_SIZE - 1] = 0;
  cliTrim(line);
  const uint32_t len = cliStrLen(line);
  char* argv[CLI_MAX_ARGS] = {};
  uint32_t argn[CLI_MAX_ARGS] = {};
  const uint32_t argc = cliSplitLine(line, argv, argn);
  if (argc > CLI_MAX_ARGS || (len && argc == 0)) abort();
  for (uint32_t i = 0; i < argc; ++i) {
    if (argv[i] < line || argv[i] + cliStrLen(argv[i]) > line + len) abort();
    if (cliStrChr(argv[i], ' ')) abort();
    uint32_t lo = 0, hi = 0;
    cliParseRange(argv[i], &lo, &hi);
    if (lo > hi) abort();
  }
  std::free(line);
  return 0;
}
