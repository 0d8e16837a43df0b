// The driver framework: driver, device and client contexts with reference
// counts, shared by every driver's attach and detach.
#include <cstring>

#include "dal_device.h"

namespace {

bool same_name(const char* a, const char* b) {
  size_t n = std::strlen(a);
  return n == std::strlen(b) && std::memcmp(a, b, n) == 0;
}

// The first attach to a driver starts it: every device context free, its Init run.
void start_driver(DALDrvCtxt* drv) {
  if (drv->bInit) return;
  drv->bInit = 1;
  drv->dwRefs = 0;
  for (uint32_t i = 0; i < drv->dwNumDev; ++i) DALFW_DevCtxt(drv, i)->DevId = 0;
  if (drv->Init) drv->Init(drv);
}

void bind_client(DALClientCtxt* client, DALDevCtxt* dev) {
  if (client->pDALDevCtxt) return;
  client->dwRefs = 0;
  client->dwAccessMode = 0;
  client->pPortCtxt = nullptr;
  client->pDALDevCtxt = dev;
}

void set_up_device(DALDevCtxt* dev, DALDrvCtxt* drv, uint32_t index, DALDEVICEID id) {
  dev->dwRefs = 0;
  dev->DevId = id;
  dev->dwDevCtxtRefIdx = index;
  dev->pDALDrvCtxt = drv;
}

}  // namespace

DALResult DALFW_AttachToDevice(DALDEVICEID id, DALDrvCtxt* drv, DALClientCtxt* client) {
  start_driver(drv);
  DALDevCtxt* dev = nullptr;
  int free_index = -1;
  for (int i = static_cast<int>(drv->dwNumDev) - 1; i >= 0 && !dev; --i) {
    DALDevCtxt* d = DALFW_DevCtxt(drv, static_cast<uint32_t>(i));
    if (d->DevId == id && id != 0)
      dev = d;
    else if (d->DevId == 0 && !d->strDeviceName)
      free_index = i;  // the lowest-numbered free one, scanning down
  }
  if (!dev) {
    if (free_index < 0) return DAL_ERROR;
    dev = DALFW_DevCtxt(drv, static_cast<uint32_t>(free_index));
    set_up_device(dev, drv, static_cast<uint32_t>(free_index), id);
  }
  bind_client(client, dev);
  return DAL_SUCCESS;
}

DALResult DALFW_AttachToStringDevice(const char* name, DALDrvCtxt* drv, DALClientCtxt* client) {
  if (!name) return DAL_ERROR;
  start_driver(drv);
  DALDevCtxt* dev = nullptr;
  int unnamed = -1;
  for (uint32_t i = 0; i < drv->dwNumDev && !dev; ++i) {
    DALDevCtxt* d = DALFW_DevCtxt(drv, i);
    if (d->strDeviceName && same_name(d->strDeviceName, name))
      dev = d;
    else if (!d->strDeviceName)
      unnamed = static_cast<int>(i);
  }
  if (!dev) {
    if (unnamed < 0) return DAL_ERROR;
    dev = DALFW_DevCtxt(drv, static_cast<uint32_t>(unnamed));
    set_up_device(dev, drv, static_cast<uint32_t>(unnamed), 0);
    dev->strDeviceName = name;
  }
  bind_client(client, dev);
  return DAL_SUCCESS;
}

uint32_t DALFW_AddRef(DALClientCtxt* client) {
  DALDevCtxt* dev = client->pDALDevCtxt;
  dev->dwRefs++;
  dev->pDALDrvCtxt->dwRefs++;
  return ++client->dwRefs;
}

uint32_t DALFW_Release(DALClientCtxt* client) {
  if (client->dwRefs == 0) return 0;
  DALDevCtxt* dev = client->pDALDevCtxt;
  DALDrvCtxt* drv = dev->pDALDrvCtxt;
  if (drv->dwRefs && --drv->dwRefs == 0) {
    drv->bInit = 0;
    if (drv->DeInit) drv->DeInit(drv);
  }
  if (dev->dwRefs && --dev->dwRefs == 0) {
    dev->DevId = 0;
    dev->dwDevCtxtRefIdx = 0;
    dev->pDALDrvCtxt = nullptr;
    dev->strDeviceName = nullptr;
  }
  if (--client->dwRefs == 0) client->pDALDevCtxt = nullptr;
  return client->dwRefs;
}
