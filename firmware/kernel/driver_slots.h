// Common slots shared by the platform and trace drivers, and the attach of
// a driver whose clients all share one client context.
#pragma once

#include <cstdint>

#include "dal_device.h"

namespace driver_slots {

inline DALResult Zero(DalDeviceHandle*) { return DAL_SUCCESS; }
inline DALResult Open(DalDeviceHandle*, uint32_t) { return DAL_SUCCESS; }
inline DALResult Power(DalDeviceHandle*, uint32_t, uint32_t) { return DAL_SUCCESS; }
inline DALResult SysRequest(DalDeviceHandle*, uint32_t, const void*, uint32_t, void*, uint32_t, uint32_t*) {
  return DAL_ERROR;
}
inline uint32_t Detach(DalDeviceHandle* h) { return DALFW_Release(static_cast<DALClientCtxt*>(h->pClientCtxt)); }
template <uint32_t Version>
DALResult Info(DalDeviceHandle*, DalDeviceInfo* info, uint32_t) {
  info->Version = Version;
  return DAL_SUCCESS;
}

inline DALResult AttachShared(DALDEVICEID id, DALDrvCtxt* drv, DALClientCtxt* client, const DalDevice* vtbl,
                              DalDeviceHandle** ph) {
  if (DALFW_AttachToDevice(id, drv, client) != DAL_SUCCESS) return DAL_ERROR;
  DALFW_AddRef(client);
  client->DalDevHandle = {DALDEVICE_HANDLE_MAGIC, vtbl, client};
  *ph = &client->DalDevHandle;
  return DAL_SUCCESS;
}

// The same for a named device.
inline DALResult AttachSharedNamed(const char* name, DALDrvCtxt* drv, DALClientCtxt* client, const DalDevice* vtbl,
                                   DalDeviceHandle** ph) {
  if (DALFW_AttachToStringDevice(name, drv, client) != DAL_SUCCESS) return DAL_ERROR;
  DALFW_AddRef(client);
  client->DalDevHandle = {DALDEVICE_HANDLE_MAGIC, vtbl, client};
  *ph = &client->DalDevHandle;
  return DAL_SUCCESS;
}

}  // namespace driver_slots
