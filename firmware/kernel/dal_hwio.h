// The interface of the register-space mapping device (0x02000070): the common
// slots, then its own. The driver belongs to the platform drivers; other
// subsystems map their register regions through this table only.
#pragma once

#include <cstdint>

#include "dal_device.h"

constexpr DALDEVICEID DALDEVICEID_HWIO = 0x02000070;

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
