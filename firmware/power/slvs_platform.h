// The subsystem platform driver: the WLAN platform data (strap A, strap B, foundry,
// 24 MHz reference) read from the connectivity subsystem's straps.
#pragma once

#include <cstdint>

#include "dal_device.h"

constexpr const char SLVS_PLATFORM_DEVICE[] = "/core/systemdrivers/SLVSPlatform";
constexpr uint32_t SLVS_WLAN_PLATFORM_WORDS = 4;

struct DalSLVSPlatformInterface {
  DalDevice common;
  DALResult (*GetWLANPlatformData)(DalDeviceHandle* h, void* buffer, uint32_t size);
};
inline DALResult SLVSPlatform_GetWLANPlatformData(DalDeviceHandle* h, void* buffer, uint32_t size) {
  return reinterpret_cast<const DalSLVSPlatformInterface*>(h->pVtbl)->GetWLANPlatformData(h, buffer, size);
}

extern const DALREG_DriverInfo DALSLVSPlatform_DriverInfo;
