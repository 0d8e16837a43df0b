// The system-driver suites' shared routines: argument parsing, the timetick
// attach and the bounded wait for a test ISR.
#include "tf_kvt_sysdrv.h"

#include <cerrno>
#include <cstdlib>

#include "apttests.h"
#include "dal_props.h"

const TF_TestAttributes tf_sysdrv_attrs = {75, 0, 0};

bool sysdrv_strtol(const char* text, long* out) {
  if (!text) text = "";
  char* end = nullptr;
  *out = std::strtol(text, &end, 10);
  return end && *end == '\0';
}

DALResult sysdrv_attach_timetick(DalDeviceHandle** out) {
  *out = nullptr;
  if (DAL_StringDeviceAttach("SystemTimer", out) == DAL_SUCCESS && *out) return DAL_SUCCESS;
  DALSYSPropertyHandle props;
  DALSYSPropertyVar var;
  if (DALSYS_GetDALPropertyHandle(0x0200009B, &props) != DAL_SUCCESS ||
      DALSYS_GetPropertyValue(&props, "SystemTimer", 0, &var) != DAL_SUCCESS)
    return DAL_ERROR;
  return DAL_DeviceAttach(var.Val.dwVal, out);
}

bool sysdrv_wait_flag(const volatile uint8_t* flag) {
  // 100 sleeps of 100 µs: 10 ms at most.
  for (uint32_t i = 0; i < 100 && !*flag; ++i) apttests_sleep(100);
  return *flag != 0;
}

uint32_t sysdrv_parse_gpio(uint32_t argc, const char* argv[], uint32_t* gpio) {
  if (argc != 1) {
    SYSDRV_KVT("[KVT]Number of input parameters incorrect: exp %d got %d", 1, argc);
    return TF_RESULT_BAD_PARAMS;
  }
  long v = 0;
  if (!sysdrv_strtol(argv[0], &v)) {
    SYSDRV_KVT("[KVT]Bad Parameter on GpioNum");
    return TF_RESULT_BAD_PARAMS;
  }
  if (static_cast<unsigned long>(v) > 172) {
    SYSDRV_KVT("[KVT]Parameter out of range on GpioNum");
    return TF_RESULT_BAD_PARAMS;
  }
  *gpio = static_cast<uint32_t>(v);
  SYSDRV_KVT("[KVT]Gpio Number Entered: %u", *gpio);
  return 0;
}
