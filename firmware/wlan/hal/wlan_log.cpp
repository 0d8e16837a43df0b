// The WLAN logger: per-module level masks, a numbered prefix, the diagnostic
// message path and three RAM rings chosen by context; and the HAL's logger.
#include "wlan_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "dalsys.h"
#include "err.h"
#include "hal_clock.h"
#include "msg_const.h"

namespace {

struct ModuleEntry {
  uint8_t mask;
  char name[4];
};
ModuleEntry g_modules[WLAN_LOG_MODULES] = {{0x0e, "MTP"}, {0x0e, "BAL"}, {0x0e, "SLM"}, {0x06, "PAL"},
                                           {0x0e, "HAL"}, {0x06, "SRM"}, {0x06, "CXM"}, {0x06, "NAN"}};
// Level 6 is the mask setter's all-levels value; a line never carries it, but
// it prints a name of its own rather than reading past the table.
constexpr const char* kLevelNames[7] = {"N", "F ", "E ", "W ", "I ", "IL", "A "};
constexpr uint32_t kLevelDiagMask[7] = {0, 0x10, 0x08, 0x04, 0x02, 0x01, 0};

volatile uint16_t g_sequence;

void ring_put(WLAN_LogRing& r, const char* text, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    r.bytes[r.written & (r.size - 1)] = static_cast<uint8_t>(text[i]);
    ++r.written;
  }
}

void copy_to_ring(const char* line, uint32_t len) {
  WLAN_LogRing& r = gWlanLogRings[gWlanLogInIrq ? WLAN_LOG_RING_IRQ : gWlanLogInFiq ? WLAN_LOG_RING_FIQ : WLAN_LOG_RING_TASK];
  char stamp[19];
  std::snprintf(stamp, sizeof stamp, "[%016llX]", static_cast<unsigned long long>(halSysTimerGetTicks()));
  ring_put(r, stamp, 18);
  ring_put(r, line, len);
  ring_put(r, "\n", 1);
}

// The diagnostic path formats its descriptor's text again: the finished line goes
// as a format whose only conversions are "%%", so it arrives as it stands.
void send_to_diag(const char* file, uint32_t line_no, uint32_t module, uint32_t level, const char* line) {
  char escaped[2 * WLAN_LOG_LINE_MAX];
  uint32_t o = 0;
  for (const char* c = line; *c && o + 2 < sizeof escaped; ++c) {
    if (*c == '%') escaped[o++] = '%';
    escaped[o++] = *c;
  }
  escaped[o] = 0;
  const msg_const_record desc = {static_cast<uint16_t>(line_no), static_cast<uint16_t>(WLAN_LOG_SSID_BASE + module),
                                 kLevelDiagMask[level], escaped, file};
  msg_send_sprintf(&desc);
}

void log_line(const char* file, uint32_t line_no, uint32_t module, uint32_t level, const char* format, va_list ap) {
  if (module >= WLAN_LOG_MODULES) return;
  if (level >= 7) level = 5;
  if (!(g_modules[module].mask >> level & 1)) return;
  uint16_t seq = static_cast<uint16_t>(g_sequence + 1);
  g_sequence = seq;
  // Each caller composes in its own buffer: tasks, IRQ and FIQ may log at once.
  char buf[WLAN_LOG_LINE_MAX];
  std::snprintf(buf, WLAN_LOG_PREFIX_LEN + 1, "[%2s:%3s:%5d] ", kLevelNames[level], g_modules[module].name, seq);
  std::vsnprintf(buf + WLAN_LOG_PREFIX_LEN, WLAN_LOG_TEXT_ROOM, format, ap);
  uint32_t len = static_cast<uint32_t>(std::strlen(buf));
  send_to_diag(file, line_no, module, level, buf);
  copy_to_ring(buf, len);
}

}  // namespace

// The rings are the logger's own static data (96 KB the system heap could not spare).
namespace {
uint8_t g_ring_task[65536], g_ring_irq[16384], g_ring_fiq[16384];
}  // namespace
WLAN_LogRing gWlanLogRings[3] = {{g_ring_task, 65536, 0}, {g_ring_irq, 16384, 0}, {g_ring_fiq, 16384, 0}};
volatile uint8_t gWlanLogInIrq;
volatile uint8_t gWlanLogInFiq;

void WLAN_Log(const char* file, uint32_t line, uint32_t module, uint32_t level, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  log_line(file, line, module, level, format, ap);
  va_end(ap);
}

void WLAN_LogString(const char* file, uint32_t line, uint32_t module, uint32_t level, const char* a, const char* b) {
  if (module >= WLAN_LOG_MODULES) return;
  uint32_t shown = level >= 7 ? 5 : level;
  WLAN_Log(file, line, module, level, "[%2s:%3s] %s %s", kLevelNames[shown], g_modules[module].name, a ? a : "",
           b ? b : "");
}

void WLAN_LogSetMask(uint32_t module, uint32_t level, uint32_t enable) {
  if (module >= WLAN_LOG_MODULES || level >= 7) return;
  uint8_t& m = g_modules[module].mask;
  if (level == 0) m = 0;
  if (level == 6) m = 0xff;
  if (enable)
    m = static_cast<uint8_t>(m | 1u << level);
  else
    m = static_cast<uint8_t>(m & ~(1u << level));
}

int WLAN_LogCheck(uint32_t module, uint32_t level) {
  if (module >= WLAN_LOG_MODULES) return 0;
  if (level >= 7) level = 5;
  return g_modules[module].mask >> level & 1;
}

uint8_t WLAN_LogGetMask(uint32_t module) { return module < WLAN_LOG_MODULES ? g_modules[module].mask : 0; }

void halLog(tHalMacContext*, uint32_t level, const char* format, ...) {
  char text[HAL_LOG_TEXT_MAX];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  if (level == HAL_LOG_FATAL) {
    WLAN_Log("halDebug", 519, WLAN_MODULE_HAL, 1, "########## WLAN LOGP Fatal Error ##########");
    WLAN_Log("halDebug", 522, WLAN_MODULE_HAL, 1, "%s", text);
    err_fatal_core(526, "halDebug", "", 0, 0, 0);
  }
  WLAN_Log("halDebug", 532, WLAN_MODULE_HAL, level & 0xff, "%s", text);
}
