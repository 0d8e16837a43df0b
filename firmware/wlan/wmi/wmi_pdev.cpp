// Pdev commands: the regulatory domain, device parameters (TX power limits,
// protection mode, idle power save), the WMM parameters of the active BSS, and the
// HT and VHT elements of the probe requests.
#include <cstring>

#include "hal_channel.h"
#include "hal_life.h"
#include "hal_phy.h"
#include "hal_templates.h"
#include "hal_txpwr_msgs.h"
#include "wmi_callees.h"
#include "pwrsave_arb.h"
#include "wlan_log.h"
#include "wlan_pal.h"
#include "wmi_groups.h"
#include "wmi_msg.h"
#include "wmi_scan_links.h"
#include "wmi_vdev.h"
#include "wmi_vdev_internal.h"

using namespace wmi_groups;
using wmi_vdev_internal::ld32;
using wmi_vdev_internal::st32;

namespace {
// Decodes pdev commands from their TLVs and passes the result to the HAL or the scan module, or
// merely logs it. WLANWMI_PdevCommandHandler picks the routine by command id, and device
// parameters go through a second switch in WLANWMI_PdevSetParamHandler, which leads to TX power,
// protection mode and idle power save. Messages built here keep their first 8 bytes zero, carry
// the payload behind them and leave through to_hal. A command result of 1 means a missing record,
// no usable target or a bad length. No state is kept between commands.
constexpr const char* kLogSource = "wmi_pdev_cmd_handler";
constexpr uint32_t kErr = 2;
constexpr uint32_t kTrace = 4;
// 8 leading bytes plus the 14-byte block that WLANWMI_updateBeaconParam copies in.
constexpr uint32_t kBeaconParamReqLen = 22;
// 8 leading bytes, the band word at 8 and one power byte at 12: 8 + 4 + 1 = 13.
constexpr uint32_t kTxPowerReqLen = 13;

// The regulatory-domain code of bits 4-7 of a word; 3 for none of the known values.
uint32_t reg_code(uint32_t word) {
  // Other bits have no influence: 0x30 and 0x1235 both select on 0x30 and give 1.
  switch (word & 0xf0) {
    case 0x10: return 0;
    case 0x30: return 1;
    case 0x40: return 2;
    default: return 3;
  }
}

uint32_t set_regdomain(tHalMacContext* pMac, const uint8_t* f) {
  if (f == nullptr) return 1;
  // The word at 24 wins and the one at 20 is a fallback. With 0 at 24 and 0x40 at 20 the code is
  // 2. If neither is known, 3 itself goes to the HAL.
  uint32_t code = reg_code(ld32(f + 24));
  if (code == 3) code = reg_code(ld32(f + 20));
  WMI_LOG(kTrace, "Received WMI_PDEV_SET_REGDOMAIN_CMDID: regdomain 0x%x mapped to: %d", ld32(f + 8), code);
  WLANWMI_TapHalRequest("halPhy_SetRegDomain", &code, 4);
  halPhy_SetRegDomain(pMac, code);
  return 0;
}

void tx_power(tHalMacContext* pMac, uint32_t band, uint32_t value) {
  uint8_t* m = alloc_zeroed(kTxPowerReqLen);
  if (m == nullptr) {
    WMI_LOG(kErr, "ERROR : Failed WMI_PDEV_PARAM_TXPOWER_LIMIT %d dBm ! Unable to alloc memory for HAL command.",
            static_cast<int8_t>(value));
    return;
  }
  st32(m + 8, band);
  // Just the low byte travels, and it is read as signed: 0xfffffffe becomes 0xfe, which is logged
  // as -2 dBm.
  m[12] = static_cast<uint8_t>(value);
  WMI_LOG(kTrace, "WMI_PDEV_PARAM_TXPOWER_LIMIT command received. Sending to HAL !");
  if (band == 1)
    WMI_LOG(kTrace, "%s: %d: Setting power %d dBm for 2.4 GHz band !", "WLANWMI_PdevSetParamHandler", __LINE__,
            static_cast<int8_t>(value));
  else
    WMI_LOG(kTrace, "%s: %d: Setting power %d dBm for 5.0 GHz band !", "WLANWMI_PdevSetParamHandler", __LINE__,
            static_cast<int8_t>(value));
  to_hal("halMsg_setTxPowerLimitPerBand", halMsg_setTxPowerLimitPerBand, pMac, m, kTxPowerReqLen);
}

uint32_t set_wmm(tHalMacContext* pMac, WmiTlvParamInfo* tlvs) {
  WMI_LOG(kTrace, "Received WMI_PDEV_SET_WMM_PARAMS_CMDID");
  uint8_t recs[4][4] = {};
  // TLVs 1 to 4 hold the records of access categories 0 to 3. All four are converted before a BSS
  // is looked up, so a missing one ends the command with nothing sent.
  for (uint32_t ac = 0; ac < 4; ++ac) {
    const uint8_t* w = fixed(tlvs, ac + 1);
    if (w == nullptr) {
      WMI_LOG(kErr, "Error: Unable to set WMM params for pdev, reason no active bss found");
      return 1;
    }
    WLANWMI_ConvertWmmParams(recs[ac], ac, w);
  }
  uint8_t bss = WMI_INVALID_IDX;
  if (WLANWMI_GetFirstVdevBssIdx(&bss) != 0) {
    WMI_LOG(kErr, "Error: Unable to set WMM params for pdev, reason no active bss found");
    return 1;
  }
  WMI_LOG(kTrace, "Active bss %d found. setting WMM EDCA params to that Bss", bss);
  WLANWMI_TapHalRequest("halMsg_updateEdcaParamHelper", recs, sizeof recs);
  if (halMsg_updateEdcaParamHelper(pMac, bss, recs[0], recs[1], recs[2], recs[3]) != 0)
    WMI_LOG(kErr, "halMsg_updateEdcaParamHelper() fail");
  return 0;
}

uint32_t set_cap_ie(tHalMacContext* pMac, uint32_t id, WmiTlvParamInfo* tlvs) {
  // The scan entry points may be null, so they are tested before the call. Without a setter the
  // command still returns 0.
  ScanModule* scan = WLANSCAN_GetScanHandle ? WLANSCAN_GetScanHandle(pMac) : nullptr;
  if (scan == nullptr) {
    WMI_LOG(kErr, "%s: firmware has stopped (WLANSCAN_GetScanHandle(pMac)==NULL). Ignored.",
            "WLANWMI_PdevCommandHandler");
    return 1;
  }
  const uint8_t* f = fixed(tlvs);
  uint32_t have = 0;
  const uint8_t* ie = byte_array(tlvs, 1, &have);
  // The element length is the host's word: it must lie within the bytes that came.
  if (f == nullptr || ld32(f + 8) > have) {
    WMI_LOG(kErr, "%s: element length %d beyond its %d bytes", "WLANWMI_PdevCommandHandler", f ? ld32(f + 8) : 0,
            have);
    return 1;
  }
  // From here len is bounded by the received bytes: with 36 bytes received, a length of 36 passes
  // and 40 was refused above.
  const uint32_t len = ld32(f + 8);
  if (id == 0x4007) {
    if (WLANSCAN_SetHtProbeIe) WLANSCAN_SetHtProbeIe(scan, ie, len);
  } else if (WLANSCAN_SetVhtProbeIe) {
    WLANSCAN_SetVhtProbeIe(scan, ie, len);
  }
  return 0;
}

uint32_t floor_log2_16(uint32_t v) {
  // Keeping 16 bits bounds the loop to 15 shifts. Inputs 0 and 1 both give 0, and 1024 gives 10.
  v &= 0xffff;
  uint32_t r = 0;
  while (v > 1) {
    v >>= 1;
    ++r;
  }
  return r;
}
}  // namespace

