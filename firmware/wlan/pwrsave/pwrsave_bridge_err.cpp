#include "pwrsave_bridge_err.h"

#include "hal_intr_regs.h"
#include "npa.h"
#include "timetick.h"
#include "wlan_log.h"
#include "wlan_util_io.h"

PwrSaveBridgeErrRecord gPwrSaveBridgeErr;

namespace {

constexpr char kLogSource[] = "pwrsave_bridge_err.cpp";

uint32_t clock_of(npa_query_handle handle) {
  npa_query_type q{};
  if (npa_query(handle, 0, &q) != NPA_QUERY_SUCCESS) return 0;
  return q.data.state;
}

}  // namespace

uint32_t halWlanBridgeAhbError_IntrHandler(void*, uint32_t source) {
  PwrSaveBridgeErrRecord& r = gPwrSaveBridgeErr;
  halIntrDisable(source, 0, 0);
  halIntrClear(source);
  r.lastTick = timetick_get_safe();
  ++r.count;
  for (uint32_t i = 0; i < PWRSAVE_BRIDGE_ERR_REGS; ++i)
    r.regs[i] = WLAN_Util_RegRead(PWRSAVE_REG_BRIDGE_ERR_FIRST + 4 * i);
  const uint32_t* v = r.regs;
  WLAN_LOG(WLAN_MODULE_HAL, 2, "mcu_cbr_ccahb_err_addr 0x%xmcu_cbr_cahb_err_addr  0x%xmcu_cbr_ccahb_timeout_addr 0x%x",
           v[0], v[1], v[2]);
  WLAN_LOG(WLAN_MODULE_HAL, 2, "mcu_cbr_cahb_timeout_addr 0x%xmcu_dbr_cdahb_err_addr 0x%xmcu_dbr_dahb_err_addr 0x%x",
           v[3], v[4], v[5]);
  WLAN_LOG(WLAN_MODULE_HAL, 2,
           "mcu_dbr_cdahb_timeout_addr 0x%xmcu_dbr_dahb_timeout_addr 0x%xmcu_fdbr_cdahb_err_addr 0x%x", v[6], v[7],
           v[8]);
  WLAN_LOG(WLAN_MODULE_HAL, 2,
           "mcu_fdbr_fdahb_err_addr 0x%xmcu_fdbr_cdahb_timeout_addr 0x%xmcu_fdbr_fdahb_timeout_addr 0x%x", v[9],
           v[10], v[11]);
  if (!r.snocQuery) {
    r.snocQuery = npa_create_query_handle("/clk/snoc");
    if (!r.snocQuery) WLAN_LOG(WLAN_MODULE_HAL, 2, "Failed to create gsnocclkNode node");
  }
  if (!r.bimcQuery) {
    r.bimcQuery = npa_create_query_handle("/clk/bimc");
    if (!r.bimcQuery) WLAN_LOG(WLAN_MODULE_HAL, 2, "Failed to create gbimcclkNode node");
  }
  if (r.snocQuery && r.bimcQuery) {
    r.bimcFreq = clock_of(r.bimcQuery);
    r.snocFreq = clock_of(r.snocQuery);
  }
  WLAN_LOG(WLAN_MODULE_HAL, 2, "mcu_wlan_bridge_err_timeout_src 0x%xbimc_freq 0x%x snoc_freq 0x%x", v[12], r.bimcFreq,
           r.snocFreq);
  halIntrEnable(source, 0, 0);
  return 0;
}
