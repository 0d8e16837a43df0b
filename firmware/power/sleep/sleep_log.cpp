// The six sleep logs: RAM logs created empty with the sleep-log header, then given
// their buffers and enabled.
#include <stdarg.h>
#include <stdio.h>

#include "sleep.h"
#include "ulog.h"

namespace {

struct SleepLogDef {
  const char* name;
  uint32_t size;
};
constexpr SleepLogDef kLogs[SLEEP_LOG_COUNT] = {
    {"Sleep WarningError", 256}, {"Sleep Requests", 1024},    {"Sleep Info", 8192},
    {"Sleep Profiling", 8192},   {"Sleep Auto Latency", 2048}, {"Sleep Debug", 2048}};

ULogHandle g_logs[SLEEP_LOG_COUNT];

}  // namespace

void sleep_log_init(void) {
  for (int i = 0; i < SLEEP_LOG_COUNT; ++i) {
    if (g_logs[i]) continue;
    ULogFront_RealTimeInit(&g_logs[i], kLogs[i].name, 0, ULOG_MEMORY_DEFAULT, ULOG_LOCK_OS);
    char header[80];
    snprintf(header, sizeof header, "Content-Type: text/dyn-sleep-log-1.0; title=:%s", kLogs[i].name);
    ULogCore_HeaderSet(g_logs[i], header);
    ULogCore_SetBufferSize(g_logs[i], kLogs[i].size);
    ULogCore_Enable(g_logs[i]);
  }
}

// Lines written before the logs exist (the reset handler's first words) are dropped.
int sleep_log_printf(int log, int nargs, const char* format, ...) {
  if (log < 0 || log >= SLEEP_LOG_COUNT || !g_logs[log]) return 0;
  va_list ap;
  va_start(ap, format);
  ULogFront_RealTimeVprintf(g_logs[log], static_cast<uint32_t>(nargs), format, ap);
  va_end(ap);
  return 0;
}
