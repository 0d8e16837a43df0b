// The host's offload requests and the link manager's offload indications: see
// hal_ps_offload.h. Every request is checked against the layout it is read with
// before a field is used; a short request answers 5 and sends nothing.
#include "hal_ps_offload.h"

#include <cstring>

#include "hal_feat_caps.h"
#include "hal_internal.h"
#include "hal_life.h"
#include "hal_life_layouts.h"
#include "hal_msg.h"
#include "hal_ps.h"
#include "hal_pwrsave_links.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "hal_util.h"
#include "slm_links.h"
#include "wlan_pal.h"
#include "wmi_links.h"

// The link manager's entries of these requests (it sits above the HAL).
__attribute__((weak)) uint32_t slmJobPostEx(const void* buffer, uint32_t copy, uint32_t length);
// Weak declarations resolve to null when nothing in the link defines them, so each of these
// functions is tested before it is called.
__attribute__((weak)) uint32_t Common_UpdateDpuRxMgmtRoutingBitmap(uint8_t bssIdx, uint32_t bitmap, uint32_t mask,
                                                                   uint32_t set);
// The WMI layer's wake and group-key status events (the firmware's indication).
__attribute__((weak)) uint32_t WLANWMI_SendWowWakeupEvent(tHalMacContext* pMac, const uint8_t* ind, uint32_t len);
__attribute__((weak)) uint32_t WLANWMI_SendGtkOffloadStatusEvent(tHalMacContext* pMac, const uint8_t* ind);

namespace {

using hal_bytes::ld16;
using hal_bytes::ld32;
using hal_bytes::st16;
using hal_bytes::st32;

constexpr uint32_t kCapMultiSession = 3;
constexpr uint16_t kSlmAddBcnFilter = 0x116, kSlmRemBcnFilter = 0x117, kSlmAddPtrn = 0x118, kSlmRemPtrn = 0x119,
                   kSlmHostOffload = 0x11A, kSlmKeepAlive = 0x124, kSlmExitWowl = 0x12E, kSlmGtk = 0x12F,
                   kSlmGtkInfo = 0x130;
constexpr uint32_t kRemBcnFilterMsgLen = 28, kRemPtrnMsgLen = 36, kHostOffloadMsgLen = 104, kKeepAliveMsgLen = 36,
                   kExitWowlMsgLen = 12, kGtkMsgLen = 64, kGtkInfoMsgLen = 12, kGtkInfoRspLen = 37,
                   kGtkFwInfoLen = 41, kWakeIndHdr = 28, kFwWakeHdr = 28, kInstallHdr = 15, kInstallRecord = 52;
constexpr uint32_t kWakeRoutingReason = 8;
// One bit per 802.11 management subtype: 10 (0x400), 12 (0x1000) and 13 (0x2000) add up to 0x3400.
constexpr uint32_t kMgmtWakeSubtypes = 0x3400;  // disassociation, deauthentication, action
// The removal message is 28 bytes with the ids from +12, so 15 ids end at +26. Raising this limit
// means enlarging that message too.
constexpr uint8_t kMaxBcnFilters = 15;

// WMI counts as running when its hook is linked in and returns 0, that is, when it says the HAL
// should not answer the host itself.
bool wmi_active() { return WLANWMI_ShouldSendHalRsp && WLANWMI_ShouldSendHalRsp() == 0; }

// The BSS a request's byte names: the byte when the host runs several sessions,
// else the first valid BSS.
uint8_t pick_bss(tHalMacContext* pMac, uint8_t byte) {
  // The result is not range-checked here; callers compare it with HAL_NUM_BSSID before they index
  // or send anything with it.
  return halMsg_GetHostWlanFeatCaps(kCapMultiSession) ? byte : halTable_GetFirstValidBssIdx(pMac);
}

// A status answer {status} or {status, bssIdx}; `gated`: not while WMI runs.
uint32_t answer(tHalMacContext* pMac, uint16_t type, uint32_t status, int bssIdx, bool gated) {
  // While WMI runs, a gated answer is dropped and reported as success, so callers need no case of
  // their own for it.
  if (gated && wmi_active()) return 0;
  // A negative index selects the 12-byte form without a BSS; otherwise the index takes byte 12 and
  // the message grows to 13.
  const uint32_t len = bssIdx < 0 ? 12 : 13;
  uint8_t* m = halUtil_NewHostMsg(pMac, type, len);
  if (!m) return 28;
  st32(m + 8, status);
  if (bssIdx >= 0) m[12] = static_cast<uint8_t>(bssIdx);
  if (halSendUmacMsg(pMac, m, len) != 0) {
    HAL_LOG(pMac, 2, "%s send Failed", halMsgIdToName(type));
    palFreeCommandBuff(m);
    return 5;
  }
  return 0;
}

// Hands a prepared SLM message over (the link manager frees it): 0, or its failure.
uint32_t send_slm(tHalMacContext* pMac, uint8_t* m) { return halSendSlmMsg(pMac, m, ld16(m + 2)); }

// The null test lets the refusal paths, which also cover a null request, share the same clean-up.
void free_req(void* msg) {
  if (msg) palFreeCommandBuff(msg);
}
// Writing through a volatile pointer keeps the compiler from dropping these stores as dead when
// the buffer is freed or leaves scope right afterwards.
void wipe(void* p, uint32_t n) {
  volatile uint8_t* v = static_cast<uint8_t*>(p);
  for (uint32_t i = 0; i < n; ++i) v[i] = 0;
}
// Four bytes in the other byte order.
void swap_word(uint8_t* dst, const uint8_t* src) {
  for (int i = 0; i < 4; ++i) dst[i] = src[3 - i];
}

tHalBssPsParams* ps_params(uint8_t bssIdx) { return halPS_GetBssPsParams(bssIdx); }

// uPsFeatures bits 1, 3, 4 copied into 9, 10, 11 (the host-suspend switch's store).
void save_wake_bits(tHalBssPsParams* p) {
  // The old copies are cleared first, so a filter that was switched off also loses its saved bit.
  // With bits 1, 3 and 4 set (0x1A) the word becomes 0xE1A.
  uint32_t f = p->uPsFeatures & ~(0x7u << 9);
  f |= (p->uPsFeatures >> 1 & 1) << 9 | (p->uPsFeatures >> 3 & 1) << 10 | (p->uPsFeatures >> 4 & 1) << 11;
  p->uPsFeatures = f;
}

void routing(uint8_t bssIdx, uint32_t reason, uint32_t on) {
  if (Common_UpdateDpuRxRoutingBitmap) Common_UpdateDpuRxRoutingBitmap(bssIdx, reason, on);
}

}  // namespace

