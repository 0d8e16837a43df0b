// The chip-information device (0x0200006F): the queries its clients make.
#pragma once

#include <cstdint>

struct DalDeviceHandle;
typedef int32_t DALResult;

DALResult DalChipInfo_GetChipFamily(DalDeviceHandle* h, uint32_t* family);
DALResult DalChipInfo_GetChipVersion(DalDeviceHandle* h, uint32_t* version);
