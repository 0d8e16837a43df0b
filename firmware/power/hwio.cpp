// Register-space mapping driver: a static table of register regions, all of them
// permanently mapped at their physical base on this chip, and the map, release
// and map-all operations over it.
#include "hwio.h"

#include <cstring>

#include "dal_props.h"
#include "driver_slots.h"
#include "dalsys.h"
#include "dalsys_log.h"

namespace {

struct Region {
  const char* name;
  uint32_t phys;
  uint32_t size;
  uint32_t virt;
  uint16_t users;
  DALSYSMemHandle mem;
};

Region g_regions[] = {
    {"RPM_SS_MSG_RAM_START_ADDRESS", 0xFC428000, 0x4000, 0xFC428000, HWIO_USERS_PERMANENT, nullptr},
    {"CLK_CTL", 0xFC400000, 0x20000, 0xFC400000, HWIO_USERS_PERMANENT, nullptr},
    {"CORE_TOP_CSR", 0xFD480000, 0x30000, 0xFD480000, HWIO_USERS_PERMANENT, nullptr},
    {"PERIPH_SS", 0xF9800000, 0x400000, 0xF9800000, HWIO_USERS_PERMANENT, nullptr},
    {"PMIC_ARB", 0xFC4C0000, 0x10000, 0xFC4C0000, HWIO_USERS_PERMANENT, nullptr},
    {"RPM", 0xFC100000, 0x90000, 0xFC100000, HWIO_USERS_PERMANENT, nullptr},
    {"SLVS_SLVS", 0xFB000000, 0x500000, 0xFB000000, HWIO_USERS_PERMANENT, nullptr},
    {"KDSS_KDSS", 0xFC300000, 0x80000, 0xFC300000, HWIO_USERS_PERMANENT, nullptr},
    {"TLMM", 0xFD500000, 0x14000, 0xFD500000, HWIO_USERS_PERMANENT, nullptr},
    {"CONFIG_NOC", 0xFC480000, 0x1000, 0xFC480000, HWIO_USERS_PERMANENT, nullptr},
    {"SYSTEM_NOC", 0xFC460000, 0x4000, 0xFC460000, HWIO_USERS_PERMANENT, nullptr},
    // The security-control block with the foundry strap register.
    {"SECURITY_CONTROL", 0xFC4B8000, 0x1000, 0xFC4B8000, HWIO_USERS_PERMANENT, nullptr},
    {nullptr, 0, 0, 0, 0, nullptr},
};
constexpr uint32_t kRegionCount = sizeof g_regions / sizeof g_regions[0] - 1;
uint32_t g_base_table[kRegionCount];

constexpr uint32_t kMapProps = 0x80C80;

struct HwioDrv {
  DALDrvCtxt base;
  DALDevCtxt dev;
};
HwioDrv g_drv = {{nullptr, nullptr, 1, sizeof(DALDevCtxt), 0, 0}, {}};
DALClientCtxt g_client;  // shared by every client
DALSYSSyncHandle g_sync;
DALSYSSyncHandle g_register_lock;
DALSYSPropertyHandle g_props;

// The region's page-aligned range as a memory object; 0 when none was made.
uint32_t CreateMapping(Region& r, uint32_t at) {
  uint32_t page = r.phys & ~0xFFFu;
  uint32_t in_page = r.phys & 0xFFFu;
  DALSYSMemInfo info = {};
  if (DALSYS_MemRegionAlloc(kMapProps, at, page, r.size + in_page, &r.mem, nullptr) != DAL_SUCCESS ||
      DALSYS_MemInfo(r.mem, &info) != DAL_SUCCESS)
    return 0;
  return info.VirtualAddr + in_page;
}

void MapOne(Region& r) {
  if (r.users == HWIO_USERS_PERMANENT) return;
  DALSYS_SyncEnter(g_sync);
  if (r.users == 0) {
    if (r.virt != 0)
      DALSYS_LogEvent(0, DALSYS_LOGEVENT_WARNING, "HWIO mapping already exists: %s @ 0x%08x", r.name, r.virt);
    r.virt = CreateMapping(r, 0xFFFFFFFFu);
  }
  if (r.virt == 0)
    DALSYS_LogEvent(0, DALSYS_LOGEVENT_ERROR, "HWIO mapping failed: %s @ 0x%08x", r.name, r.phys);
  else
    ++r.users;
  DALSYS_LogEvent(0, DALSYS_LOGEVENT_INFO, "HWIO mapping: %s, physical address 0x%08x, virtual address 0x%08x",
                  r.name, r.phys, r.virt);
  DALSYS_SyncLeave(g_sync);
}

DALResult MapRegion(DalDeviceHandle*, const char* name, uint32_t* base) {
  if (!name || !base) return DAL_ERROR;
  for (Region* r = g_regions; r->name; ++r)
    if (std::strcmp(r->name, name) == 0) {
      MapOne(*r);
      *base = r->virt;
      return r->virt ? DAL_SUCCESS : DAL_ERROR;
    }
  DALSYS_LogEvent(0, DALSYS_LOGEVENT_WARNING, "HWIO: Unable to find base \"%s\"", name);
  *base = 0;
  return DAL_ERROR;
}

DALResult MapRegionAtBase(DalDeviceHandle*, uint32_t phys, uint32_t* base) {
  if (!base) return DAL_ERROR;
  for (Region* r = g_regions; r->name; ++r)
    if (r->phys == phys) {
      MapOne(*r);
      *base = r->virt;
      return r->virt ? DAL_SUCCESS : DAL_ERROR;
    }
  DALSYS_LogEvent(0, DALSYS_LOGEVENT_WARNING, "HWIO: Unable to find base \"0x%08x\"", phys);
  *base = 0;
  return DAL_ERROR;
}

DALResult ReleaseRegion(DalDeviceHandle*, uint32_t base) {
  if (base == 0) return DAL_ERROR;
  for (Region* r = g_regions; r->name; ++r) {
    if (r->virt != base) continue;
    if (r->users == HWIO_USERS_PERMANENT) return DAL_SUCCESS;
    DALSYS_SyncEnter(g_sync);
    DALResult result = DAL_ERROR;
    if (r->users > 0) {
      result = DAL_SUCCESS;
      if (--r->users == 0) {
        DALSYS_DestroyMemObject(r->mem);
        r->mem = nullptr;
        r->virt = 0;
      }
    }
    DALSYS_SyncLeave(g_sync);
    return result;
  }
  return DAL_ERROR;
}

DALResult MapEveryRegion(DalDeviceHandle*) {
  DALResult result = DAL_SUCCESS;
  DALSYS_SyncEnter(g_sync);
  uint32_t i = 0;
  for (Region* r = g_regions; r->name; ++r, ++i) {
    uint32_t preset = r->virt;
    uint32_t at = CreateMapping(*r, preset ? (preset & ~0xFFFu) : 0xFFFFFFFFu);
    if (preset && at != preset) {
      DALSYS_LogEvent(0, DALSYS_LOGEVENT_ERROR, "HWIO mapping failed: %s @ 0x%08x", r->name, r->phys);
      result = DAL_ERROR;
    }
    r->virt = at;
    if (r->users != HWIO_USERS_PERMANENT) ++r->users;
    g_base_table[i] = r->virt;
  }
  DALSYS_SyncLeave(g_sync);
  return result;
}

DALResult Init(DalDeviceHandle*) {
  if (!g_sync) {
    DALSYS_SyncCreate(DALSYS_SYNC_ATTR_RESOURCE, &g_sync, nullptr);
    DALSYS_SyncCreate(DALSYS_SYNC_ATTR_RESOURCE, &g_register_lock, nullptr);
  }
  DALSYS_GetDALPropertyHandle(DALDEVICEID_HWIO, &g_props);
  return DAL_SUCCESS;
}
DALResult Attach(const char*, DALDEVICEID id, DalDeviceHandle** ph);

const DalHWIOInterface kInterface = {
    {Attach, driver_slots::Detach, Init, driver_slots::Zero, driver_slots::Open, driver_slots::Zero,
     driver_slots::Info<0x10000>, driver_slots::Power, driver_slots::SysRequest},
    MapRegion, ReleaseRegion, MapRegionAtBase, MapEveryRegion};

DALResult Attach(const char*, DALDEVICEID id, DalDeviceHandle** ph) {
  return driver_slots::AttachShared(id, &g_drv.base, &g_client, &kInterface.common, ph);
}

const DALDEVICEID kIds[] = {DALDEVICEID_HWIO};

}  // namespace

const DALREG_DriverInfo DALHWIO_DriverInfo = {Attach, 1, kIds};

uint32_t hwio_map_base(uint32_t phys) {
  DalDeviceHandle* h = nullptr;
  if (DAL_DeviceAttach(DALDEVICEID_HWIO, &h) != DAL_SUCCESS) return phys;
  uint32_t virt = 0;
  DalHWIO_MapRegionAtBase(h, phys, &virt);
  return virt;
}

int32_t hwio_region_users(const char* name) {
  for (const Region* r = g_regions; r->name; ++r)
    if (std::strcmp(r->name, name) == 0) return r->users;
  return -1;
}