// --- Beacon filters -------------------------------------------------------------------------
uint32_t halPS_HandleAddBeaconFilter(tHalMacContext* pMac, void* msg, uint32_t len) {
  const auto* q = static_cast<const uint8_t*>(msg);
  // The entry count is read only when the fixed part has arrived; otherwise it stays 0 and the
  // length test below refuses the request.
  const uint32_t n = len >= HAL_ADD_BCN_FILTER_MIN ? ld16(q + 14) : 0;
  // The entries announced must really be in the request. The count has 16 bits, so 6 * n cannot
  // wrap in 32-bit arithmetic.
  if (!q || len < HAL_ADD_BCN_FILTER_MIN || len < HAL_ADD_BCN_FILTER_MIN + 6 * n) {
    HAL_LOG(pMac, 2, "ADD_BCN_FILTER_REQ of %d bytes for %d entries refused", len, n);
    free_req(msg);
    answer(pMac, HAL_ADD_BCN_FILTER_RSP, 5, -1, true);
    return 5;
  }
  const uint8_t bssIdx = pick_bss(pMac, q[16]);
  if (bssIdx >= HAL_NUM_BSSID) {
    HAL_LOG(pMac, 2, "AddBcnFilter INVALID BSSIDX %d", bssIdx);
    free_req(msg);
    answer(pMac, HAL_ADD_BCN_FILTER_RSP, 13, -1, true);
    return 13;
  }
  uint8_t* m = halUtil_NewSlmMsg(pMac, kSlmAddBcnFilter, 6 * n + 26);
  if (!m) {
    free_req(msg);
    answer(pMac, HAL_ADD_BCN_FILTER_RSP, 28, -1, true);
    return 28;
  }
  m[8] = bssIdx;
  st16(m + 9, ld16(q + 12));
  st16(m + 12, ld16(q + 8));
  st16(m + 14, ld16(q + 10));
  uint32_t w = 16;
  const uint8_t* e = q + 18;
  for (uint32_t i = 0; i < n; ++i) {
    // Entries are 6 bytes: the element id, a check byte and 4 bytes of data. The host may list an
    // id several times, and the firmware message gets one element per id.
    const uint8_t id = e[6 * i];
    bool earlier = false;
    for (uint32_t k = 0; k < i && !earlier; ++k) earlier = e[6 * k] == id;
    // The first entry with this id has already gathered the later ones, so a repeat must not open
    // a second element.
    if (earlier) continue;
    // The header's place is reserved before the byte count is known; it is filled in after the
    // entries are gathered.
    uint8_t* header = m + w;
    w += 4;
    uint32_t bytes = 0;
    // An element whose first entry checks presence only is watched for presence.
    if (e[6 * i + 1] == 0) {
      // The scan starts at the entry itself and collects later entries with the same id and a zero
      // check byte. Entries for ids 5, 7, 5, all with check 0, give element 5 with 8 bytes and
      // element 7 with 4.
      for (uint32_t j = i; j < n; ++j) {
        if (e[6 * j] != id || e[6 * j + 1] != 0) continue;
        std::memcpy(m + w, e + 6 * j + 2, 4);
        w += 4;
        bytes += 4;
      }
    }
    header[0] = id;
    header[1] = static_cast<uint8_t>(bytes);
    header[2] = static_cast<uint8_t>(bytes >> 8);
  }
  // The length actually written replaces the one set at allocation. It has to be stored before the
  // send, because send_slm takes the length from this field.
  st16(m + 2, static_cast<uint16_t>(w));
  for (uint32_t i = 16; i < 6 * n + 10 && i < w; ++i) HAL_LOG(pMac, 4, "0x%02x ", m[i]);
  free_req(msg);
  const uint32_t status = send_slm(pMac, m);
  if (status != 0) HAL_LOG(pMac, 2, "RWLANFW_HOST2FW_ADD_BEACON_FILTER send Failed");
  answer(pMac, HAL_ADD_BCN_FILTER_RSP, status, -1, true);
  return status;
}

uint32_t halPS_HandleRemBeaconFilter(tHalMacContext* pMac, void* msg, uint32_t len) {
  const auto* q = static_cast<const uint8_t*>(msg);
  // A request too short to hold a count is treated as count 0, which the range test below refuses
  // together with a real 0.
  const uint8_t count = q && len >= HAL_REM_BCN_FILTER_LEN ? q[8] : 0;
  uint32_t status = 0;
  if (count < 1 || count > kMaxBcnFilters || len < HAL_REM_BCN_FILTER_LEN + count) {
    HAL_LOG(pMac, 2, "REM_BCN_FILTER_REQ of %d bytes, count %d refused", len, count);
    status = 5;
  } else if (uint8_t* m = halUtil_NewSlmMsg(pMac, kSlmRemBcnFilter, kRemBcnFilterMsgLen)) {
    // This request's BSS is not taken from a byte of the host's message; the filters are removed
    // on the first valid BSS even with several sessions.
    m[8] = halTable_GetFirstValidBssIdx(pMac);
    m[9] = count;
    std::memcpy(m + 12, q + 9, count);
    status = send_slm(pMac, m);
    if (status != 0) HAL_LOG(pMac, 2, "RWLANFW_HOST2FW_REM_BEACON_FILTER send Failed");
  } else {
    status = 28;
  }
  free_req(msg);
  answer(pMac, HAL_REM_BCN_FILTER_RSP, status, -1, true);
  return status;
}

