// The device model: clients attach to drivers by device id or by name and call
// them through an interface table that starts with nine common operations.
// Drivers keep their contexts with the framework calls DALFW_*.
#pragma once

#include <cstdint>

#include "dalsys.h"

constexpr uint32_t DALDEVICE_HANDLE_MAGIC = 0xda1fda1f;

struct DalDevice;

struct DalDeviceHandle {
  uint32_t dwDalHandleId;  // DALDEVICE_HANDLE_MAGIC
  const DalDevice* pVtbl;  // the driver's table: the common slots, then its own
  void* pClientCtxt;
};

// Filled by Info; the second word is the driver's interface version.
struct DalDeviceInfo {
  uint32_t sizeOfInfo;
  uint32_t Version;
  char Name[32];
};

// The nine common slots of every driver's interface table.
struct DalDevice {
  DALResult (*Attach)(const char* name, DALDEVICEID id, DalDeviceHandle** phDevice);
  uint32_t (*Detach)(DalDeviceHandle* h);
  DALResult (*Init)(DalDeviceHandle* h);
  DALResult (*DeInit)(DalDeviceHandle* h);
  DALResult (*Open)(DalDeviceHandle* h, uint32_t mode);
  DALResult (*Close)(DalDeviceHandle* h);
  DALResult (*Info)(DalDeviceHandle* h, DalDeviceInfo* info, uint32_t info_size);
  DALResult (*PowerEvent)(DalDeviceHandle* h, uint32_t cmd, uint32_t domain);
  DALResult (*SysRequest)(DalDeviceHandle* h, uint32_t request, const void* in, uint32_t in_len,
                          void* out, uint32_t out_len, uint32_t* out_len_req);
};

// Bit 0 of a handle value marks a handle that is not local.
inline bool DALISREMOTEHANDLE(const DalDeviceHandle* h) {
  return (reinterpret_cast<uintptr_t>(h) & 1u) != 0;
}
inline DalDeviceHandle* DALPREPREMOTEHANDLE(DalDeviceHandle* h) {
  return reinterpret_cast<DalDeviceHandle*>(reinterpret_cast<uintptr_t>(h) & ~uintptr_t{1});
}

inline DALResult DalDevice_Open(DalDeviceHandle* h, uint32_t mode) {
  return h->pVtbl->Open(h, mode);
}
inline DALResult DalDevice_Close(DalDeviceHandle* h) { return h->pVtbl->Close(h); }
inline DALResult DalDevice_Info(DalDeviceHandle* h, DalDeviceInfo* info, uint32_t size) {
  return h->pVtbl->Info(h, info, size);
}
inline DALResult DalDevice_PowerEvent(DalDeviceHandle* h, uint32_t cmd, uint32_t domain) {
  return h->pVtbl->PowerEvent(h, cmd, domain);
}

// Driver list (built with the image): each driver's attach and its device ids.
typedef DALResult (*DALREG_AttachFunc)(const char* name, DALDEVICEID id, DalDeviceHandle** ph);
struct DALREG_DriverInfo {
  DALREG_AttachFunc pfnDALNewFunc;
  uint32_t dwNumDevices;
  const DALDEVICEID* pDeviceId;
};
struct DALREG_DriverInfoList {
  uint32_t dwLen;
  const DALREG_DriverInfo* const* pDriverInfo;
};

// Named devices. Entries sharing a hash carry the list of their indexes.
struct StringDevice {
  const char* pszName;
  uint32_t dwHash;
  uint32_t dwOffset;  // the device's property list in the property directory
  const DALREG_DriverInfo* pFunctionName;
  uint32_t dwNumCollision;
  const uint32_t* pdwCollisions;
};
struct StringDeviceTable {
  uint32_t dwNumDevices;
  StringDevice* pInfo;
};

// h = 5381, then h * 33 + byte for each byte of the name.
constexpr uint32_t DAL_StringDeviceHash(const char* name) {
  uint32_t h = 5381;
  while (*name) h = h * 33u + static_cast<uint8_t>(*name++);
  return h;
}

