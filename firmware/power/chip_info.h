// Chip information (device 0x0200006F, interface in the kernel's dal_chipinfo.h) and
// platform information (device 0x02000139): the chip's id, family, version and name
// from its revision and version registers, and the board type shared with the other
// processors in the shared global context's block "DAL_PLATFORM_INFO".
#pragma once

#include <cstdint>

#include "dal_device.h"

constexpr DALDEVICEID DALDEVICEID_PLATFORMINFO = 0x02000139;

struct DalPlatformInfoInterface {
  DalDevice common;
  DALResult (*ReadPlatformType)(DalDeviceHandle* h, uint32_t* type);
  DALResult (*ReadPlatformRecord)(DalDeviceHandle* h, uint32_t* record);  // type, version, third word
  DALResult (*Reserved)(DalDeviceHandle* h);
};
inline DALResult DalPlatformInfo_ReadPlatformType(DalDeviceHandle* h, uint32_t* type) {
  return reinterpret_cast<const DalPlatformInfoInterface*>(h->pVtbl)->ReadPlatformType(h, type);
}
inline DALResult DalPlatformInfo_ReadPlatformRecord(DalDeviceHandle* h, uint32_t* record) {
  return reinterpret_cast<const DalPlatformInfoInterface*>(h->pVtbl)->ReadPlatformRecord(h, record);
}

// The platform type as the platform-information device reports it (0 without it).
uint32_t platform_info_type(void);

extern const DALREG_DriverInfo DALChipInfo_DriverInfo;
extern const DALREG_DriverInfo DALPlatformInfo_DriverInfo;