// --- Wake patterns --------------------------------------------------------------------------
uint32_t halPS_AddWowlPatternToFw(tHalMacContext* pMac, void* msg, uint32_t len, uint32_t ans) {
  // Takes over the request and frees it on every path, including requests built inside the HAL.
  // With ans 1 the host gets a response; the magic-packet helpers pass 0 because their callers
  // report the outcome themselves.
  const auto* q = static_cast<const uint8_t*>(msg);
  uint32_t status = 0;
  // Starts at 0 so that the answer to a request too short to name a BSS still carries a defined
  // index.
  uint8_t bssIdx = 0;
  if (!q || len < HAL_ADD_WOWL_PTRN_LEN) {
    HAL_LOG(pMac, 2, "ADD_WOWL_BCAST_PTRN of %d bytes refused", len);
    status = 5;
  } else {
    // The request stores pattern and mask in two pieces each: pattern at +11, mask size at +139,
    // mask at +140, then the pattern's extension at +268, the mask's at +396 and the BSS at +524.
    // Each piece has room for 128 bytes, and the 8-bit sizes need at most 127 in an extension.
    const uint8_t id = q[8], offset = q[9], psize = q[10], msize = q[139];
    bssIdx = pick_bss(pMac, q[524]);
    if (psize == 0 || msize == 0 || id > HAL_PS_MAGIC_PATTERN_ID) {
      HAL_LOG(pMac, 2, "Error in parameters: Pattern size (%d), mask size (%d), Id (%d)\n", psize, msize, id);
      status = 5;
    } else if (bssIdx >= HAL_NUM_BSSID) {
      halLog(pMac, 2, "AddWowlPatternToFw INVALID BSSIDX %d", bssIdx);
      status = 16;
    } else if (uint8_t* m = halUtil_NewSlmMsg(pMac, kSlmAddPtrn, 16u + psize + msize)) {
      m[8] = bssIdx;
      m[9] = 1;
      m[12] = id;
      m[13] = offset;
      m[14] = psize;
      m[15] = msize;
      // The first 128 bytes, then the extension; the mask likewise.
      const uint32_t p1 = psize < 128 ? psize : 128, m1 = msize < 128 ? msize : 128;
      // The message joins the pieces without gaps. A 150-byte pattern takes 128 bytes from +11 and
      // 22 from +268, filling +16 to +165.
      std::memcpy(m + 16, q + 11, p1);
      if (psize > 128) std::memcpy(m + 16 + 128, q + 268, psize - 128u);
      // The mask follows the real end of the pattern, so its offset depends on psize; for a
      // 150-byte pattern it starts at +166.
      std::memcpy(m + 16 + psize, q + 140, m1);
      if (msize > 128) std::memcpy(m + 16 + psize + 128, q + 396, msize - 128u);
      status = send_slm(pMac, m);
      if (status != 0) HAL_LOG(pMac, 2, "Failed to send message to firmware (0x%x)\n", status);
    } else {
      HAL_LOG(pMac, 2, "palAllocateCommandBuff() failed to return buffer (0x%x)\n", 28u);
      // A failed allocation is reported as 5 here, not as the 28 that the beacon-filter and
      // keep-alive handlers use.
      status = 5;
    }
  }
  free_req(msg);
  // The request is already freed, so the answer relies on the local status and BSS index alone.
  if (ans == 1) answer(pMac, HAL_ADD_WOWL_PTRN_RSP, status, bssIdx, false);
  return status;
}

// Follows the same ownership and ans rules as adding a pattern; the firmware needs just the id and
// the BSS to drop one.
uint32_t halPS_RemoveWowlPatternAtFw(tHalMacContext* pMac, void* msg, uint32_t len, uint32_t ans) {
  const auto* q = static_cast<const uint8_t*>(msg);
  uint32_t status = 0;
  uint8_t bssIdx = 0;
  if (!q || len < HAL_DEL_WOWL_PTRN_LEN) {
    HAL_LOG(pMac, 2, "DEL_WOWL_BCAST_PTRN of %d bytes refused", len);
    status = 5;
  } else {
    bssIdx = pick_bss(pMac, q[9]);
    if (q[8] > HAL_PS_MAGIC_PATTERN_ID) {
      HAL_LOG(pMac, 2, "Error in parameters: Id (%d)\n", q[8]);
      status = 5;
    } else if (bssIdx >= HAL_NUM_BSSID) {
      halLog(pMac, 2, "RemoveWowlPatternAtFw INVALID BSSIDX %d", bssIdx);
      status = 16;
    } else if (uint8_t* m = halUtil_NewSlmMsg(pMac, kSlmRemPtrn, kRemPtrnMsgLen)) {
      m[8] = bssIdx;
      m[9] = 1;
      m[12] = q[8];
      status = send_slm(pMac, m);
      if (status != 0) HAL_LOG(pMac, 2, "Failed to send message to firmware (0x%x)\n", status);
    } else {
      HAL_LOG(pMac, 2, "palAllocateCommandBuff() failed to return buffer (0x%x)\n", 28u);
      status = 5;
    }
  }
  free_req(msg);
  if (ans == 1) answer(pMac, HAL_DEL_WOWL_PTRN_RSP, status, bssIdx, false);
  return status;
}

uint32_t halPS_HandleAddWowlPattern(tHalMacContext* pMac, void* msg, uint32_t len) {
  return halPS_AddWowlPatternToFw(pMac, msg, len, 1);
}
uint32_t halPS_HandleDelWowlPattern(tHalMacContext* pMac, void* msg, uint32_t len) {
  return halPS_RemoveWowlPatternAtFw(pMac, msg, len, 1);
}

