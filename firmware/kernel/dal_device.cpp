// Attaching clients to drivers by device id or by name, and detaching them:
// the first local client of a device runs its Init, the last its DeInit.
#include <cstring>

#include "dal_device_internal.h"
#include "dalsys_internal.h"

namespace {

const DALREG_DriverInfoList* g_drivers = &gDALModDriverInfoList;
const StringDeviceTable* g_names = &gDALModStringDeviceInfoList;

bool same_name(const char* a, const char* b) {
  size_t n = std::strlen(a);
  return n == std::strlen(b) && std::memcmp(a, b, n) == 0;
}

// Device reference count behind a local handle.
uint32_t device_refs(DalDeviceHandle* h) {
  DALClientCtxt* client = static_cast<DALClientCtxt*>(h->pClientCtxt);
  return client && client->pDALDevCtxt ? client->pDALDevCtxt->dwRefs : 0;
}

// The first local client of a device initialises it; a failing Init undoes the attach.
DALResult init_first_client(DalDeviceHandle** ph) {
  DalDeviceHandle* h = *ph;
  if (DALISREMOTEHANDLE(h) || device_refs(h) != 1) return DAL_SUCCESS;
  DALResult r = h->pVtbl->Init(h);
  if (r != DAL_SUCCESS) {
    h->pVtbl->Detach(h);
    *ph = nullptr;
  }
  return r;
}

// Compares the upper 16 bits of the client's and the driver's versions; on a
// failure the handle is detached and cleared. 0 when they match, 1 when Info
// failed, 2 on a mismatch (device_version then holds the driver's).
int check_version(DalDeviceHandle** ph, uint32_t client_version, uint32_t* device_version) {
  DalDeviceInfo info = {};
  info.sizeOfInfo = sizeof info;
  int outcome = 0;
  if (DALPREPREMOTEHANDLE(*ph)->pVtbl->Info(*ph, &info, sizeof info) != DAL_SUCCESS)
    outcome = 1;
  else if ((client_version >> 16) != (info.Version >> 16))
    outcome = 2;
  *device_version = info.Version;
  if (outcome) {
    DAL_DeviceDetach(*ph);
    *ph = nullptr;
  }
  return outcome;
}

// Runs the version check and reports its failure through the caller's log lines.
template <typename LogInfo, typename LogMismatch>
DALResult version_gate(DalDeviceHandle** ph, uint32_t client_version, LogInfo log_info,
                       LogMismatch log_mismatch) {
  uint32_t version = 0;
  switch (check_version(ph, client_version, &version)) {
    case 0:
      return DAL_SUCCESS;
    case 1:
      log_info();
      return DAL_ERROR;
    default:
      log_mismatch(version);
      return DAL_ERROR;
  }
}

}  // namespace

void dal_set_driver_tables(const DALREG_DriverInfoList* drivers, const StringDeviceTable* names) {
  g_drivers = drivers ? drivers : &gDALModDriverInfoList;
  g_names = names ? names : &gDALModStringDeviceInfoList;
}
const DALREG_DriverInfoList* dal_driver_list(void) { return g_drivers; }
const StringDeviceTable* dal_string_devices(void) { return g_names; }

DALResult _DALSYSCMN_GetDeviceObject(DALDEVICEID id, const char* name_arg, DalDeviceHandle** ph) {
  if (!g_drivers || g_drivers->dwLen == 0 || !g_drivers->pDriverInfo) {
    DALSYS_LOG_ERROR("_DALSYSCMN_GetDeviceObject", "%s: No drivers found");
    return DAL_ERROR;
  }
  for (uint32_t d = 0; d < g_drivers->dwLen; ++d) {
    const DALREG_DriverInfo* drv = g_drivers->pDriverInfo[d];
    for (uint32_t i = 0; drv && i < drv->dwNumDevices; ++i)
      if (drv->pDeviceId[i] == id) return drv->pfnDALNewFunc(name_arg, id, ph);
  }
  DALSYS_LOG_ERROR("_DALSYSCMN_GetDeviceObject", "%s: Failed to find driver Id 0x%x", id);
  return DAL_ERROR;
}

DALResult DAL_StringDeviceObjectLookup(const char* dev_name, const StringDevice** ppEntry,
                                       const StringDeviceTable* table) {
  if (ppEntry) *ppEntry = nullptr;
  const StringDevice* found = nullptr;
  if (table && table->pInfo && dev_name && table->dwNumDevices && ppEntry) {
    const uint32_t hash = DAL_StringDeviceHash(dev_name);
    const StringDevice* first = nullptr;
    for (uint32_t i = 0; i < table->dwNumDevices && !first; ++i)
      if (table->pInfo[i].dwHash == hash) first = &table->pInfo[i];
    if (first && first->dwNumCollision == 0) {
      // The bucket's only entry still has to carry this name.
      if (same_name(first->pszName, dev_name)) found = first;
    } else if (first) {
      for (uint32_t c = 0; c < first->dwNumCollision && !found; ++c) {
        uint32_t idx = first->pdwCollisions[c];
        if (idx < table->dwNumDevices && same_name(table->pInfo[idx].pszName, dev_name))
          found = &table->pInfo[idx];
      }
    }
  }
  if (!found) {
    DALSYS_LOG_ERROR("DAL_StringDeviceObjectLookup", "%s: Failed for pszDevName:%s",
                     dev_name ? dev_name : "");
    return DAL_ERROR;
  }
  *ppEntry = found;
  return DAL_SUCCESS;
}

