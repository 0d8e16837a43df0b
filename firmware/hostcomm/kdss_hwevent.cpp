// The hardware-event registers ("DALDEVICEID_HWEVENT"): a configured list of
// register writes that route hardware events into the trace, and single writes
// on request, each allowed only inside the configured address ranges and only
// while the chip's debug permissions allow it.
#include "dal_props.h"
#include "driver_slots.h"
#include "kdss_drivers.h"

namespace {

constexpr uint32_t kMaxConfig = 32;
constexpr uint32_t kPermissionBase = 0xFC4B8000;  // 32 KB debug-permission block
constexpr uint32_t kPermission0 = 0x6024;         // bit 21: events refused
constexpr uint32_t kPermission1 = 0x6028;         // bits 4..8: events refused
constexpr uint8_t kStatusDone = 0, kStatusNoPermission = 2, kStatusOutside = 3;

struct Page {
  uint32_t page, virt;
  DALSYSMemObj mem;
};
struct HwEvents {
  const uint32_t* config;  // {address, value} pairs
  uint32_t config_size;
  const uint32_t* ranges;  // {low, high} pairs
  uint32_t range_count;
  Page pages[kMaxConfig];
  uint32_t page_count;
  DALSYSMemObj permission_mem;
  uint32_t permission;  // virtual address of the permission words' page
  bool ready;
};
HwEvents g_hw;

bool Words(const DALSYSPropertyHandle& props, const char* name, const uint32_t** out) {
  DALSYSPropertyVar var;
  if (DALSYS_GetPropertyValue(&props, name, 0, &var) != DAL_SUCCESS || var.dwType != DALSYS_PROP_TYPE_UINT32_PTR)
    return false;
  *out = var.Val.pdwVal;
  return true;
}
uint32_t Count(const DALSYSPropertyHandle& props, const char* name) {
  DALSYSPropertyVar var;
  return DALSYS_GetPropertyValue(&props, name, 0, &var) == DAL_SUCCESS ? var.Val.dwVal : 0;
}

uint32_t VirtOf(uint32_t address) {
  for (uint32_t i = 0; i < g_hw.page_count; ++i)
    if (g_hw.pages[i].page == (address & ~0xFFFu)) return g_hw.pages[i].virt + (address & 0xFFFu);
  return 0;
}

bool Allowed(uint32_t address) {
  for (uint32_t i = 0; i < g_hw.range_count; ++i)
    if (address >= g_hw.ranges[2 * i] && address <= g_hw.ranges[2 * i + 1]) return true;
  return false;
}

DALResult HwInit(DALDrvCtxt*) {
  g_hw = {};
  DALSYSPropertyHandle props;
  if (DALSYS_GetDALPropertyHandleStr(DALDEVICEID_HWEVENT_NAME, &props) != DAL_SUCCESS) return DAL_ERROR;
  g_hw.config_size = Count(props, "hwevent_config_size");
  g_hw.range_count = Count(props, "hwevent_addr_check_size");
  if (g_hw.config_size > kMaxConfig) g_hw.config_size = kMaxConfig;
  if ((g_hw.config_size && !Words(props, "hwevent_config", &g_hw.config)) ||
      (g_hw.range_count && !Words(props, "hwevent_addr_check", &g_hw.ranges)))
    return DAL_ERROR;
  for (uint32_t i = 0; i < g_hw.config_size; ++i) {
    const uint32_t address = g_hw.config[2 * i];
    if (VirtOf(address)) continue;
    Page& p = g_hw.pages[g_hw.page_count];
    p.page = address & ~0xFFFu;
    p.virt = kdss_map_page(p.page, &p.mem);
    if (p.virt) ++g_hw.page_count;
  }
  g_hw.ready = true;
  return DAL_SUCCESS;
}

DALResult ApplyConfig(DalDeviceHandle*) {
  if (!g_hw.ready) return DAL_ERROR;
  for (uint32_t i = 0; i < g_hw.config_size; ++i) {
    const uint32_t address = g_hw.config[2 * i];
    const uint32_t virt = VirtOf(address);
    if (virt && Allowed(address)) out_dword(virt, g_hw.config[2 * i + 1]);
  }
  return DAL_SUCCESS;
}

DALResult SetRegister(DalDeviceHandle*, uint32_t address, uint32_t value, uint8_t* status) {
  if (!status || !g_hw.ready) return DAL_ERROR;
  if (!g_hw.permission) g_hw.permission = kdss_map_page(kPermissionBase + kPermission0, &g_hw.permission_mem);
  const uint32_t page = g_hw.permission ? g_hw.permission - ((kPermissionBase + kPermission0) & 0xFFFu) : 0;
  if (!page || (in_dword(page + (kPermission1 & 0xFFFu)) & (0x1Fu << 4)) ||
      (in_dword(page + (kPermission0 & 0xFFFu)) & (1u << 21))) {
    *status = kStatusNoPermission;
    return DAL_SUCCESS;
  }
  if (!Allowed(address) || (address & 3u)) {
    *status = kStatusOutside;
    return DAL_SUCCESS;
  }
  DALSYSMemObj mem = {};
  const uint32_t virt = kdss_map_page(address, &mem);
  if (!virt) return DAL_ERROR;
  out_dword(virt, value);
  *status = kStatusDone;
  return DAL_SUCCESS;
}

struct HwDrv {
  DALDrvCtxt base;
  DALDevCtxt dev;
};
HwDrv g_drv = {{HwInit, nullptr, 1, sizeof(DALDevCtxt), 0, 0}, {}};
DALClientCtxt g_client;
DALResult Attach(const char* name, DALDEVICEID, DalDeviceHandle** ph);
const DalHWEventInterface kInterface = {
    {Attach, driver_slots::Detach, driver_slots::Zero, driver_slots::Zero, driver_slots::Open, driver_slots::Zero,
     driver_slots::Info<0x10000>, driver_slots::Power, driver_slots::SysRequest},
    SetRegister, ApplyConfig};
DALResult Attach(const char* name, DALDEVICEID, DalDeviceHandle** ph) {
  return driver_slots::AttachSharedNamed(name, &g_drv.base, &g_client, &kInterface.common, ph);
}

}  // namespace

const DALREG_DriverInfo DALHWEvent_DriverInfo = {Attach, 0, nullptr};