// Builds the request a host would send and runs it through the ordinary path, which checks and
// frees it. The caller keeps its own request and must send its own answer, since ans is 0.
uint32_t halPS_AddMagicPacketPatternToFw(tHalMacContext* pMac, const uint8_t* mac, uint8_t bssIdx) {
  uint8_t* q = halUtil_NewBuffer(pMac, HAL_ADD_WOWL_PTRN_LEN);
  if (!q) return 28;
  st32(q + 4, HAL_ADD_WOWL_PTRN_LEN);
  q[8] = HAL_PS_MAGIC_PATTERN_ID;
  q[10] = 102;  // six 0xFF, then the address 16 times
  std::memset(q + 11, 0xff, 6);
  // The 16 copies run from +17 to +112, so with the six 0xFF bytes from +11 the pattern is 6 + 96
  // = 102 bytes.
  for (int i = 0; i < 16; ++i) std::memcpy(q + 17 + 6 * i, mac, 6);
  // The mask has one bit per pattern byte: twelve 0xFF bytes cover 96, and the low six bits of the
  // thirteenth (0x3f) cover the rest.
  q[139] = 13;  // 102 bits set
  std::memset(q + 140, 0xff, 12);
  q[152] = 0x3f;
  // This byte is used when several sessions run; otherwise pick_bss chooses the first valid BSS,
  // the same choice the caller made.
  q[524] = bssIdx;
  return halPS_AddWowlPatternToFw(pMac, q, HAL_ADD_WOWL_PTRN_LEN, 0);
}

uint32_t halPS_RemoveMagicPacketPatternAtFw(tHalMacContext* pMac, uint8_t bssIdx) {
  uint8_t* q = halUtil_NewBuffer(pMac, HAL_DEL_WOWL_PTRN_LEN);
  if (!q) return 28;
  st32(q + 4, HAL_DEL_WOWL_PTRN_LEN);
  q[8] = HAL_PS_MAGIC_PATTERN_ID;
  q[9] = bssIdx;
  return halPS_RemoveWowlPatternAtFw(pMac, q, HAL_DEL_WOWL_PTRN_LEN, 0);
}

// --- Wake-on-WLAN ---------------------------------------------------------------------------
void halPS_UpdateBssWoWConfig(tHalMacContext* pMac, uint8_t bssIdx, const uint8_t* q, uint32_t enter) {
  tHalBssPsParams* p = ps_params(bssIdx);
  if (!p) return;
  // The bits are changed in a local copy and stored in one go, so the parameter block does not
  // pass through half-updated sets.
  uint32_t f = p->uPsFeatures;
  if (enter) {
    // Clears as well as sets, so entering again with fewer wake types drops those of the previous
    // request.
    auto put = [&f](uint32_t bit, uint8_t on) { f = on ? f | bit : f & ~bit; };
    put(HAL_WOW_NWF, q[15]);
    f |= PS_FEAT_WOWL;
    // This flag word belongs to the whole HAL, while the feature bits above are kept per BSS.
    gHalFwConfig.flags |= 1;
    put(HAL_WOW_MPF, q[8]);
    put(HAL_WOW_UFF, q[16]);
    p->wakeConfig = 0x1400;
    put(HAL_WOW_EAP, q[22]);
    put(HAL_WOW_4WAY, q[23]);
    put(HAL_WOW_BIT19, q[24]);
    put(HAL_WOW_GTK, q[25]);
    put(HAL_WOW_CONN_LOSS, q[26]);
    put(HAL_WOW_DEAUTH, q[18]);
    put(HAL_WOW_DISASSOC, q[19]);
    // The EAPOL wake reasons need the frames: unicast and pattern filters on.
    if (q[22] || q[23] || q[25]) f |= HAL_WOW_UFF | HAL_WOW_NWF;
    // This store has to come before save_wake_bits, which reads the block and not the local copy.
    // It also has to follow the EAPOL step: a request with q[22] set but q[15] and q[16] zero
    // still ends with both filters on.
    p->uPsFeatures = f;
    if (PwrSave_ClearWakeFlag) PwrSave_ClearWakeFlag(bssIdx);
    if (Common_SetDynOffloadDisable) Common_SetDynOffloadDisable(0);
    // The wake-relevant management subtypes are routed for this BSS while wake-on-WLAN is on; the
    // other branch passes the same mask with 0 to undo it.
    if (Common_UpdateDpuRxMgmtRoutingBitmap) Common_UpdateDpuRxMgmtRoutingBitmap(bssIdx, 0, kMgmtWakeSubtypes, 1);
    save_wake_bits(p);
    HAL_LOG(pMac, 3,
            "Wowl: Enable wake types: %d, NWF: %d, MPF: %d, UFF: %d, EAP: %d, 4WAY: %d, GTK: %d, ConnLoss: %d, "
            "Deauth: %d, Diassoc: %d\n",
            f & 1, f >> 3 & 1, f >> 4 & 1, f >> 1 & 1, f >> 13 & 1, f >> 14 & 1, f >> 15 & 1, f >> 16 & 1,
            f >> 17 & 1, f >> 18 & 1);
  } else {
    HAL_LOG(pMac, 3, "Wowl: Disable all wake types: \n");
    f &= ~(PS_FEAT_WOWL | HAL_WOW_NWF | HAL_WOW_UFF | HAL_WOW_MPF | HAL_WOW_EAP | HAL_WOW_4WAY | HAL_WOW_GTK |
           HAL_WOW_CONN_LOSS | HAL_WOW_DEAUTH | HAL_WOW_DISASSOC);
    p->uPsFeatures = f;
    gHalFwConfig.flags &= ~1u;
    if (Common_SetDynOffloadDisable) Common_SetDynOffloadDisable(1);
    if (Common_UpdateDpuRxMgmtRoutingBitmap) Common_UpdateDpuRxMgmtRoutingBitmap(bssIdx, 0, kMgmtWakeSubtypes, 0);
    // Bits 1, 3 and 4 were just cleared, so this also clears their copies in bits 9 to 11.
    save_wake_bits(p);
  }
}