DALResult _DALSYSCMN_GetStringDeviceObject(const char* dev_name, const char*,
                                           DalDeviceHandle** ph) {
  const StringDevice* entry = nullptr;
  if (DAL_StringDeviceObjectLookup(dev_name, &entry, g_names) != DAL_SUCCESS ||
      !entry->pFunctionName) {
    DALSYS_LOG_ERROR("_DALSYSCMN_GetStringDeviceObject", "%s: Failed to lookup device %s",
                     dev_name ? dev_name : "");
    return DAL_ERROR;
  }
  return entry->pFunctionName->pfnDALNewFunc(dev_name, 0, ph);
}

DALResult DAL_DeviceAttachLocal(const char* name_arg, DALDEVICEID id, DalDeviceHandle** phDevice) {
  if (!phDevice) return DAL_ERROR;
  *phDevice = nullptr;
  if (_DALSYSCMN_GetDeviceObject(id, name_arg, phDevice) != DAL_SUCCESS || !*phDevice) {
    *phDevice = nullptr;
    DALSYS_LOG_ERROR("DAL_DeviceAttachLocal", "%s: Device 0x%x not found", id);
    return DAL_ERROR_DEVICE_NOT_FOUND;
  }
  return init_first_client(phDevice);
}

DALResult DAL_DeviceAttach(DALDEVICEID id, DalDeviceHandle** phDevice) {
  return DAL_DeviceAttachLocal(nullptr, id, phDevice);
}

DALResult DAL_DeviceAttachEx(const char* name_arg, DALDEVICEID id, uint32_t client_version,
                             DalDeviceHandle** phDevice) {
  DALResult r = DAL_DeviceAttachLocal(name_arg, id, phDevice);
  if (r != DAL_SUCCESS) {
    DALSYS_LOG_ERROR("DAL_DeviceAttachEx", "%s: Failed to attach to device 0x%x", id);
    return r;
  }
  return version_gate(
      phDevice, client_version,
      [&] { DALSYS_LOG_ERROR("DAL_DeviceAttachEx", "%s: Failed to get info for device 0x%x", id); },
      [&](uint32_t version) {
        DALSYS_LOG_ERROR(
            "DAL_DeviceAttachEx",
            "%s: Incompatible version device 0x%x- ClientVersion:0x%x device-version:0x%x", id,
            client_version, version);
      });
}

DALResult DAL_DeviceAttachRemote(const char*, DALDEVICEID, uint32_t, DalDeviceHandle** phDevice) {
  if (phDevice) *phDevice = nullptr;
  DALSYS_LOG_ERROR("DAL_DeviceAttachRemote", "%s: unsupported");
  return DAL_ERROR;
}

DALResult DAL_StringDeviceAttachLocal(const char* name_arg, const char* dev_name,
                                      DalDeviceHandle** phDevice) {
  if (!phDevice) return DAL_ERROR;
  *phDevice = nullptr;
  if (_DALSYSCMN_GetStringDeviceObject(dev_name, name_arg, phDevice) != DAL_SUCCESS ||
      !*phDevice) {
    *phDevice = nullptr;
    DALSYS_LOG_ERROR("DAL_StringDeviceAttachLocal", "%s: Device %s not found",
                     dev_name ? dev_name : "");
    return DAL_ERROR_DEVICE_NOT_FOUND;
  }
  return init_first_client(phDevice);
}

DALResult DAL_StringDeviceAttach(const char* dev_name, DalDeviceHandle** phDevice) {
  return DAL_StringDeviceAttachLocal(nullptr, dev_name, phDevice);
}

DALResult DAL_StringDeviceAttachEx(const char* name_arg, const char* dev_name,
                                   uint32_t client_version, DalDeviceHandle** phDevice) {
  DALResult r = DAL_StringDeviceAttachLocal(name_arg, dev_name, phDevice);
  const char* shown = dev_name ? dev_name : "";
  if (r != DAL_SUCCESS) {
    DALSYS_LOG_ERROR("DAL_StringDeviceAttachEx", "%s: Failed to attach Device %s", shown);
    return r;
  }
  return version_gate(
      phDevice, client_version,
      [&] {
        DALSYS_LOG_ERROR("DAL_StringDeviceAttachEx", "%s: Failed to get info for device %s",
                         shown);
      },
      [&](uint32_t version) {
        DALSYS_LOG_ERROR(
            "DAL_StringDeviceAttachEx",
            "%s: Incompatible version for device %s- ClientVersion:0x%x device-version:0x%x",
            shown, client_version, version);
      });
}

DALResult DAL_DeviceDetach(DalDeviceHandle* h) {
  if (!h) return DAL_SUCCESS;
  DalDeviceHandle* local = DALPREPREMOTEHANDLE(h);
  if (!DALISREMOTEHANDLE(h) && device_refs(h) == 1) local->pVtbl->DeInit(h);
  local->pVtbl->Detach(h);
  return DAL_SUCCESS;
}