// Packs one access category into 4 bytes, and out must have room for them. Example: ac 2, acm 0,
// aifs 2, cwmin 7, cwmax 15 and txop 3008 give out[0] = 2 << 1 | 2 << 4 = 0x24, out[1] = 4 | 3 <<
// 4 = 0x34 and a TXOP of 3008 / 32 = 94. The window exponents come from cw + 1, because contention
// windows have the form 2^n - 1.
void WLANWMI_ConvertWmmParams(uint8_t* out, uint32_t ac, const uint8_t* w) {
  const uint32_t cwmin = ld32(w + 4), cwmax = ld32(w + 8), aifs = ld32(w + 12), txop = ld32(w + 16),
                 acm = ld32(w + 20);
  out[0] = static_cast<uint8_t>((ac & 3) << 1 | (acm & 1) << 3 | (aifs & 0xf) << 4);
  out[1] = static_cast<uint8_t>((floor_log2_16(cwmax + 1) & 0xf) | (floor_log2_16(cwmin + 1) & 0xf) << 4);
  const uint16_t t = static_cast<uint16_t>(txop / 32);
  std::memcpy(out + 2, &t, 2);
}

uint32_t WLANWMI_updateBeaconParam(tHalMacContext* pMac, const uint8_t* block) {
  uint8_t* m = alloc_zeroed(kBeaconParamReqLen);
  if (m == nullptr) {
    WMI_LOG(kErr, "WLANWMI_updateBeaconParam: Unable to alloc memory");
    return 1;
  }
  // The caller's block must be 14 bytes long: the BSS index comes first and the bitmap sits in its
  // last two bytes.
  std::memcpy(m + 8, block, 14);
  return to_hal("halMsg_updateBeaconParam", halMsg_updateBeaconParam, pMac, m, kBeaconParamReqLen);
}