uint32_t halPS_EnterWowlReq(tHalMacContext* pMac, void* msg, uint32_t len) {
  const auto* q = static_cast<const uint8_t*>(msg);
  uint32_t status = 0;
  uint8_t bssIdx = 0;
  // Wake-on-WLAN can be entered only when BMPS is active or requested; in any other state the
  // request is answered 5 and no setting changes.
  const uint16_t psState = halPS_GetContext(pMac)->psState;
  if (!q || len < HAL_ENTER_WOWL_LEN) {
    HAL_LOG(pMac, 2, "ENTER_WOWL_REQ of %d bytes refused", len);
    status = 5;
  } else if (!(psState & (HAL_PS_IN_BMPS | HAL_PS_BMPS_REQUESTED))) {
    HAL_LOG(pMac, 2, "psState is invalid %x", psState);
    status = 5;
    // Taken straight from the request without a range check, because here it is only echoed in the
    // answer.
    bssIdx = q[27];
  } else if ((bssIdx = pick_bss(pMac, q[27])) >= HAL_NUM_BSSID) {
    halLog(pMac, 2, "EnterWowlReq INVALID BSSIDX %d", bssIdx);
    status = 16;
  } else {
    // A request without the magic-packet option removes the pattern, so one left from an earlier
    // entry does not stay active.
    if (q[8]) {
      status = halPS_AddMagicPacketPatternToFw(pMac, q + 9, bssIdx);
      if (status != 0) HAL_LOG(pMac, 2, "Failed to add magic pattern at FW (0x%x)\n", status);
    } else {
      status = halPS_RemoveMagicPacketPatternAtFw(pMac, bssIdx);
      if (status != 0) HAL_LOG(pMac, 2, "Failed to remove magic pattern at FW (0x%x)\n", status);
    }
    // The feature bits and the routing change only after the pattern step succeeded; a failure
    // leaves the BSS's configuration as it was.
    if (status == 0) {
      halPS_UpdateBssWoWConfig(pMac, bssIdx, q, 1);
      routing(bssIdx, kWakeRoutingReason, 1);
    }
  }
  // Freed this late because the configuration step above still reads the wake options from the
  // request.
  free_req(msg);
  answer(pMac, HAL_ENTER_WOWL_RSP, status, bssIdx, true);
  return status;
}

uint32_t halPS_ExitWowlReq(tHalMacContext* pMac, void* msg, uint32_t len) {
  const auto* q = static_cast<const uint8_t*>(msg);
  uint32_t status = 0;
  uint8_t bssIdx = 0;
  if (!q || len < HAL_EXIT_WOWL_LEN) {
    HAL_LOG(pMac, 2, "EXIT_WOWL_REQ of %d bytes refused", len);
    status = 5;
  } else if ((bssIdx = pick_bss(pMac, q[8])) >= HAL_NUM_BSSID) {
    halLog(pMac, 2, "ExitWowlReq INVALID BSSIDX %d", bssIdx);
    status = 16;
  } else {
    // The routing set on entry is taken back before the firmware is told to leave wake-on-WLAN.
    routing(bssIdx, kWakeRoutingReason, 0);
    if (uint8_t* m = halUtil_NewSlmMsg(pMac, kSlmExitWowl, kExitWowlMsgLen)) {
      m[8] = bssIdx;
      // A failure here is logged but does not stop the exit: the host side is still reset below,
      // and the status reported is that of the pattern removal.
      if (send_slm(pMac, m) != 0) HAL_LOG(pMac, 2, "RWLANFW_HOST2FW_EXIT_WOWL_REQ Failed");
    } else {
      HAL_LOG(pMac, 2, "ExitWoWLAtFw alloc Failed");
    }
    // With enter 0 the function does not read the request, so the exit request, which has none of
    // the wake option bytes, can be passed.
    halPS_UpdateBssWoWConfig(pMac, bssIdx, q, 0);
    status = halPS_RemoveMagicPacketPatternAtFw(pMac, bssIdx);
  }
  free_req(msg);
  answer(pMac, HAL_EXIT_WOWL_RSP, status, bssIdx, true);
  return status;
}

