// The device property directory: read-only, typed configuration of every
// device, looked up by device id or name and by property name or numeric id.
#pragma once

#include <cstdint>

#include "dalsys.h"

// Stored value types of the directory's records.
constexpr uint32_t DALPROP_ATTR_TYPE_UINT32 = 0x02;
constexpr uint32_t DALPROP_ATTR_TYPE_BYTE_SEQ = 0x08;  // inline
constexpr uint32_t DALPROP_ATTR_TYPE_STRING_PTR = 0x11;
constexpr uint32_t DALPROP_ATTR_TYPE_STRUCT_PTR = 0x12;
constexpr uint32_t DALPROP_ATTR_TYPE_UINT32_SEQ_PTR = 0x14;
constexpr uint32_t DALPROP_ATTR_TYPE_BYTE_SEQ_PTR = 0x18;
// Types of the values handed out.
constexpr uint32_t DALSYS_PROP_TYPE_UINT32 = 0x02;
constexpr uint32_t DALSYS_PROP_TYPE_STR_PTR = 0x10;
constexpr uint32_t DALSYS_PROP_TYPE_BYTE_PTR = 0x11;
constexpr uint32_t DALSYS_PROP_TYPE_UINT32_PTR = 0x12;  // also a structure pointer

constexpr uint32_t DALPROP_END_OF_PROPS = 0xFF00FF00u;

struct DALSYSPropertyVar {
  uint32_t dwType;
  uint32_t dwLen;
  union {
    uint32_t dwVal;
    const char* pszVal;
    const uint8_t* pbVal;
    const uint32_t* pdwVal;
    const void* pStruct;
  } Val;
};

// A device's property list: the directory blob and the list's offset in it.
struct DALSYSPropertyHandle {
  const uint8_t* pBlob;
  uint32_t dwListOffset;
};

// The directory root: the property blob and the table of driver structures
// that structure-pointer properties index.
struct DALProps {
  const uint8_t* pDALPROP_PropBin;
  const void* const* pDALPROP_StructPtrs;
};

DALResult DALSYS_GetDALPropertyHandle(DALDEVICEID id, DALSYSPropertyHandle* phProps);
DALResult DALSYS_GetDALPropertyHandleStr(const char* dev_name, DALSYSPropertyHandle* phProps);
DALResult DALSYS_GetPropertyValue(const DALSYSPropertyHandle* hProps, const char* name,
                                  uint32_t id, DALSYSPropertyVar* pVar);
void DALSYS_GetTargetCfg(uint32_t* chip_family, uint32_t* version);
