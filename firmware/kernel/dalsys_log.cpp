// The system layer's event log ring.
#include "dalsys_log.h"

#include <stdarg.h>

#include <cstring>

#include "dal_device.h"
#include "dal_props.h"
#include "err.h"
#include "oru.h"
#include "timetick.h"
#include "txt.h"

namespace {

constexpr uint32_t kMaxRecordedLevel = 3;
constexpr int kFormatScanLimit = 1024;
constexpr DALDEVICEID kTimerConfigDevice = 0x0200009b;

struct LogState {
  int32_t last_slot = -1;
  uint32_t stored = 0;
  DalDeviceHandle* timer = nullptr;
  uint32_t in_time_read = 0;  // test-and-set guard against recursion
  dalsys_log_record ring[DALSYS_LOG_SLOTS];
  uint32_t busy[DALSYS_LOG_SLOTS];
} g_log;

// Argument kinds of the counted specifiers, in order.
enum ArgKind { kWord, kWide, kString };

int scan_format(const char* format, ArgKind kinds[DALSYS_LOG_MAX_ARGS]) {
  int n = 0;
  for (int i = 0; format[i] && i < kFormatScanLimit && n < DALSYS_LOG_MAX_ARGS; ++i) {
    if (format[i] != '%') continue;
    if (format[i + 1] == '%') {
      ++i;
      continue;
    }
    // The conversion letter decides how the argument is read.
    int j = i + 1;
    bool wide = false;
    while (format[j] && j < kFormatScanLimit && std::strchr("-+ #0123456789.lhzjL", format[j])) {
      if (format[j] == 'l' && format[j + 1] == 'l') wide = true;
      if (format[j] == 'j' || format[j] == 'L') wide = true;
      ++j;
    }
    kinds[n++] = format[j] == 's' ? kString : (wide ? kWide : kWord);
  }
  return n;
}

uint64_t read_time_stamp() {
  if (__atomic_test_and_set(&g_log.in_time_read, __ATOMIC_ACQUIRE)) return 0;
  uint64_t now = 0;
  if (!g_log.timer && DAL_StringDeviceAttach("SystemTimer", &g_log.timer) != DAL_SUCCESS) {
    g_log.timer = nullptr;
    DALSYSPropertyHandle props;
    DALSYSPropertyVar var;
    if (DALSYS_GetDALPropertyHandle(kTimerConfigDevice, &props) == DAL_SUCCESS &&
        DALSYS_GetPropertyValue(&props, "SystemTimer", 0, &var) == DAL_SUCCESS &&
        DAL_DeviceAttach(var.Val.dwVal, &g_log.timer) != DAL_SUCCESS)
      g_log.timer = nullptr;
  }
  if (g_log.timer) DalTimetick_GetTimetick64(g_log.timer, &now);
  __atomic_clear(&g_log.in_time_read, __ATOMIC_RELEASE);
  return now;
}

// Hands out the next slot that is not busy, or -1 when all are.
int take_slot() {
  uint32_t was = oru_int_lock();
  int slot = -1;
  for (int step = 0; step < DALSYS_LOG_SLOTS; ++step) {
    g_log.last_slot = (g_log.last_slot + 1) % DALSYS_LOG_SLOTS;
    if (!g_log.busy[g_log.last_slot]) {
      slot = g_log.last_slot;
      g_log.busy[slot] = 1;
      break;
    }
  }
  if (!was) oru_int_free();
  return slot;
}

}  // namespace

void DALSYS_LogEvent(uint32_t, uint32_t level, const char* format, ...) {
  if (level <= kMaxRecordedLevel && format) {
    ArgKind kinds[DALSYS_LOG_MAX_ARGS];
    int n = scan_format(format, kinds);
    uint64_t stamp = read_time_stamp();
    int slot = take_slot();
    if (slot >= 0) {
      dalsys_log_record& r = g_log.ring[slot];
      r.level = static_cast<uint8_t>(level);
      r.nargs = static_cast<uint8_t>(n);
      r.time_hi = static_cast<uint16_t>(stamp >> 48);
      r.time_lo = static_cast<uint32_t>(stamp);
      r.format = format;
      va_list ap;
      va_start(ap, format);
      for (int i = 0; i < DALSYS_LOG_MAX_ARGS; ++i) {
        if (i >= n)
          r.args[i] = 0;
        else if (kinds[i] == kString)
          r.args[i] = reinterpret_cast<uintptr_t>(va_arg(ap, const char*));
        else if (kinds[i] == kWide)
          r.args[i] = static_cast<uintptr_t>(va_arg(ap, uint64_t));
        else
          r.args[i] = va_arg(ap, uint32_t);
      }
      va_end(ap);
      __atomic_add_fetch(&g_log.stored, 1, __ATOMIC_RELAXED);
      g_log.busy[slot] = 0;
    }
  }
  if (level == DALSYS_LOGEVENT_FATAL_ERROR)
    ERR_FATAL_FILE("DALSysLogEvent", "Assertion 0 failed", 0, 0, 0);
}

uint32_t dalsys_log_count(void) { return g_log.stored; }

const dalsys_log_record* dalsys_log_recent(uint32_t age) {
  if (age >= g_log.stored || age >= DALSYS_LOG_SLOTS || g_log.last_slot < 0) return nullptr;
  int slot = (g_log.last_slot - static_cast<int>(age) + DALSYS_LOG_SLOTS) % DALSYS_LOG_SLOTS;
  return &g_log.ring[slot];
}

void dalsys_log_text(const dalsys_log_record* rec, char* buf, uint32_t size) {
  if (!size) return;
  buf[0] = '\0';
  if (!rec) return;
  ArgKind kinds[DALSYS_LOG_MAX_ARGS];
  scan_format(rec->format, kinds);
  // Formats piece by piece, so that each argument is passed with its own type.
  const char* f = rec->format;
  uint32_t used = 0;
  int arg = 0;
  char piece[64];
  while (*f && used + 1 < size) {
    const char* next = f + 1;
    if (*f == '%' && f[1] != '%' && arg < rec->nargs) {
      while (*next && std::strchr("-+ #0123456789.lhzjL", *next)) ++next;
      if (*next) ++next;
    } else if (*f == '%' && f[1] == '%') {
      next = f + 2;
    } else {
      while (*next && *next != '%') ++next;
    }
    auto len = static_cast<uint32_t>(next - f);
    if (len >= sizeof piece) next = f + (len = sizeof piece - 1);  // the rest in the next piece
    std::memcpy(piece, f, len);
    piece[len] = '\0';
    int32_t wrote;
    if (*f == '%' && f[1] != '%' && arg < rec->nargs) {
      uintptr_t v = rec->args[arg];
      if (kinds[arg] == kString)
        wrote = txt_snprintf(buf + used, static_cast<int32_t>(size - used), piece,
                             reinterpret_cast<const char*>(v));
      else if (kinds[arg] == kWide)
        wrote = txt_snprintf(buf + used, static_cast<int32_t>(size - used), piece,
                             static_cast<uint64_t>(v));
      else
        wrote = txt_snprintf(buf + used, static_cast<int32_t>(size - used), piece,
                             static_cast<uint32_t>(v));
      ++arg;
    } else {
      wrote = txt_snprintf(buf + used, static_cast<int32_t>(size - used), piece);
    }
    if (wrote < 0) break;
    used += static_cast<uint32_t>(wrote);
    if (used >= size) used = size - 1;
    f = next;
  }
  buf[used] = '\0';
}
