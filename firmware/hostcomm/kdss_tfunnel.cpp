// The trace funnels (device 0x0200014F): each merges up to eight trace sources;
// the ports a property lists ({funnel port, funnel index} pairs) are switched,
// prioritised and queried together.
#include "dal_props.h"
#include "driver_slots.h"
#include "kdss_drivers.h"

namespace {

constexpr uint32_t kMaxFunnels = 4;
constexpr uint32_t kControl = 0x000;   // bits 0..7 port enables, 8..11 hold time
constexpr uint32_t kPriority = 0x004;  // 3 bits per port
constexpr uint32_t kClaimTag = 0x1;    // the tag this driver claims a funnel with
constexpr uint32_t kAllClaims = 0xF;

struct Funnels {
  uint32_t count;
  uint32_t first_phys;
  uint32_t virt[kMaxFunnels];
  DALSYSMemObj mem[kMaxFunnels];
};
Funnels g_tf;

// The {port, funnel} pairs of a property; false when it names none that exist.
bool PortsOf(const char* property, const uint32_t** pairs, uint32_t* count) {
  DALSYSPropertyHandle props;
  DALSYSPropertyVar var;
  if (!property || DALSYS_GetDALPropertyHandle(DALDEVICEID_TFUNNEL, &props) != DAL_SUCCESS ||
      DALSYS_GetPropertyValue(&props, property, 0, &var) != DAL_SUCCESS || var.dwType != DALSYS_PROP_TYPE_UINT32_PTR)
    return false;
  *pairs = var.Val.pdwVal;
  *count = var.dwLen / 2;
  return *count > 0;
}

bool Valid(uint32_t port, uint32_t funnel) { return port < 8 && funnel < g_tf.count && g_tf.virt[funnel]; }

template <typename Fn>
DALResult ForEachPort(const char* property, Fn fn) {
  const uint32_t* pairs = nullptr;
  uint32_t n = 0;
  if (!PortsOf(property, &pairs, &n)) return DAL_ERROR;
  for (uint32_t i = 0; i < n; ++i)
    if (!Valid(pairs[2 * i], pairs[2 * i + 1])) return DAL_ERROR;
  for (uint32_t i = 0; i < n; ++i) fn(pairs[2 * i], g_tf.virt[pairs[2 * i + 1]]);
  return DAL_SUCCESS;
}

void Claimed(uint32_t base, uint32_t off, uint32_t clear, uint32_t set) {
  kdss_claim(base, kClaimTag);
  out_dword(base + off, (in_dword(base + off) & ~clear) | set);
  kdss_release(base, kClaimTag);
}

bool AllEnabled(const char* property, DALResult* result) {
  bool all = true;
  *result = ForEachPort(property, [&](uint32_t port, uint32_t base) {
    kdss_unlock(base);
    all = all && (in_dword(base + kControl) >> port & 1u);
    kdss_lock(base);
  });
  return all;
}

DALResult TfInit(DALDrvCtxt*) {
  g_tf = {};
  DALSYSPropertyHandle props;
  DALSYSPropertyVar var;
  if (DALSYS_GetDALPropertyHandle(DALDEVICEID_TFUNNEL, &props) != DAL_SUCCESS ||
      DALSYS_GetPropertyValue(&props, "num_tfunnels", 0, &var) != DAL_SUCCESS)
    return DAL_ERROR;
  const uint32_t count = var.Val.dwVal < kMaxFunnels ? var.Val.dwVal : kMaxFunnels;
  if (DALSYS_GetPropertyValue(&props, "tfunnel_phys_addrs", 0, &var) != DAL_SUCCESS ||
      var.dwType != DALSYS_PROP_TYPE_UINT32_PTR || var.dwLen < count || count == 0)
    return DAL_ERROR;
  g_tf.first_phys = var.Val.pdwVal[0];
  g_tf.count = count;
  for (uint32_t i = 0; i < count; ++i) {
    // A funnel's index is its distance from the first in 4 KB pages.
    const uint32_t index = (var.Val.pdwVal[i] - g_tf.first_phys) >> 12;
    if (index >= kMaxFunnels) continue;
    g_tf.virt[index] = kdss_map_page(var.Val.pdwVal[i], &g_tf.mem[index]);
  }
  DALResult r = DAL_SUCCESS;
  if (AllEnabled("port_stm", &r) && r == DAL_SUCCESS) return DAL_SUCCESS;
  for (uint32_t i = 0; i < count; ++i)
    if (g_tf.virt[i]) {
      kdss_unlock(g_tf.virt[i]);
      out_dword(g_tf.virt[i] + KDSS_CLAIM_CLEAR, kAllClaims);
      kdss_lock(g_tf.virt[i]);
    }
  ForEachPort("port_stm", [](uint32_t port, uint32_t base) { Claimed(base, kControl, 0, 1u << port); });
  return DAL_SUCCESS;
}

DALResult TfDeinit(DALDrvCtxt*) {
  if (g_tf.virt[0]) Claimed(g_tf.virt[0], kControl, 0xFF, 0);
  return DAL_SUCCESS;
}

DALResult ControlPort(DalDeviceHandle*, uint32_t op, TFunnelControlParam* p) {
  if (!p) return DAL_ERROR;
  switch (op) {
    case TFUNNEL_PORT_ENABLE:
      return ForEachPort(p->property, [&](uint32_t port, uint32_t base) {
        Claimed(base, kControl, 1u << port, p->value ? 1u << port : 0);
      });
    case TFUNNEL_PORT_PRIORITY:
      return ForEachPort(p->property, [&](uint32_t port, uint32_t base) {
        Claimed(base, kPriority, 7u << (3 * port), (p->value & 7u) << (3 * port));
      });
    case TFUNNEL_PORT_STATUS: {
      DALResult r = DAL_SUCCESS;
      const bool all = AllEnabled(p->property, &r);
      if (r == DAL_SUCCESS) p->value = all ? 1 : 0;
      return r;
    }
    default: return DAL_ERROR;
  }
}

DALResult DisableAll(DalDeviceHandle*) {
  for (uint32_t i = 0; i < g_tf.count; ++i)
    if (g_tf.virt[i]) {
      kdss_unlock(g_tf.virt[i]);
      out_dword(g_tf.virt[i] + kControl, in_dword(g_tf.virt[i] + kControl) & ~0xFFu);
      kdss_lock(g_tf.virt[i]);
    }
  return DAL_SUCCESS;
}

struct TfDrv {
  DALDrvCtxt base;
  DALDevCtxt dev;
};
TfDrv g_drv = {{TfInit, TfDeinit, 1, sizeof(DALDevCtxt), 0, 0}, {}};
DALClientCtxt g_client;
DALResult Attach(const char*, DALDEVICEID id, DalDeviceHandle** ph);
const DalTFunnelInterface kInterface = {
    {Attach, driver_slots::Detach, driver_slots::Zero, driver_slots::Zero, driver_slots::Open, driver_slots::Zero,
     driver_slots::Info<0x10000>, driver_slots::Power, driver_slots::SysRequest},
    ControlPort, DisableAll};
DALResult Attach(const char*, DALDEVICEID id, DalDeviceHandle** ph) {
  return driver_slots::AttachShared(id, &g_drv.base, &g_client, &kInterface.common, ph);
}
const DALDEVICEID kIds[] = {DALDEVICEID_TFUNNEL};

}  // namespace

const DALREG_DriverInfo DALTFunnel_DriverInfo = {Attach, 1, kIds};
