// Inter-processor interrupt driver: the target table and the raise operations.
#include "ipcint.h"

#include "chip_io.h"
#include "dal_props.h"
#include "driver_slots.h"
#include "dalsys.h"
#include "dalsys_log.h"
#include "hwio.h"

namespace {

struct State {
  DALSYSSyncHandle sync;
  uint32_t source;
  uint32_t reg;  // the outgoing-interrupt register
};
State g_ipc;

// The first bit of each target processor's four interrupts; -1 for none.
int32_t FirstBit(uint32_t target) {
  switch (target) {
    case 2: return 12;
    case 4: return 4;
    case 6: return 8;
    case 8: return 0;
    case 9: return 16;
    case 11: return 8;
    case 12: return 24;
    default: return -1;
  }
}

bool Supported(uint32_t target, uint32_t interrupt) { return interrupt <= 3 && FirstBit(target) >= 0; }

DALResult Raise(DalDeviceHandle*, uint32_t target, uint32_t interrupt) {
  if (target == g_ipc.source || !Supported(target, interrupt) || g_ipc.reg == 0) return DAL_ERROR;
  out_dword(g_ipc.reg, 1u << (FirstBit(target) + static_cast<int32_t>(interrupt)));
  return DAL_SUCCESS;
}
DALResult RaiseFrom(DalDeviceHandle* h, uint32_t, uint32_t target, uint32_t interrupt) {
  return Raise(h, target, interrupt);
}
DALResult CanRaise(DalDeviceHandle*, uint32_t target, uint32_t interrupt) {
  return Supported(target, interrupt) ? DAL_SUCCESS : DAL_ERROR;
}
DALResult CanRaiseFrom(DalDeviceHandle* h, uint32_t source, uint32_t target, uint32_t interrupt) {
  if (source != g_ipc.source) return DAL_ERROR;
  return CanRaise(h, target, interrupt);
}

void Fatal(const char* message) { DALSYS_LogEvent(DALDEVICEID_IPCINT, DALSYS_LOGEVENT_FATAL_ERROR, message); }

void GetTargetData() {
  DALSYSPropertyHandle props;
  DALSYSPropertyVar var;
  if (DALSYS_GetDALPropertyHandle(DALDEVICEID_IPCINT, &props) != DAL_SUCCESS) return;
  if (DALSYS_GetPropertyValue(&props, "SourceProc", 0, &var) != DAL_SUCCESS)
    return Fatal("IPCInt_GetTargetData: Device could not get SourceProc");
  g_ipc.source = var.Val.dwVal;
  if (DALSYS_GetPropertyValue(&props, "IPCINT_PHYSICAL_ADDRESS", 0, &var) != DAL_SUCCESS)
    return Fatal("IPCInt_GetTargetData: Device could not get IPCINT_PHYSICAL_ADDRESS");
  uint32_t phys = var.Val.dwVal;
  if (DALSYS_GetPropertyValue(&props, "IPCINT_OFFSET", 0, &var) != DAL_SUCCESS)
    return Fatal("IPCInt_GetTargetData: Device could not get IPCINT_OFFSET");
  uint32_t offset = var.Val.dwVal;
  uint32_t base = hwio_map_base(phys);
  if (base == 0) return Fatal("IPCInt_GetTargetData: could not get the virtual address");
  g_ipc.reg = base + offset;
}

DALResult Init(DalDeviceHandle*) {
  if (g_ipc.sync) return DAL_SUCCESS;
  if (DALSYS_SyncCreate(DALSYS_SYNC_ATTR_NO_PREEMPTION, &g_ipc.sync, nullptr) != DAL_SUCCESS) {
    Fatal("IPCInt_DeviceInit: Device could not create a sync object");
    return DAL_ERROR;
  }
  GetTargetData();
  return DAL_SUCCESS;
}

struct IpcDrv {
  DALDrvCtxt base;
  DALDevCtxt dev;
};
IpcDrv g_drv = {{nullptr, nullptr, 1, sizeof(DALDevCtxt), 0, 0}, {}};
DALClientCtxt g_client;
DALResult Attach(const char*, DALDEVICEID id, DalDeviceHandle** ph);
const DalIPCIntInterface kInterface = {
    {Attach, driver_slots::Detach, Init, driver_slots::Zero, driver_slots::Open, driver_slots::Zero,
     driver_slots::Info<0x10000>, driver_slots::Power, driver_slots::SysRequest}, Raise, RaiseFrom, CanRaise, CanRaiseFrom};
DALResult Attach(const char*, DALDEVICEID id, DalDeviceHandle** ph) {
  return driver_slots::AttachShared(id, &g_drv.base, &g_client, &kInterface.common, ph);
}
const DALDEVICEID kIds[] = {DALDEVICEID_IPCINT};

}  // namespace

const DALREG_DriverInfo DALIPCInt_DriverInfo = {Attach, 1, kIds};