void WLANWMI_SetProtectionMode(tHalMacContext* pMac, uint32_t param_id, uint32_t mode) {
  WMI_LOG(kTrace, "PROTECTION_MODE %d CFG %d", mode, param_id);
  // Modes outside this set are dropped before any vdev is touched.
  if (mode != 0 && mode != 1 && mode != 2 && mode != 9 && mode != 20) return;
  for (CorexListNode* n = WLANWMI_VdevTable(pMac)->vdevActiveList.first; n != nullptr; n = n->next) {
    // The cast relies on the list link standing at the start of the vdev entry.
    const auto* v = reinterpret_cast<const tWmiVdevEntry*>(n);
    if (v->bssIdx == WMI_INVALID_IDX) continue;
    // A fresh zeroed block for each BSS keeps one vdev's choice of byte from leaking into the next
    // request.
    uint8_t block[14] = {};
    block[0] = static_cast<uint8_t>(v->bssIdx);
    uint16_t bitmap = 0;
    if (mode <= 2) {
      const uint8_t on = mode == 0 ? 0 : 1;
      // Modes 1 and 2 act alike. The channel class picks the byte and its matching bitmap bit:
      // mode 1 on class 2 sets block[7] = 1 with bitmap 32, on other classes block[6] = 1 with
      // bitmap 16.
      if (halUtil_ClassifyChannel(v->currChannel) == 2) {
        block[7] = on;
        bitmap = 32;
      } else {
        block[6] = on;
        bitmap = 16;
      }
    } else {
      // Mode 9 switches this byte on and mode 20 switches it off; bitmap 4 goes with both, so the
      // off value is marked too.
      block[2] = mode == 9 ? 1 : 0;
      bitmap = 4;
    }
    std::memcpy(block + 12, &bitmap, 2);
    WLANWMI_updateBeaconParam(pMac, block);
  }
}

