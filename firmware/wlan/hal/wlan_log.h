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

void WLAN_Log(const char* file, uint32_t line, uint32_t module, uint32_t level, const char* format, ...);

// Each source file names itself in kLogSource.
#define WLAN_LOG(module, level, ...) WLAN_Log(kLogSource, __LINE__, (module), (level), __VA_ARGS__)
