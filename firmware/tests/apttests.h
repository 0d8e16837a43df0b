// The suites' start-up ("apttests"), the suite-list device (0x020000bd) whose
// first attach runs the loader, and the small helpers the suites share.
#pragma once

#include <cstdint>

#include "dal_device.h"
#include "dalsys.h"

constexpr DALDEVICEID DALDEVICEID_TF_SUITES = 0x020000bd;

extern const DALREG_DriverInfo DALTFSuites_DriverInfo;

// The loader: the suites whose flag reads exactly 1, in the table's order.
DALResult tf_suites_init(DalDeviceHandle* h);

// Waits `time` microseconds on a timeout event; 0, or 1 on a failure.
uint32_t apttests_sleep(uint32_t time);

// Allocates a memory region of `size` bytes and reads its information; 1 on
// success, 0 otherwise (`name` names the caller in the failure lines).
uint32_t apttests_mem_region(DALSYSMemHandle* region, DALSYSMemInfo* info, uint32_t size,
                             const char* name);

// What the chip-information tests compare against.
struct apttests_chip_info {
  uint32_t chip_id;
  uint32_t family;
  char id_text[8];
  uint32_t modem_support;
  uint32_t version;
};
void apttests_expected_chip_info(apttests_chip_info* out);
