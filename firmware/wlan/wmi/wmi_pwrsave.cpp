// Station power save: the host's BMPS, U-APSD, DTIM and auto-trigger settings kept in
// the vdev and handed to the station power-save layer while the vdev is started, and
// applied again when the link comes up after association.
#include "hal_context.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "wmi_callees.h"
#include "pwrsave_arb.h"
#include "wlan_log.h"
#include "wmi_groups.h"
#include "wmi_msg.h"
#include "wmi_vdev.h"
#include "wmi_vdev_internal.h"

using namespace wmi_groups;
using wmi_vdev_internal::ld32;

namespace {
constexpr const char* kLogSource = "wmi_pwrsave_cmd_handler";
constexpr uint32_t kErr = 2;
constexpr uint32_t kTrace = 4;
constexpr uint32_t kUapsdRecordLen = 24;

bool started(const tWmiVdevEntry* v) { return WLANWMI_IsVdevStarted(v->vdev_id) != 0; }
uint8_t bss(const tWmiVdevEntry* v) { return static_cast<uint8_t>(v->bssIdx); }

// A setting handed to the station power-save layer {BSS, value}, seen by the tap first.
void to_power(tHalMacContext* pMac, const char* name, void (*step)(tHalMacContext*, uint8_t, uint32_t),
              const tWmiVdevEntry* v, uint32_t value) {
  const uint32_t args[2] = {bss(v), value};
  WLANWMI_TapHalRequest(name, args, sizeof args);
  step(pMac, bss(v), value);
}
#define TO_POWER(pMac, step, v, value) to_power(pMac, #step, step, v, value)

void handle(tHalMacContext* pMac, tWmiVdevEntry* v, uint32_t id, const uint8_t* f, WmiTlvParamInfo* tlvs) {
  switch (id) {
    case 0x9001: {
      const uint32_t enable = ld32(f + 8) == 1 ? 1 : 0;
      v->psFlags = static_cast<uint8_t>((v->psFlags & ~1u) | enable);
      if (started(v)) TO_POWER(pMac, wlanPower_ConfigBmps, v, enable);
      break;
    }
    case 0x9002: {
      const uint32_t param = ld32(f + 8), value = ld32(f + 12);
      if (param == 0) {
        v->psParam0 = value;
      } else if (param == 2) {
        v->psParam2 = value;
      } else if (param == 4) {
        v->uapsdValue = value;
        if (started(v)) TO_POWER(pMac, wlanPower_ConfigUapsd, v, value);
      } else {
        WMI_LOG(kErr, "Unhandled param %d", param);
      }
      break;
    }
    case 0x1c003: {
      const uint32_t method = ld32(f + 8);
      if (method != 2) {
        WMI_LOG(kErr, "Unhandled dtim method %d", method);
        break;
      }
      v->modDtimCount = ld32(f + 12);
      if (started(v)) TO_POWER(pMac, wlanPower_SetModulatedDtim, v, v->modDtimCount);
      break;
    }
    default: {  // 0x1c004
      if (!started(v)) {
        WMI_LOG(kErr, "Unhandled uAPSD auto trigger config command");
        break;
      }
      const auto* recs = static_cast<const uint8_t*>(tlvs[1].tlv_ptr);
      // The host's count, bounded by the records that came.
      uint32_t n = ld32(f + 16);
      const uint32_t have = recs ? tlvs[1].num_elements : 0;
      if (n > have) n = have;
      for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* r = recs + kUapsdRecordLen * i;
        const uint32_t params[4] = {ld32(r + 12), ld32(r + 16), ld32(r + 20), ld32(r + 8)};
        wlanPower_SetUapsdAcParams(v->peerStaIdx, ld32(r + 4), params);
      }
      break;
    }
  }
}
}  // namespace

uint32_t WLANWMI_PwrSaveCommandHandler(tHalMacContext* pMac, uint32_t id, WmiTlvParamInfo* tlvs, uint32_t, uint8_t*) {
  const char* name = nullptr;
  switch (id) {
    case 0x9001: name = "WMI_STA_POWERSAVE_MODE_CMDID"; break;
    case 0x9002: name = "WMI_STA_POWERSAVE_PARAM_CMDID"; break;
    case 0x1c003: name = "WMI_STA_DTIM_PS_METHOD_CMDID"; break;
    case 0x1c004: name = "WMI_STA_UAPSD_AUTO_TRIG_CMDID"; break;
    default: return 0;  // MIMO power save and the AP power-save peer commands
  }
  WMI_LOG(kTrace, "%s", name);
  const uint8_t* f = fixed(tlvs);
  const uint32_t vdev_id = f ? ld32(f + 4) : 0;
  tWmiVdevEntry* v = f ? WLANWMI_FindVdev(vdev_id) : nullptr;
  if (v == nullptr) {
    WMI_LOG(kErr, "Failed to find VDEV[vdev_id=%d]", vdev_id);
    return 1;
  }
  handle(pMac, v, id, f, tlvs);
  return 0;
}

void WLANWMI_LinkStateUpdate(tHalMacContext* pMac, tWmiVdevEntry* v, uint32_t state) {
  WMI_LOG(kTrace, "Link state update for BSS %d state %d ", v->bssIdx, state);
  if (state != 0) {
    if (tHalBssEntry* e = v->bssIdx < HAL_NUM_BSSID ? halBssTableGetBssInfo(bss(v)) : nullptr) {
      uint8_t ps = 0;
      if (v->psParam0 == 1) ps = v->psParam2 == 0 ? 255 : static_cast<uint8_t>(v->psParam2);
      e->psFlags = ps;
    }
    TO_POWER(pMac, wlanPower_SetStaLinkState, v, state);
    TO_POWER(pMac, wlanPower_SetModulatedDtim, v, v->modDtimCount);
    TO_POWER(pMac, wlanPower_ConfigBmps, v, v->psFlags & 1u);
    TO_POWER(pMac, wlanPower_ConfigUapsd, v, v->uapsdValue);
  } else {
    v->uapsdValue = 0;
    v->psFlags = static_cast<uint8_t>(v->psFlags & ~1u);
    TO_POWER(pMac, wlanPower_SetStaLinkState, v, 0);
  }
}
