// The subsystem platform driver ("/core/systemdrivers/SLVSPlatform"): the straps of
// the connectivity subsystem that the WLAN set-up needs, read once at start under the
// driver's own sync object.
#include "slvs_platform.h"

#include <new>

#include "chip_io.h"
#include "dal_hwio.h"
#include "dal_props.h"
#include "dalsys.h"
#include "dalsys_log.h"
#include "driver_slots.h"
#include "hw_wait.h"

namespace {

constexpr uint32_t kReferenceControl = 0x21C004;  // C, from the subsystem base
constexpr uint32_t kInternalAccess = 0x21C134;    // D
constexpr uint32_t kAccessOpen = 1u << 5;
constexpr uint32_t kReadStart = 1u << 9;
constexpr uint32_t kReadBusy = 1u << 10;
constexpr uint32_t kControlKept = 0x007F07FFu;  // bits 22:16 and 10:0

struct Platform {
  DALSYSSyncHandle sync;
  uint32_t data[SLVS_WLAN_PLATFORM_WORDS];  // strap A, strap B, foundry, reference
  bool read;
};
Platform g_slvs;

void Fatal(const char* message) { DALSYS_LogEvent(0, DALSYS_LOGEVENT_FATAL_ERROR, message); }

uint32_t ReadInternal(uint32_t control, uint32_t access, uint32_t address) {
  out_dword(access, (in_dword(access) & 0xFFFF0000u) | (address & 0xFFFF));
  out_dword(control, in_dword(control) | kReadStart);
  HW_WAIT_OR_FATAL("slvs_platform", "SLVSPLATFORM: internal register 0x%x read busy (reference control bit 10) past %d us",
                   address, !(in_dword(control) & kReadBusy), HW_WAIT_POLL_US, HW_WAIT_BOUND_US);
  uint32_t value = in_dword(access) >> 16;
  out_dword(control, in_dword(control) & ~kReadStart);
  return value;
}

uint32_t MapOrPhys(DalDeviceHandle* hwio, uint32_t phys, const char* failure, bool* ok) {
  uint32_t virt = phys;
  if (hwio && DalHWIO_MapRegionAtBase(hwio, phys, &virt) != DAL_SUCCESS) {
    Fatal(failure);
    *ok = false;
  }
  return virt;
}

void ReadHardware() {
  DALSYSPropertyHandle props;
  DALSYSPropertyVar var;
  if (DALSYS_GetDALPropertyHandleStr(SLVS_PLATFORM_DEVICE, &props) != DAL_SUCCESS ||
      DALSYS_GetPropertyValue(&props, "SLVS_BASE_ADDR", 0, &var) != DAL_SUCCESS)
    return Fatal("SLVSPlaform: could not locate data for WLAN platform");
  uint32_t base_phys = var.Val.dwVal;
  if (DALSYS_GetPropertyValue(&props, "FOUNDRY_ADDR", 0, &var) != DAL_SUCCESS)
    return Fatal("SLVSPlaform: could not locate foundry data");
  uint32_t foundry_phys = var.Val.dwVal;
  DalDeviceHandle* hwio = nullptr;
  if (DAL_DeviceAttach(DALDEVICEID_HWIO, &hwio) != DAL_SUCCESS) hwio = nullptr;
  bool ok = true;
  uint32_t base = MapOrPhys(hwio, base_phys, "SLVSPLATFORM: Error in mapping hwio addresses. ", &ok);
  uint32_t foundry = MapOrPhys(hwio, foundry_phys, "SLVSPLATFORM: Error in mapping foundry hwio addresses. ", &ok);
  if (!ok) return;
  if (DALSYS_GetPropertyValue(&props, "FOUNDRY_OFFSET", 0, &var) != DAL_SUCCESS)
    return Fatal("SLVSPlaform: could not locate foundry offset data");
  foundry += var.Val.dwVal;
  uint32_t control = base + kReferenceControl;
  uint32_t access = base + kInternalAccess;
  uint32_t reference = (in_dword(control) >> 1 & 3) == 0 ? 1 : 0;
  out_dword(control, (in_dword(control) & kControlKept) | kAccessOpen);
  uint32_t reg04 = ReadInternal(control, access, 0x04);
  uint32_t reg6c = ReadInternal(control, access, 0x6C);
  out_dword(control, in_dword(control) & ~kAccessOpen);
  static const uint32_t kStrapB[4] = {1, 2, 0, 2};
  g_slvs.data[0] = reg04 >= 0x4000 ? 0 : 1;
  g_slvs.data[1] = kStrapB[reg6c & 3];
  g_slvs.data[2] = in_dword(foundry) >> 23 & 3;
  g_slvs.data[3] = reference;
  g_slvs.read = true;
}

DALResult Init(DalDeviceHandle*) {
  if (!g_slvs.sync && DALSYS_SyncCreate(0, &g_slvs.sync, nullptr) != DAL_SUCCESS) return DAL_ERROR;
  DALSYS_SyncEnter(g_slvs.sync);
  if (!g_slvs.read) ReadHardware();
  DALSYS_SyncLeave(g_slvs.sync);
  return DAL_SUCCESS;
}

// At least the four words; a shorter buffer is refused rather than written past.
DALResult GetWLANPlatformData(DalDeviceHandle*, void* buffer, uint32_t size) {
  if (!buffer || size < sizeof g_slvs.data) return DAL_ERROR;
  uint32_t* out = static_cast<uint32_t*>(buffer);
  for (uint32_t i = 0; i < SLVS_WLAN_PLATFORM_WORDS; ++i) out[i] = g_slvs.data[i];
  return DAL_SUCCESS;
}

DALResult SysRequest(DalDeviceHandle*, uint32_t, const void*, uint32_t, void*, uint32_t, uint32_t*) {
  return DAL_SUCCESS;
}

struct SlvsDrv {
  DALDrvCtxt base;
  DALDevCtxt dev;
};
SlvsDrv g_drv = {{nullptr, nullptr, 1, sizeof(DALDevCtxt), 0, 0}, {}};

// Each client has its own context, freed at its last detach.
uint32_t Detach(DalDeviceHandle* h) {
  auto* client = static_cast<DALClientCtxt*>(h->pClientCtxt);
  uint32_t left = DALFW_Release(client);
  if (left == 0) DALSYS_Free(client);
  return left;
}
DALResult Attach(const char* name, DALDEVICEID, DalDeviceHandle** ph);
const DalSLVSPlatformInterface kInterface = {
    {Attach, Detach, Init, driver_slots::Zero, driver_slots::Open, driver_slots::Zero, driver_slots::Info<0x10000>,
     driver_slots::Power, SysRequest},
    GetWLANPlatformData};
DALResult Attach(const char* name, DALDEVICEID, DalDeviceHandle** ph) {
  void* mem = nullptr;
  if (DALSYS_Malloc(sizeof(DALClientCtxt), &mem) != DAL_SUCCESS) return DAL_ERROR;
  auto* client = new (mem) DALClientCtxt{};
  if (DALFW_AttachToStringDevice(name, &g_drv.base, client) != DAL_SUCCESS) {
    DALSYS_Free(mem);
    return DAL_ERROR;
  }
  DALFW_AddRef(client);
  client->DalDevHandle = {DALDEVICE_HANDLE_MAGIC, &kInterface.common, client};
  *ph = &client->DalDevHandle;
  return DAL_SUCCESS;
}

}  // namespace

const DALREG_DriverInfo DALSLVSPlatform_DriverInfo = {Attach, 0, nullptr};
