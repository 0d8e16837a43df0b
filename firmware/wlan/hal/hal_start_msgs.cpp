// The start and stop responses, and the configuration-update request.
#include "hal_start_msgs.h"

#include <cstdio>
#include <cstring>

#include "hal_chip_info.h"
#include "hal_cfg.h"
#include "hal_context.h"
#include "hal_core.h"
#include "hal_internal.h"
#include "hal_msg.h"
#include "hal_callees.h"
#include "selvarn_build_id.h"
#include "wlan_pal.h"

using hal_bytes::st16;
using hal_bytes::st32;

namespace {

const char* chip_text(uint8_t v) {
  static const char* const k[] = {"1.0", "1.1", "2.0", "3.0"};
  return v >= 1 && v <= 4 ? k[v - 1] : "Unknown";
}

const char* rf_text(uint16_t id) {
  static const struct {
    uint16_t id;
    const char* text;
  } k[] = {{0x100, "Vuko_TSMC_1.0"}, {0x110, "Vuko_TSMC_1.1"}, {0x200, "Vuko_TSMC_2.0"}, {0x300, "Vuko_TSMC_3.0"},
           {0x400, "Vuko_TSMC_4.0"}, {0x1200, "Vuko_GF_2.0"},   {0x1300, "Vuko_GF_3.0"},   {0x4100, "Dova_TSMC_1.0"},
           {0x5100, "Dova_GF_1.0"},  {0x5110, "Dova_GF_1.1"},   {0x5111, "Dova_GF_1.11"},  {0x5112, "Dova_GF_1.12"},
           {0x5120, "Dova_GF_1.2"}};
  for (const auto& e : k)
    if (e.id == id) return e.text;
  return "Unknown";
}

const char* xo_text(uint8_t v) {
  static const char* const k[] = {"19.2MHz", "38.4MHz", "48MHz"};
  return v >= 1 && v <= 3 ? k[v - 1] : "Unknown";
}

uint8_t* new_rsp(tHalMacContext* pMac, uint16_t type, uint32_t len) {
  void* mem = nullptr;
  if (palAllocateCommandBuff(&mem, len) != PAL_STATUS_SUCCESS || !mem) {
    HAL_LOG(pMac, 2, "Memory Allocation Failed");
    return nullptr;
  }
  auto* m = static_cast<uint8_t*>(mem);
  std::memset(m, 0, len);
  st16(m, type);
  st32(m + 4, len);
  return m;
}

uint32_t send(tHalMacContext* pMac, uint8_t* m, uint32_t len) {
  uint32_t r = halSendUmacMsg(pMac, m, len);
  if (r != 0) palFreeCommandBuff(m);
  return r;
}

}  // namespace

void halMsg_HardwareDescription(char* out, uint32_t size) {
  std::snprintf(out, size, "KVT v%s RadioPhy v%s with %s XO", chip_text(ChipInfo_GetChipVersion()),
                rf_text(ChipInfo_GetRfChipId()), xo_text(ChipInfo_GetXoType()));
}

uint32_t halMsg_SendStartRsp(tHalMacContext* pMac, uint32_t status) {
  uint8_t* m = new_rsp(pMac, 1, HAL_START_RSP_LEN);
  if (!m) return 5;
  st16(m + 8, static_cast<uint16_t>(status));
  if (status == 0) {
    m[10] = HAL_NUM_STA;
    m[11] = HAL_NUM_BSSID;
    m[12] = 2;
    m[13] = 1;
    m[14] = 5;
    m[15] = 1;
    std::snprintf(reinterpret_cast<char*>(m + 16), 64, "%s", SELVARN_BUILD_ID);
    halMsg_HardwareDescription(reinterpret_cast<char*>(m + 80), 64);
  }
  return send(pMac, m, HAL_START_RSP_LEN);
}

uint32_t halMsg_SendStopRsp(tHalMacContext* pMac, uint32_t status) {
  uint8_t* m = new_rsp(pMac, 3, HAL_STOP_RSP_LEN);
  if (!m) return 5;
  st32(m + 8, status);
  return send(pMac, m, HAL_STOP_RSP_LEN);
}

uint32_t halMsg_StartReq(tHalMacContext* pMac, void* msg, uint32_t len) { return halStart(pMac, msg, len); }
uint32_t halMsg_StopReq(tHalMacContext* pMac, void* msg, uint32_t len) { return halStop(pMac, msg, len); }

uint32_t halMsg_UpdateCfg(tHalMacContext* pMac, void* msg, uint32_t len) {
  const auto* p = static_cast<const uint8_t*>(msg);
  uint32_t status = 5;
  if (len < 12) {
    HAL_LOG(pMac, 2, "length must be >= %d ", 12);
  } else if (hal_bytes::ld32(p + 8) != len - 12) {
    HAL_LOG(pMac, 2, "Incorrect length");
  } else {
    status = wlan_hal_cfg_update(pMac, len - 12, p + 12);
  }
  palFreeCommandBuff(msg);
  uint8_t* m = new_rsp(pMac, 49, 12);
  if (!m) return 5;
  st32(m + 8, status);
  send(pMac, m, 12);
  return status;
}