// Parameters 3, 4, 9 and 44 have an effect; the other listed ones are logged. Nothing is returned,
// so the host command succeeds even for an unsupported id.
void WLANWMI_PdevSetParamHandler(tHalMacContext* pMac, uint32_t param_id, uint32_t value) {
  WMI_LOG(kTrace, "Received WMI_PDEV_SET_PARAM_CMDID");
  switch (param_id) {
    case 1: WMI_LOG(kTrace, "WMI_PDEV_PARAM_TX_CHAIN_MASK 0x%x", value); break;
    case 2: WMI_LOG(kTrace, "WMI_PDEV_PARAM_RX_CHAIN_MASK 0x%x", value); break;
    case 3: tx_power(pMac, 1, value); break;
    case 4: tx_power(pMac, 2, value); break;
    case 6: WMI_LOG(kTrace, "WMI_PDEV_PARAM_BEACON_GEN_MODE 0x%x", value); break;
    case 7: WMI_LOG(kTrace, "WMI_PDEV_PARAM_BEACON_TX_MODE 0x%x", value); break;
    case 8: WMI_LOG(kTrace, "WMI_PDEV_PARAM_RESMGR_OFFCHAN_MODE 0x%x", value); break;
    case 9: WLANWMI_SetProtectionMode(pMac, param_id, value); break;
    case 10: WMI_LOG(kTrace, "WMI_PDEV_PARAM_DYNAMIC_BW 0x%x", value); break;
    case 11: WMI_LOG(kTrace, "WMI_PDEV_PARAM_NON_AGG_SW_RETRY_TH 0x%x", value); break;
    case 12: WMI_LOG(kTrace, "WMI_PDEV_PARAM_AGG_SW_RETRY_TH 0x%x", value); break;
    case 13: WMI_LOG(kTrace, "WMI_PDEV_PARAM_STA_KICKOUT_TH 0x%x", value); break;
    case 15: case 16: case 17: case 18: case 19: case 20: case 23:
      WMI_LOG(kTrace, "WMI_PDEV_PARAM_LTR* message type %x, val %x", param_id, value);
      break;
    case 30: WMI_LOG(kTrace, "WMI_PDEV_PARAM_PDEV_STATS_UPDATE_PERIOD message type %x, val %x", param_id, value); break;
    case 31: WMI_LOG(kTrace, "WMI_PDEV_PARAM_VDEV_STATS_UPDATE_PERIOD message type %x, val %x", param_id, value); break;
    case 32: WMI_LOG(kTrace, "WMI_PDEV_PARAM_PEER_STATS_UPDATE_PERIOD message type %x, val %x", param_id, value); break;
    case 34: WMI_LOG(kTrace, "WMI_PDEV_PARAM_PMF_QOS 0x%x", value); break;
    case 44:
      WMI_LOG(kTrace, "WMI_PDEV_PARAM_IDLE_PS_CONFIG val %x", value);
      // Just the low byte counts, so 0x101 enables like 1.
      wlanPower_ImpsCtrlEnable(pMac, value & 0xff);
      break;
    default: WMI_LOG(kErr, "unsupported PDEV_SET_PARAM type %x, val %x", param_id, value); break;
  }
}

uint32_t WLANWMI_PdevCommandHandler(tHalMacContext* pMac, uint32_t id, WmiTlvParamInfo* tlvs, uint32_t, uint8_t*) {
  switch (id) {
    case 0x4001: return set_regdomain(pMac, fixed(tlvs));
    case 0x4002: WMI_LOG(kTrace, "Received WMI_PDEV_SET_CHANNEL_CMDID"); return 0;
    case 0x4003: {
      const uint8_t* f = fixed(tlvs);
      if (f == nullptr) return 1;
      WLANWMI_PdevSetParamHandler(pMac, ld32(f + 8), ld32(f + 12));
      return 0;
    }
    case 0x4006: return set_wmm(pMac, tlvs);
    case 0x4007:
    case 0x4008: return set_cap_ie(pMac, id, tlvs);
    default: return 0;  // quiet mode and the others: nothing to do
  }
}
