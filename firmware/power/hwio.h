// Register-space mapping (device 0x02000070): the chip's register regions that the
// firmware may touch, mapped by name or by physical base, with their user counts.
#pragma once

#include <cstdint>

#include "dal_device.h"

constexpr DALDEVICEID DALDEVICEID_HWIO = 0x02000070;
constexpr uint16_t HWIO_USERS_PERMANENT = 0xFFFF;

struct DalHWIOInterface {
  DalDevice common;
  DALResult (*MapRegion)(DalDeviceHandle* h, const char* name, uint32_t* base);
  DALResult (*ReleaseRegion)(DalDeviceHandle* h, uint32_t base);
  DALResult (*MapRegionAtBase)(DalDeviceHandle* h, uint32_t phys, uint32_t* base);
  DALResult (*MapEveryRegion)(DalDeviceHandle* h);
};

inline const DalHWIOInterface* DalHWIO_Vtbl(DalDeviceHandle* h) {
  return reinterpret_cast<const DalHWIOInterface*>(h->pVtbl);
}
inline DALResult DalHWIO_MapRegion(DalDeviceHandle* h, const char* name, uint32_t* base) {
  return DalHWIO_Vtbl(h)->MapRegion(h, name, base);
}
inline DALResult DalHWIO_ReleaseRegion(DalDeviceHandle* h, uint32_t base) {
  return DalHWIO_Vtbl(h)->ReleaseRegion(h, base);
}
inline DALResult DalHWIO_MapRegionAtBase(DalDeviceHandle* h, uint32_t phys, uint32_t* base) {
  return DalHWIO_Vtbl(h)->MapRegionAtBase(h, phys, base);
}
inline DALResult DalHWIO_MapEveryRegion(DalDeviceHandle* h) { return DalHWIO_Vtbl(h)->MapEveryRegion(h); }

// Maps the physical base through the mapping driver; without that driver the
// physical address is the address. Returns 0 when the mapping fails.
uint32_t hwio_map_base(uint32_t phys);

// Users of a region by name (tests and state dumps); -1 when unknown.
int32_t hwio_region_users(const char* name);

extern const DALREG_DriverInfo DALHWIO_DriverInfo;