// --- ARP and NS answers ----------------------------------------------------------------------
uint32_t halPS_SetHostOffloadInFw(tHalMacContext* pMac, void* msg, uint32_t len, uint32_t free) {
  const auto* q = static_cast<const uint8_t*>(msg);
  HAL_LOG(pMac, 3, "+halPS_SetHostOffloadInFw");
  uint32_t status = 0;
  if (!q || len < HAL_HOST_OFFLOAD_LEN) {
    HAL_LOG(pMac, 2, "HOST_OFFLOAD_REQ of %d bytes refused", len);
    status = 5;
  } else {
    const uint8_t type = q[8], option = q[9];
    HAL_LOG(pMac, 3, "halPS_SetHostOffloadInFw: type %d enable %d \n", type, option);
    const uint8_t bssIdx = pick_bss(pMac, q[98]);
    // Assigned inside the condition chain below, so a buffer is allocated only after the BSS and
    // the type have passed their checks.
    uint8_t* m = nullptr;
    if (bssIdx >= HAL_NUM_BSSID) {
      halLog(pMac, 2, "SetHostOffloadInFw INVALID BSSIDX %d\r\n", bssIdx);
      status = 16;
    } else if (type != 0 && type != 2) {
      HAL_LOG(pMac, 2, "halPS_SetHostOffloadInFw: Unknown offloadType (%x)", type);
      HAL_LOG(pMac, 2, "Invalid offload type");
      status = 6;
    } else if (!(m = halUtil_NewSlmMsg(pMac, kSlmHostOffload, kHostOffloadMsgLen))) {
      status = 28;
    } else {
      m[8] = bssIdx;
      st16(m + 12, type);
      // Stays 0 for an option the type does not know, and the message is still sent: an unknown
      // option turns the offload off, it is not refused.
      uint16_t enable = 0;
      if (type == 0) {
        // ARP accepts options 1 and 3, the other type 1 and 5. Option 5 with ARP is therefore
        // logged and sent as 0.
        if (option == 1) enable = 1;
        else if (option == 3) enable = 3;
        else if (option != 0) HAL_LOG(pMac, 2, "Invalid option %d for ARP offload, disabling it by default!\n", option);
        if (enable) {
          HAL_LOG(pMac, 3, "ARP offload type (%x)", type);
          swap_word(m + 16, q + 10);
        }
      } else {
        // The slot byte exists only in the longer form of the request; the shorter one is accepted
        // and gets slot 0.
        m[103] = len >= HAL_HOST_OFFLOAD_SLOT_LEN ? q[99] : 0;
        if (option == 1) enable = 1;
        else if (option == 5) enable = 5;
        if (enable) {
          const uint8_t v = q[96];
          HAL_LOG(pMac, 3, "NSoffload type (%x) srcIPv6AddrValid %d targetIPv6Addr1Valid %d targetIPv6Addr2Valid %d",
                  type, v & 1, v >> 1 & 1, v >> 2 & 1);
          // Bits 0 to 2 say which of the source and two target addresses are valid. All are copied
          // regardless, so the firmware has to go by these bits.
          m[102] = v & 7;
          // The copies below move request bytes +26 to +95 up by six: +26 goes to +32, +42 to +48,
          // and so on to the MAC-sized field at +90, which goes to +96.
          std::memcpy(m + 48, q + 42, 16);
          std::memcpy(m + 32, q + 26, 16);
          std::memcpy(m + 64, q + 58, 16);
          std::memcpy(m + 80, q + 74, 16);
          std::memcpy(m + 96, q + 90, 6);
        }
      }
      st16(m + 14, enable);
      status = send_slm(pMac, m);
      HAL_LOG(pMac, 3, "RWLANFW_HOST2FW_SET_HOST_OFFLOAD sent");
    }
  }
  // With any other value of free the request stays the caller's, who must release it.
  if (free == 1) free_req(msg);
  answer(pMac, HAL_HOST_OFFLOAD_RSP, status, -1, true);
  return status;
}

uint32_t halPS_HandleHostOffloadReq(tHalMacContext* pMac, void* msg, uint32_t len) {
  return halPS_SetHostOffloadInFw(pMac, msg, len, 1);
}

// --- Keep-alive -------------------------------------------------------------------------------
uint32_t halPS_SetKeepAliveInFw(tHalMacContext* pMac, void* msg, uint32_t len) {
  const auto* q = static_cast<const uint8_t*>(msg);
  uint32_t status = 0;
  uint8_t* m = nullptr;
  if (!q || len < HAL_KEEP_ALIVE_LEN) {
    HAL_LOG(pMac, 2, "KEEP_ALIVE_REQ of %d bytes refused", len);
    status = 5;
  } else if (const uint8_t bssIdx = pick_bss(pMac, q[27]); bssIdx >= HAL_NUM_BSSID) {
    halLog(pMac, 2, "SetKeepAliveInFw INVALID BSSIDX %d\r\n", bssIdx);
    status = 16;
  } else if (!(m = halUtil_NewSlmMsg(pMac, kSlmKeepAlive, kKeepAliveMsgLen))) {
    HAL_LOG(pMac, 2, "Memory Allocation Failed!");
    status = 28;
  } else {
    const uint32_t period = ld32(q + 9);
    m[8] = bssIdx;
    // There is no separate switch in the request: a period of 0 turns the keep-alive off, any
    // other value turns it on.
    st16(m + 12, period != 0 ? 1 : 0);
    st16(m + 14, q[8]);
    st32(m + 16, period);
    // The two 4-byte addresses are sent in reverse byte order, while the 6-byte one after them is
    // copied unchanged.
    swap_word(m + 20, q + 13);
    swap_word(m + 24, q + 17);
    std::memcpy(m + 28, q + 21, 6);
    status = send_slm(pMac, m);
    if (status != 0) HAL_LOG(pMac, 2, "RWLANFW_HOST2FW_SET_KEEP_ALIVE send Failed");
  }
  free_req(msg);
  answer(pMac, HAL_KEEP_ALIVE_RSP, status, -1, true);
  return status;
}

// --- Group-key rekey --------------------------------------------------------------------------
uint32_t halMsg_ProcessGTKOffloadReq(tHalMacContext* pMac, void* msg, uint32_t len) {
  // Not const, unlike in the other handlers, because the key bytes are overwritten before the
  // request is freed.
  auto* q = static_cast<uint8_t*>(msg);
  uint32_t status = 0;
  uint8_t bssIdx = 0;
  uint8_t* m = nullptr;
  if (!q || len < HAL_GTK_OFFLOAD_LEN) {
    HAL_LOG(pMac, 2, "GTK_OFFLOAD_REQ of %d bytes refused", len);
    status = 5;
  } else if ((bssIdx = pick_bss(pMac, q[52])) >= HAL_NUM_BSSID) {
    halLog(pMac, 2, "ProcessGTKOffloadReq INVALID BSSIDX %d\r\n", bssIdx);
    status = 16;
  } else if (!(m = halUtil_NewSlmMsg(pMac, kSlmGtk, kGtkMsgLen))) {
    status = 28;
  } else {
    // Bit 0 of the flags means "disable", so a flags word of 0 turns the rekey offload on.
    const bool enable = !(ld32(q + 8) & 1);
    m[8] = enable ? 1 : 0;
    // When the offload is turned off, no key bytes are copied into the firmware message.
    if (enable) {
      // The message holds the three parts in the opposite order to the request: the 8 bytes from
      // +44 first, then the 16 from +28, then the 16 from +12.
      std::memcpy(m + 16, q + 44, 8);
      std::memcpy(m + 24, q + 28, 16);
      std::memcpy(m + 40, q + 12, 16);
    }
    m[56] = bssIdx;
    status = send_slm(pMac, m);
  }
  // The request's key bytes are not left in a freed buffer.
  if (q) wipe(q + 12, len >= HAL_GTK_OFFLOAD_LEN ? 40 : (len > 12 ? len - 12 : 0));
  // The wipe must come before this free. It covers +12 to +51, up to the BSS byte; a refused
  // request of 20 bytes has its last 8 wiped.
  free_req(msg);
  answer(pMac, HAL_GTK_OFFLOAD_RSP, status, bssIdx, false);
  return status;
}

