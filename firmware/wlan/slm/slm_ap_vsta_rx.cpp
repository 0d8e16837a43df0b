// Frames received from the SoftAP's virtual stations: the receive hardware cannot
// match their transmitter, so they reach the exception queue (14). The handler
// looks the address up, tracks the client's PM bit, PS-Polls and U-APSD triggers
// (which drive the scheduler), drops NULLs, runs duplicate detection and
// reassembly, and forwards the rest to the host with the station's fields filled.
#include "hal_bmu.h"
#include "hal_core.h"
#include "hal_dpu.h"
#include "hal_internal.h"
#include "hal_mem_map.h"
#include "hal_rxp.h"
#include "hal_slm_if.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "pwrsave_lock.h"
#include "slm_ap.h"
#include "slm_ap_vsta.h"
#include "slm_common.h"
#include "slm_fw_rx_wq.h"
#include "slm_rx_route.h"
#include "slm_tx.h"
#include "wlan_log.h"

namespace {
constexpr char kLogSource[] = "slm_ap_vsta_rx.cpp";
using namespace ap_vsta;
using hal_bytes::ld32;
using hal_bytes::st32;

constexpr uint32_t kHostWq = 3;
constexpr uint32_t kFilterBit = 19;  // the frame filter's firmware-inspection bit
constexpr uint8_t kTidToQueue[8] = {0, 1, 2, 3, 4, 5, 6, 7};

struct Rx {
  uint32_t hdr, mpduLen;
  uint8_t type, subtype, fc1;
  uint8_t ta[6];
};
// The header fields, when the header (26 bytes for QoS data, else 24, or 16 for a
// PS-Poll) lies inside the BD.
bool parse(const uint8_t* b, Rx* r) {
  r->hdr = b[14];
  r->mpduLen = ld32(b + 16) >> 16;
  if (r->hdr + 16 > SLM_BD_LEN) return false;
  uint8_t* bd = const_cast<uint8_t*>(b);
  const uint8_t fc0 = frame_byte(bd, r->hdr, 0);
  r->type = fc0 >> 2 & 3;
  r->subtype = fc0 >> 4;
  r->fc1 = frame_byte(bd, r->hdr, 1);
  const bool qos = r->type == 2 && (r->subtype & 8);
  if (r->hdr + (qos ? 26u : r->type == 1 ? 16u : 24u) > SLM_BD_LEN) return false;
  for (uint32_t i = 0; i < 6; ++i) r->ta[i] = frame_byte(bd, r->hdr, 10 + i);
  return true;
}

bool consumed_kind(const Rx& r) {
  return (r.type == 2 && (r.subtype == 4 || r.subtype == 12)) || (r.type == 1 && r.subtype == 10);
}

void pop_exc(uint16_t bd) {
  if ((halBmu_CmdReadWqHead(SLM_EXC_WQ, __func__, __LINE__) & 0x7ff) == bd) halBmu_CmdReadWqPop(SLM_EXC_WQ, __func__, __LINE__);
}

// The station's fields of a forwarded BD (the IV's key id for protected QoS data under
// the first two cipher types, the routing byte, DPU signature and index, QoS flag, the
// station byte), then the host's queue.
void forward(uint16_t bd, uint8_t vsta, bool data) {
  uint8_t b[SLM_BD_LEN];
  if (!slmCommonReadBd(bd, b)) return slmCommonReleaseBd(bd, __func__, __LINE__);
  tHalMacContext* pMac = halGetMacContext();
  const tHalStaEntry& h = hal_table::g_sta[vsta];
  Rx r{};
  const bool ok = parse(b, &r);
  uint32_t w0 = ld32(b);
  if (ok && r.type == 2 && (r.subtype & 8) && (r.fc1 & 0x40) && r.hdr + 30 <= SLM_BD_LEN) {
    uint8_t d[HAL_DPU_DESC] = {};
    const uint32_t base = halMemMap_Get(pMac, MEMMAP_DPU_DESC);
    if (base && halReadDeviceMemory(base + h.dpuIdx * HAL_DPU_DESC, d, sizeof d) == 0) {
      const uint8_t cipher = d[12] & 7;
      if (cipher == 1 || cipher == 2) {
        const uint8_t keyId = frame_byte(b, r.hdr, 26 + 3) >> 6 & 3;
        w0 = (w0 & ~(7u << 4)) | uint32_t{keyId} << 4;
      }
    }
  }
  uint8_t sig = 0;
  halDpu_GetSignature(pMac, h.dpuIdx, &sig);
  w0 = (w0 & ~(7u << 21)) | uint32_t{sig & 7u} << 21;
  if (data) w0 = (w0 & ~(1u << 2)) | ((h.flags & 0x10) ? 1u << 2 : 0u);
  st32(b, w0);
  const uint32_t index = uint32_t{r.type} * 16 + r.subtype;
  b[3] = ok && halRxp_IsFrameTypeFiltered(pMac, index, kFilterBit) ? 7 : 24;
  b[23] = h.dpuIdx;
  b[21] = vsta;
  slmCommonWriteBd(bd, b);
  slmCommonPushBd(bd, kHostWq, __func__, __LINE__);
}
}  // namespace

