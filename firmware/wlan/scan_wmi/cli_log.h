// The level-filtered log of the link-management, power-save and offload code:
// a message passes when its module's threshold is at least its level. The
// thresholds are 0 until the debug console starts, so only level-0 messages pass
// in a normal start. Built into the HAL library, below its callers.
#pragma once

#include <cstdint>

enum cli_log_module : uint32_t {
  CLI_LOG_MODULE_CLI = 1,      // the debug console's own output
  CLI_LOG_MODULE_SLM = 2,      // link-management code
  CLI_LOG_MODULE_PWRSAVE = 4,  // power-save code
  CLI_LOG_MODULE_OFFLOAD = 5,  // packet filters and offloads
};
constexpr uint32_t CLI_LOG_MODULES = 6;
constexpr uint32_t CLI_LOG_TEXT_MAX = 127;  // 126 characters and the terminator

void cliLogPrintf(uint32_t module, uint32_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));
uint32_t cliLogInit(uint32_t enable);
void cliLogSetLevel(uint32_t module, uint32_t level);
// The threshold test; 0 for module ids outside 0..5.
int cliLogPasses(uint32_t module, uint32_t level);