DALResult DAL_DeviceAttach(DALDEVICEID id, DalDeviceHandle** phDevice);
DALResult DAL_DeviceAttachLocal(const char* name_arg, DALDEVICEID id, DalDeviceHandle** phDevice);
DALResult DAL_DeviceAttachEx(const char* name_arg, DALDEVICEID id, uint32_t client_version,
                             DalDeviceHandle** phDevice);
DALResult DAL_DeviceAttachRemote(const char* name_arg, DALDEVICEID id, uint32_t client_version,
                                 DalDeviceHandle** phDevice);
DALResult DAL_StringDeviceAttach(const char* dev_name, DalDeviceHandle** phDevice);
DALResult DAL_StringDeviceAttachLocal(const char* name_arg, const char* dev_name,
                                      DalDeviceHandle** phDevice);
DALResult DAL_StringDeviceAttachEx(const char* name_arg, const char* dev_name,
                                   uint32_t client_version, DalDeviceHandle** phDevice);
DALResult DAL_DeviceDetach(DalDeviceHandle* h);
DALResult _DALSYSCMN_GetDeviceObject(DALDEVICEID id, const char* name_arg, DalDeviceHandle** ph);
DALResult _DALSYSCMN_GetStringDeviceObject(const char* dev_name, const char* name_arg,
                                           DalDeviceHandle** ph);
DALResult DAL_StringDeviceObjectLookup(const char* dev_name, const StringDevice** ppEntry,
                                       const StringDeviceTable* table);

// Adds a driver of another subsystem to the image's list; runs before the
// system layer starts (the image's start or a test). -1 when the list is full.
DALResult dal_register_driver(const DALREG_DriverInfo* driver);
// Gives a named device of the image's list its driver (platform drivers, at start).
DALResult dal_register_named_driver(const char* name, const DALREG_DriverInfo* driver);

// --- Driver framework contexts ----------------------------------------------------------
struct DALDrvCtxt;

// Common head of every device context (the driver's fields follow).
struct DALDevCtxt {
  uint32_t dwRefs;
  DALDEVICEID DevId;  // 0 = free (id devices)
  uint32_t dwDevCtxtRefIdx;
  DALDrvCtxt* pDALDrvCtxt;
  const char* strDeviceName;  // string devices; null = free
};

// Common head of every client context; the client's handle follows.
struct DALClientCtxt {
  uint32_t dwRefs;
  uint32_t dwAccessMode;
  void* pPortCtxt;
  DALDevCtxt* pDALDevCtxt;
  DalDeviceHandle DalDevHandle;
};

// Driver context; dwNumDev device contexts of dwSizeDevCtxt bytes follow it.
struct DALDrvCtxt {
  DALResult (*Init)(DALDrvCtxt* drv);
  DALResult (*DeInit)(DALDrvCtxt* drv);
  uint32_t dwNumDev;
  uint32_t dwSizeDevCtxt;
  uint32_t bInit;
  uint32_t dwRefs;
};
static_assert(sizeof(DALDrvCtxt) % alignof(DALDevCtxt) == 0, "device contexts follow directly");

inline DALDevCtxt* DALFW_DevCtxt(DALDrvCtxt* drv, uint32_t index) {
  return reinterpret_cast<DALDevCtxt*>(reinterpret_cast<uint8_t*>(drv + 1) +
                                       static_cast<size_t>(index) * drv->dwSizeDevCtxt);
}

DALResult DALFW_AttachToDevice(DALDEVICEID id, DALDrvCtxt* drv, DALClientCtxt* client);
DALResult DALFW_AttachToStringDevice(const char* name, DALDrvCtxt* drv, DALClientCtxt* client);
uint32_t DALFW_AddRef(DALClientCtxt* client);
uint32_t DALFW_Release(DALClientCtxt* client);
