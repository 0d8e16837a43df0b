// What the system-driver suites share: their print, the test-record macro, the
// argument parsers, the "SystemTimer" attach and the wait for a test ISR.
#pragma once

#include <cstdint>

#include "dal_device.h"
#include "daltf.h"

#define SYSDRV_KVT(...) DalTF_Printf(TF_PRINTF_RESERVED, __VA_ARGS__)

extern const TF_TestAttributes tf_sysdrv_attrs;

#define SYSDRV_TEST(var, name, fn, help) \
  const TF_TestCase var = {name, reinterpret_cast<TF_AnyFunction>(fn), &help, &tf_sysdrv_attrs, TF_KIND_SIMPLE}

// Standard base-10 conversion of one argument: false when text is left over.
bool sysdrv_strtol(const char* text, long* out);

// The "SystemTimer" timetick device by name, or the device id the "SystemTimer"
// property of device 0x0200009B holds; DAL_SUCCESS with a handle.
DALResult sysdrv_attach_timetick(DalDeviceHandle** out);

// Polls a test ISR's flag in 100 µs sleeps for at most 10 ms of time: true once set.
bool sysdrv_wait_flag(const volatile uint8_t* flag);

// GPIO numbers the pin tests take: 0 to 172. One argument, base 10, no text left;
// 0 with the number, else TF_RESULT_BAD_PARAMS after the refusal's line.
uint32_t sysdrv_parse_gpio(uint32_t argc, const char* argv[], uint32_t* gpio);

// Test seams: the pin-control device's next detach in the pin-control suite
// fails; the busy-wait test's waits are cut by the given microseconds.
void tf_sysdrv_fail_next_tlmm_detach(void);
void tf_sysdrv_shorten_busywait(uint32_t us);
