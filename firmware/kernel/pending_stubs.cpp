#include "pending_stubs.h"

#include <stdarg.h>
#include <string.h>

#include <cstring>

#include "chip.h"
#include "chip_io.h"
#include "txt.h"

#include "dal_device.h"
#include "err.h"

// While the main image runs, the run-time abort ends here.
void ubsp_err_signal(void) {
  static const msg_const_record desc = {289, MSG_SSID_DFLT, MSG_LEGACY_FATAL,
                                        "Signal Raised!(DDR mode)", "ubsp_err"};
  err_fatal(&desc, 0, 0, 0);
}

pending_dal_counts pending_dal_calls;

pending_standin_counts pending_standin_calls;

namespace {

// The pin control device (0x02000020) of the FM radio.
constexpr uint32_t kStandInDevices = 1;
const DALDEVICEID kStandInIds[kStandInDevices] = {0x02000020};

struct StandInDrv {
  DALDrvCtxt base;
  DALDevCtxt dev[kStandInDevices];
};
StandInDrv g_standin = {{nullptr, nullptr, kStandInDevices, sizeof(DALDevCtxt), 0, 0}, {}};
// One client context per device, shared by all its clients.
DALClientCtxt g_standin_clients[kStandInDevices];

uint32_t StandIn_Detach(DalDeviceHandle* h) {
  ++pending_standin_calls.detach;
  return DALFW_Release(static_cast<DALClientCtxt*>(h->pClientCtxt));
}
DALResult StandIn_Init(DalDeviceHandle*) { return ++pending_standin_calls.init, 0; }
DALResult StandIn_DeInit(DalDeviceHandle*) { return ++pending_standin_calls.deinit, 0; }
DALResult StandIn_Open(DalDeviceHandle*, uint32_t) { return 0; }
DALResult StandIn_Close(DalDeviceHandle*) { return 0; }
DALResult StandIn_Info(DalDeviceHandle*, DalDeviceInfo* info, uint32_t) {
  info->Version = 0x00010000;
  return 0;
}
DALResult StandIn_PowerEvent(DalDeviceHandle*, uint32_t, uint32_t) { return 0; }
DALResult StandIn_SysRequest(DalDeviceHandle*, uint32_t, const void*, uint32_t, void*, uint32_t,
                             uint32_t*) {
  return -1;
}
DALResult StandIn_Attach(const char* name, DALDEVICEID id, DalDeviceHandle** ph);
const DalDevice kStandInInterface = {StandIn_Attach, StandIn_Detach, StandIn_Init,
                                     StandIn_DeInit, StandIn_Open,   StandIn_Close,
                                     StandIn_Info,   StandIn_PowerEvent, StandIn_SysRequest};

DALResult StandIn_Attach(const char*, DALDEVICEID id, DalDeviceHandle** ph) {
  ++pending_standin_calls.attach;
  pending_standin_calls.last_attach_id = id;
  uint32_t slot = 0;
  while (slot < kStandInDevices && kStandInIds[slot] != id) ++slot;
  if (slot == kStandInDevices) return -1;
  DALClientCtxt* client = &g_standin_clients[slot];
  if (DALFW_AttachToDevice(id, &g_standin.base, client) != 0) return -1;
  DALFW_AddRef(client);
  client->DalDevHandle = {DALDEVICE_HANDLE_MAGIC, &kStandInInterface, client};
  *ph = &client->DalDevHandle;
  return 0;
}

}  // namespace

const DALREG_DriverInfo DALStandIn_DriverInfo = {StandIn_Attach, kStandInDevices, kStandInIds};

// --- Boot-time neighbours ---------------------------------------------------------------
pending_boot_counts pending_boot_calls;
int sleep_log_printf(int, int, const char*, ...) { return ++pending_boot_calls.sleep_log, 0; }
void dog_hw_start(void) { ++pending_boot_calls.dog_hw_start; }