void ApVstaRx_FixStaIdx(uint32_t bdIdx) {
  if (!gApCtx.vsta.mode) return;
  uint8_t b[SLM_BD_LEN];
  if (!bdIdx || !slmCommonReadBd(bdIdx, b) || b[21] != 254) return;
  Rx r{};
  if (!parse(b, &r)) return;
  const uint8_t v = ApVstaMgmt_LookupMac(r.ta);
  if (v == AP_NO_STA) return;
  b[21] = v;
  slmCommonWriteBd(bdIdx, b);
}

uint32_t ApVstaRx_FrmHandler(uint16_t bdIdx) {
  uint8_t b[SLM_BD_LEN];
  if (!bdIdx || !slmCommonReadBd(bdIdx, b)) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "Spurious packet received call!!\r\n");
    return 0;
  }
  ApVstaRx_FixStaIdx(bdIdx);
  Rx r{};
  if (!parse(b, &r)) return 0;
  const uint8_t v = gApCtx.vsta.mode ? ApVstaMgmt_LookupMac(r.ta) : AP_NO_STA;
  if (v == AP_NO_STA || !is_vsta(v)) {
    if (!consumed_kind(r)) return 0;
    pop_exc(bdIdx);
    slmCommonReleaseBd(bdIdx, __func__, __LINE__);
    return 1;
  }
  WLAN_LOG(WLAN_MODULE_SLM, 4, "Frm T:%x S:%x vstaIdx:%x\r\n", r.type, r.subtype, v);
  if (r.type == 0 && r.subtype == 4 && r.hdr + r.mpduLen <= AP_PROBE_BUF) {
    ++gApCtx.vsta.probeReqs;
    ApProbe_ProbeReqHandler(0, 0, SLM_EXC_WQ);
    return 1;
  }
  pop_exc(bdIdx);
  b[0] = static_cast<uint8_t>(b[0] & ~(1u << 3));
  slmCommonWriteBd(bdIdx, b);

  ApStaState& s = gApCtx.sta[v];
  const uint8_t old = s.psByte;
  uint8_t now = old;
  bool consume = false, forwardIt = false;
  uint16_t out = bdIdx;
  const bool pm = (r.fc1 & 0x10) != 0;
  if (r.type == 2) {
    // The U-APSD capability (bit 1) is the association's and stays.
    now = static_cast<uint8_t>(old & 2);
    if (pm) {
      now |= 1;
      if ((r.subtype & 8) && (old & 2)) {
        const uint8_t tid = frame_byte(b, r.hdr, 24) & 7;
        if (s.deliveryMask >> kTidToQueue[tid] & 1) now |= 8 | 2;
      }
    }
    if (r.subtype == 4 || r.subtype == 12) {
      consume = true;
    } else {
      uint16_t list = 0;
      if (ApSwQ_DuplicateDetectionAndReassembly(v, bdIdx, &list)) {
        consume = true;
      } else if (list) {
        out = list;
        forwardIt = true;
      } else {
        const uint8_t frag = frame_byte(b, r.hdr, 22) & 0xf;
        forwardIt = !(r.fc1 & 0x04) && frag == 0;  // else the reassembly holds it
      }
    }
  } else if (r.type == 1) {
    if (r.subtype == 10) {
      const uint16_t aid = static_cast<uint16_t>(frame_byte(b, r.hdr, 2) | frame_byte(b, r.hdr, 3) << 8);
      if (aid == (hal_table::g_sta[v].assocId | 0xc000) && (old & 1)) now |= 4;
    }
    consume = true;
  } else {
    b[0] = static_cast<uint8_t>(b[0] | 1u << 3);
    slmCommonWriteBd(bdIdx, b);
    forwardIt = true;
  }
  if (consume) slmCommonReleaseBd(bdIdx, __func__, __LINE__);
  if (forwardIt) forward(out, v, r.type == 2);

  // Going to sleep cancels a PS-Poll or trigger carried by the same frame.
  if (!(old & 1) && (now & 1) && (now & 0xc)) {
    WLAN_LOG(WLAN_MODULE_SLM, 4, "StaIdx %d PsPoll %x TrgFrm %x\r\n", v, now >> 2 & 1, now >> 3 & 1);
    now &= static_cast<uint8_t>(~0xcu);
  }
  if (now != old) {
    ApVstaState& vs = gApCtx.vsta;
    if ((now & 1) && !(old & 1)) ++vs.psCount;
    if (!(now & 1) && (old & 1) && vs.psCount) --vs.psCount;
    event(56, v, now);
    s.psByte = now;
    update_mapping(v);
    WLAN_LOG(WLAN_MODULE_SLM, 4, "PwrTrans StaId:%x Pm:%x Cnt:%x\r\n", v, now, vs.psCount);
    ApVstaSched_Run(v, (now & 1) && !(now & 0xc) ? AP_VSCHED_PS : AP_VSCHED_ACTIVE);
  }
  WLAN_LOG(WLAN_MODULE_SLM, 4, "FrmDec BdCon %x Bdidx %x Bdpush %x ucDrop %x\r\n", consume, bdIdx, forwardIt, consume);
  return 1;
}
