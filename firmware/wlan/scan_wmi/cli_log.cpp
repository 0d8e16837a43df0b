// The level-filtered log: six module thresholds and the hand-over to the WLAN
// logger as a finished text.
#include "cli_log.h"

#include <cstdarg>
#include <cstdio>

#include "wlan_log.h"

namespace {

uint32_t g_thresholds[CLI_LOG_MODULES];
// Severity handed to the WLAN logger, by message level.
constexpr uint32_t kSeverity[8] = {1, 1, 2, 3, 4, 5, 5, 5};

}  // namespace

int cliLogPasses(uint32_t module, uint32_t level) {
  if (module >= CLI_LOG_MODULES) return 0;
  return g_thresholds[module] >= level ? 1 : 0;
}

void cliLogPrintf(uint32_t module, uint32_t level, const char* format, ...) {
  if (!cliLogPasses(module, level)) return;
  char text[CLI_LOG_TEXT_MAX];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  WLAN_Log("wlan_tvz_cli_log", 117, WLAN_MODULE_SLM, kSeverity[level < 8 ? level : 7], "%s", text);
}

uint32_t cliLogInit(uint32_t enable) {
  if (enable)
    for (uint32_t& t : g_thresholds) t = 2;
  return 0;
}

void cliLogSetLevel(uint32_t module, uint32_t level) {
  if (module < CLI_LOG_MODULES) g_thresholds[module] = level;
}
