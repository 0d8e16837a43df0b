// The WLAN logger: filters by module and level and hands each line to the
// diagnostic message path.
#pragma once

#include <cstdint>

enum wlan_log_module : uint32_t {
  WLAN_MODULE_MTP = 0,
  WLAN_MODULE_BAL = 1,
  WLAN_MODULE_SLM = 2,
  WLAN_MODULE_PAL = 3,
  WLAN_MODULE_HAL = 4,
  WLAN_MODULE_SRM = 5,
  WLAN_MODULE_CXM = 6,
  WLAN_MODULE_NAN = 7,
};

constexpr uint32_t WLAN_LOG_MODULES = 8;
constexpr uint32_t WLAN_LOG_SSID_BASE = 4507;  // diagnostic subsystem id of module 0
constexpr uint32_t WLAN_LOG_LINE_MAX = 512;
constexpr uint32_t WLAN_LOG_PREFIX_LEN = 15;
constexpr uint32_t WLAN_LOG_TEXT_ROOM = 494;
constexpr uint32_t HAL_LOG_TEXT_MAX = 511;
constexpr uint32_t HAL_LOG_FATAL = 0xff;

void WLAN_Log(const char* file, uint32_t line, uint32_t module, uint32_t level, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
void WLAN_LogString(const char* file, uint32_t line, uint32_t module, uint32_t level, const char* a, const char* b);
void WLAN_LogSetMask(uint32_t module, uint32_t level, uint32_t enable);
int WLAN_LogCheck(uint32_t module, uint32_t level);
uint8_t WLAN_LogGetMask(uint32_t module);

struct tHalMacContext;
void halLog(tHalMacContext* pMac, uint32_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));

// The three RAM rings (task 64 KB, IRQ and FIQ 16 KB) that crash dumps read:
// "[" 16 hex digits of the system timer "]" line "\n", written byte by byte.
enum wlan_log_ring : uint32_t { WLAN_LOG_RING_TASK = 0, WLAN_LOG_RING_IRQ = 1, WLAN_LOG_RING_FIQ = 2 };
struct WLAN_LogRing {
  uint8_t* bytes;    // the logger's static ring
  uint32_t size;
  uint32_t written;  // bytes written in all; the next goes to written & (size - 1)
};
extern WLAN_LogRing gWlanLogRings[3];
// Set while the HAL's class-1 (IRQ) and class-0 (FIQ) interrupt routines run.
extern volatile uint8_t gWlanLogInIrq;
extern volatile uint8_t gWlanLogInFiq;

// Each source file names itself in kLogSource.
#define WLAN_LOG(module, level, ...) WLAN_Log(kLogSource, __LINE__, (module), (level), __VA_ARGS__)