uint32_t halMsg_ProcessGTKOffloadGetInfoReq(tHalMacContext* pMac, void* msg, uint32_t len) {
  const auto* q = static_cast<const uint8_t*>(msg);
  uint32_t status = 0;
  uint8_t bssIdx = 0;
  if (!q || len < HAL_GTK_GETINFO_LEN) {
    HAL_LOG(pMac, 2, "GTK_OFFLOAD_GETINFO_REQ of %d bytes refused", len);
    status = 5;
  } else if ((bssIdx = pick_bss(pMac, q[8])) >= HAL_NUM_BSSID) {
    halLog(pMac, 2, "ProcessGTKOffloadGetInfoReq INVALID BSSIDX %d\r\n", bssIdx);
    status = 16;
  } else if (uint8_t* m = halUtil_NewSlmMsg(pMac, kSlmGtkInfo, kGtkInfoMsgLen)) {
    m[8] = bssIdx;
    // On success nothing is answered here: the host hears back when the firmware's reply reaches
    // halPS_HandleFwGTKGetInfoRspMsg.
    status = send_slm(pMac, m);
  } else {
    status = 28;
  }
  free_req(msg);
  if (status != 0) {
    // The firmware's answer, built here: status and BSS.
    uint8_t rsp[kGtkFwInfoLen] = {};
    st16(rsp, 536);
    st16(rsp + 2, kGtkFwInfoLen);
    st32(rsp + 8, status);
    rsp[40] = bssIdx;
    // Sending the failure through the normal reply handler gives host and WMI one path, so a
    // refused request is still answered although the firmware never saw it.
    halPS_HandleFwGTKGetInfoRspMsg(pMac, rsp, kGtkFwInfoLen);
  }
  return status;
}

// The firmware's answer: +8 u32 status, +12 the last rekey status, +16 the replay
// counter (8 bytes), +24 message-2 count, +28 group-key and +32 management group-key
// installs, +40 the BSS.
uint32_t halPS_HandleFwGTKGetInfoRspMsg(tHalMacContext* pMac, void* msg, uint32_t len) {
  const auto* f = static_cast<const uint8_t*>(msg);
  if (!f || len < kGtkFwInfoLen) {
    HAL_LOG(pMac, 2, "GTK info of %d bytes refused", len);
    return 5;
  }
  if (wmi_active()) return WLANWMI_SendGtkOffloadStatusEvent ? WLANWMI_SendGtkOffloadStatusEvent(pMac, f) : 0;
  uint8_t* m = halUtil_NewHostMsg(pMac, HAL_GTK_OFFLOAD_GETINFO_RSP, kGtkInfoRspLen);
  if (!m) return 28;
  const uint32_t status = ld32(f + 8);
  st32(m + 8, status);
  // Set before the status test, so a failure answer names its BSS as well.
  m[36] = f[40];
  if (status == 0) {
    const uint32_t last = ld32(f + 12);
    // Rekey status values above 9 are reported as 255; for example 9 stays 9 and 12 becomes 255.
    st32(m + 12, last <= 9 ? last : 255);
    // Copies the 8-byte replay counter and the three 4-byte counts in one piece; the 20 bytes end
    // at +35, just before the BSS byte.
    std::memcpy(m + 16, f + 16, 20);
  }
  if (halSendUmacMsg(pMac, m, kGtkInfoRspLen) != 0) {
    palFreeCommandBuff(m);
    return 5;
  }
  return 0;
}

// --- Keys to install ---------------------------------------------------------------------------
uint32_t halPS_HandleFwInstallGTKKeysMsg(tHalMacContext* pMac, void* msg, uint32_t len) {
  const auto* f = static_cast<const uint8_t*>(msg);
  if (!f || len < kInstallHdr) {
    HAL_LOG(pMac, 2, "Install keys message of %d bytes refused", len);
    return 5;
  }
  uint8_t bssIdx = HAL_NUM_BSSID;
  // The message names its BSS by address, not by index, so the index has to be looked up; no match
  // answers 13 and installs nothing.
  if (halTable_FindBssidByAddr(pMac, f + 8, &bssIdx) != 0 || bssIdx >= HAL_NUM_BSSID) {
    HAL_LOG(pMac, 2, "Install keys: no BSS for %02x:%02x:%02x:%02x:%02x:%02x", f[8], f[9], f[10], f[11], f[12],
            f[13]);
    return 13;
  }
  const uint32_t n = f[14];
  // Every record is checked before any job is posted.
  bool ok = n >= 1 && n <= 2 && len >= kInstallHdr + kInstallRecord * n;
  // The loop runs only if the count and total length passed, so no record beyond the message is
  // read. Two keys need 15 + 2 * 52 = 119 bytes. The key-length limit protects the copy into the
  // request's key array further down.
  for (uint32_t i = 0; ok && i < n; ++i) ok = f[kInstallHdr + kInstallRecord * i + 2] <= HAL_MAX_KEY_LEN;
  if (!ok) {
    HAL_LOG(pMac, 2, "Install keys: %d keys in %d bytes refused", n, len);
    return 5;
  }
  if (!slmJobPostEx) return 5;
  uint32_t status = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* r = f + kInstallHdr + kInstallRecord * i;
    const uint8_t kind = r[0], keyIdx = r[1], keyLen = r[2];
    void* mem = nullptr;
    if (palAllocateCommandBuff(&mem, HAL_PS_INSTALL_KEY_JOB_LEN) != PAL_STATUS_SUCCESS || !mem) {
      // Stops at the first failure. With two keys, the first may already be queued and is not
      // taken back, so an error does not mean that no key was installed.
      status = 28;
      break;
    }
    auto* job = static_cast<uint8_t*>(mem);
    std::memset(job, 0, HAL_PS_INSTALL_KEY_JOB_LEN);
    job[0] = HAL_PS_INSTALL_KEY_JOB;
    tHalSetBssKeyReq req{};
    req.header.msgType = 24;
    req.header.msgLen = HAL_SET_BSSKEY_INTERNAL_LEN;
    req.bssIdx = bssIdx;
    // For kind 1 the type follows from the key length: 5 gives 1, 13 gives 2, 32 gives 3 and any
    // other length, such as 16, gives 4. Other kinds get 6, which halPS_CheckInternalSetKeyRequest
    // logs as IGTK.
    req.encType = kind == 1 ? (keyLen == 5 ? 1 : keyLen == 13 ? 2 : keyLen == 32 ? 3 : 4) : 6;
    req.numKeys = 1;
    req.key[0].keyId = keyIdx;
    req.key[0].keyLength = keyLen;
    std::memcpy(req.key[0].key, r + 3, keyLen);
    // This word after the ordinary request, together with the longer length, is how
    // halPS_CheckInternalSetKeyRequest tells these requests from the host's.
    req.internalMarker = HAL_PS_INTERNAL_SETKEY_MARKER;
    std::memcpy(job + 4, &req, sizeof req);
    // The stack copy holds the key too, so it is wiped as soon as the job has its own.
    wipe(&req, sizeof req);
    if (slmJobPostEx(job, 0, HAL_PS_INSTALL_KEY_JOB_LEN) != 0) {
      status = 5;
      break;
    }
  }
  return status;
}

