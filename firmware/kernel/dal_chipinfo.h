// The chip-information device (0x0200006F): its interface table and the queries its
// clients make. The driver belongs to the platform drivers; the kernel's clients and
// the radios reach it through this table only.
#pragma once

#include <cstdint>

#include "dal_device.h"

constexpr DALDEVICEID DALDEVICEID_CHIPINFO_DEVICE = 0x0200006F;

struct DalChipInfoInterface {
  DalDevice common;
  DALResult (*GetChipVersion)(DalDeviceHandle* h, uint32_t* version);
  DALResult (*GetRawChipVersion)(DalDeviceHandle* h, uint32_t* version);
  DALResult (*GetChipId)(DalDeviceHandle* h, uint32_t* id);
  DALResult (*GetRawChipId)(DalDeviceHandle* h, uint32_t* id);
  DALResult (*GetChipIdString)(DalDeviceHandle* h, char* buffer, uint32_t size);
  DALResult (*GetChipFamily)(DalDeviceHandle* h, uint32_t* family);
  DALResult (*GetModemSupport)(DalDeviceHandle* h, uint32_t* support);
};

inline const DalChipInfoInterface* DalChipInfo_Table(DalDeviceHandle* h) {
  return h ? reinterpret_cast<const DalChipInfoInterface*>(h->pVtbl) : nullptr;
}
inline DALResult DalChipInfo_GetChipVersion(DalDeviceHandle* h, uint32_t* v) {
  return h ? DalChipInfo_Table(h)->GetChipVersion(h, v) : DAL_ERROR;
}
inline DALResult DalChipInfo_GetRawChipVersion(DalDeviceHandle* h, uint32_t* v) {
  return h ? DalChipInfo_Table(h)->GetRawChipVersion(h, v) : DAL_ERROR;
}
inline DALResult DalChipInfo_GetChipId(DalDeviceHandle* h, uint32_t* v) {
  return h ? DalChipInfo_Table(h)->GetChipId(h, v) : DAL_ERROR;
}
inline DALResult DalChipInfo_GetRawChipId(DalDeviceHandle* h, uint32_t* v) {
  return h ? DalChipInfo_Table(h)->GetRawChipId(h, v) : DAL_ERROR;
}
inline DALResult DalChipInfo_GetChipIdString(DalDeviceHandle* h, char* buffer, uint32_t size) {
  return h ? DalChipInfo_Table(h)->GetChipIdString(h, buffer, size) : DAL_ERROR;
}
inline DALResult DalChipInfo_GetChipFamily(DalDeviceHandle* h, uint32_t* v) {
  return h ? DalChipInfo_Table(h)->GetChipFamily(h, v) : DAL_ERROR;
}
inline DALResult DalChipInfo_GetModemSupport(DalDeviceHandle* h, uint32_t* v) {
  return h ? DalChipInfo_Table(h)->GetModemSupport(h, v) : DAL_ERROR;
}
