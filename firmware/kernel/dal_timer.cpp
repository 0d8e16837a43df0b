// The system layer's timer device: one device context and one shared client.
#include "dal_timer.h"

#include "dal_props.h"

namespace {

struct TimerDev {
  DALDevCtxt base;
  DALSYSPropertyHandle props;
};
struct TimerDrv {
  DALDrvCtxt base;
  TimerDev dev;
};
TimerDrv g_drv = {{nullptr, nullptr, 1, sizeof(TimerDev), 0, 0}, {}};
struct TimerClient {
  DALClientCtxt base;
  uint32_t status;
} g_client;
DalDeviceHandle* g_layer_timer;  // the system layer's timer device

DALResult Drv_Init(DalDeviceHandle* h) {
  DALSYS_GetDALPropertyHandle(DALDEVICEID_TIMER, &g_drv.dev.props);
  if (g_drv.base.dwRefs <= 1 && !g_layer_timer) g_layer_timer = h;
  g_client.status = 0;
  return DAL_SUCCESS;
}
DALResult Drv_Common(DalDeviceHandle*) { return DAL_SUCCESS; }
DALResult Drv_Open(DalDeviceHandle*, uint32_t) { return DAL_SUCCESS; }
DALResult Drv_Info(DalDeviceHandle*, DalDeviceInfo* info, uint32_t) {
  info->Version = 0x10001;
  return DAL_SUCCESS;
}
DALResult Drv_PowerEvent(DalDeviceHandle*, uint32_t, uint32_t) { return DAL_SUCCESS; }
DALResult Drv_SysRequest(DalDeviceHandle*, uint32_t request, const void*, uint32_t, void* out,
                         uint32_t out_len, uint32_t*) {
  if (request != 5 || !out || out_len < sizeof(uint32_t)) return DAL_ERROR;
  *static_cast<uint32_t*>(out) = g_client.status;
  return DAL_SUCCESS;
}
uint32_t Drv_Detach(DalDeviceHandle* h) {
  return DALFW_Release(static_cast<DALClientCtxt*>(h->pClientCtxt));
}
DALResult Register(DalDeviceHandle*, DALSYSEventHandle ev, uint32_t time) {
  return DALSYS_StartTimerEvent(ev, time, time);
}
DALResult UnRegister(DalDeviceHandle*, DALSYSEventHandle ev) { return DALSYS_StopTimerEvent(ev); }
// The interface has no count read of its own: every request is refused.
DALResult GetTimerCount(DalDeviceHandle*, void*, uint32_t) { return DAL_ERROR; }
DALResult RegisterPeriodic(DalDeviceHandle*, DALSYSEventHandle ev, uint32_t time, uint32_t period) {
  return DALSYS_StartTimerEvent(ev, time, period);
}
DALResult Drv_Attach(const char* name, DALDEVICEID id, DalDeviceHandle** ph);

const DalTimerInterface kInterface = {
    {Drv_Attach, Drv_Detach, Drv_Init, Drv_Common, Drv_Open, Drv_Common, Drv_Info, Drv_PowerEvent,
     Drv_SysRequest},
    Register, UnRegister, GetTimerCount, RegisterPeriodic};

DALResult Drv_Attach(const char* name, DALDEVICEID id, DalDeviceHandle** ph) {
  if (name && name[0] != '0') return DAL_ERROR;
  if (DALFW_AttachToDevice(id, &g_drv.base, &g_client.base) != DAL_SUCCESS) return DAL_ERROR;
  DALFW_AddRef(&g_client.base);
  g_client.base.DalDevHandle = {DALDEVICE_HANDLE_MAGIC, &kInterface.common, &g_client.base};
  *ph = &g_client.base.DalDevHandle;
  return DAL_SUCCESS;
}

const DALDEVICEID kIds[] = {DALDEVICEID_TIMER};

}  // namespace

const DALREG_DriverInfo DALTimer_DriverInfo = {Drv_Attach, 1, kIds};