uint32_t halPS_CheckInternalSetKeyRequest(tHalMacContext* pMac, const void* msg, uint32_t len) {
  const auto* m = static_cast<const uint8_t*>(msg);
  if (!m || len < 8 || ld16(m) != 24) {
    HAL_LOG(pMac, 2, "Its not a SET BSS Key!");
    return 0;
  }
  // The length is compared first, so the marker is read only from a request long enough to contain
  // it.
  if (len != HAL_SET_BSSKEY_INTERNAL_LEN || ld32(m + HAL_SET_BSSKEY_LEN) != HAL_PS_INTERNAL_SETKEY_MARKER) return 0;
  if (ld32(m + 9) == 6)
    HAL_LOG(pMac, 3, "Internal IGTK SET BSS Key");
  else
    HAL_LOG(pMac, 3, "Internal GTK SET BSS Key");
  return 1;
}

uint32_t halFW_HandleInternalSetKeyJob(void* params) {
  tHalMacContext* pMac = halGetMacContext();
  // The key handler takes a request of its own (it frees and wipes it).
  void* mem = nullptr;
  if (palAllocateCommandBuff(&mem, HAL_SET_BSSKEY_INTERNAL_LEN) != PAL_STATUS_SUCCESS || !mem) return 28;
  std::memcpy(mem, params, HAL_SET_BSSKEY_INTERNAL_LEN);
  // The job's copy of the key is cleared once the handler's own request holds it, leaving one copy
  // for the handler to wipe.
  wipe(params, HAL_SET_BSSKEY_INTERNAL_LEN);
  return halMsg_SetBssKey(pMac, mem, HAL_SET_BSSKEY_INTERNAL_LEN);
}

// --- Wake indication ---------------------------------------------------------------------------
// The firmware's message: +8 reason, +12 u32 argument, +16 u32 n, +20 u32 the frame's
// length, +24 BSS, n frame bytes from +28.
uint32_t halPS_HandleFwWOWLIndication(tHalMacContext* pMac, void* msg, uint32_t len) {
  const auto* f = static_cast<const uint8_t*>(msg);
  if (!f || len < kFwWakeHdr) {
    HAL_LOG(pMac, 2, "Wake indication of %d bytes refused", len);
    return 5;
  }
  if (wmi_active()) {
    halLog(pMac, 3, "WOW: halPS_HandleFwWOWLIndication");
    return WLANWMI_SendWowWakeupEvent ? WLANWMI_SendWowWakeupEvent(pMac, f, len) : 0;
  }
  // The frame bytes the message really holds, whatever its count says.
  uint32_t n = ld32(f + 16);
  // The header check above guarantees at least 28 bytes, so the subtraction cannot wrap. A count
  // of 200 in a 100-byte message is cut to 72.
  if (n > len - kFwWakeHdr) n = len - kFwWakeHdr;
  const uint32_t total = kWakeIndHdr + n;
  uint8_t* m = halUtil_NewHostMsg(pMac, HAL_WAKE_REASON_IND, total);
  if (!m) return 28;
  const uint8_t reason = f[8];
  const uint32_t arg = ld32(f + 12);
  // Reasons 1 to 7 are passed on as they are; anything else reaches the host as 0.
  st32(m + 8, reason >= 1 && reason <= 7 ? reason : 0);
  // For reason 6 the argument gets the limit used for the last rekey status: above 9 it becomes
  // 255. For other reasons it is passed unchanged.
  st32(m + 12, reason == 6 && arg > 9 ? 255 : arg);
  st32(m + 16, n);
  // This is the frame's length as the firmware gives it, which can exceed the number of bytes
  // carried here.
  st32(m + 20, ld32(f + 20));
  // The frame starts at +24, right after the length word, although the total counts 28 bytes
  // besides the frame: 60 frame bytes make an 88-byte message and end at +83.
  if (n) std::memcpy(m + kWakeIndHdr - 4, f + kFwWakeHdr, n);
  if (halSendUmacMsg(pMac, m, total) != 0) {
    palFreeCommandBuff(m);
    return 5;
  }
  return 0;
}
