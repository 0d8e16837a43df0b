// Which received data frames wake a sleeping host: the byte patterns and the magic
// packet, the EAP identity request, the pairwise handshake's message 1 and a group
// rekey the firmware did not complete.
#include <cstring>

#include "cli_log.h"
#include "hal_core.h"
#include "hal_internal.h"
#include "hal_ps.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "pwrsave_offload.h"
#include "pwrsave_rxframes.h"
#include "slm_main.h"

namespace {

constexpr uint32_t kLog = CLI_LOG_MODULE_OFFLOAD;
constexpr uint32_t kUff = 1u << 1, kNwf = 1u << 3, kMpf = 1u << 4, kEap = 1u << 13, k4Way = 1u << 14,
                   kGtk = 1u << 15;
constexpr uint32_t kAnyWake = 0xE018;
constexpr uint32_t kForward = 23, kDrop = 0, kBadBss = 25;
constexpr uint8_t kSnapEapol[8] = {0xaa, 0xaa, 0x03, 0, 0, 0, 0x88, 0x8e};

// The frame in air order (the caller's buffer keeps its stored order untouched).
uint8_t g_air[2048];

bool bss_ok(const tHalBssEntry* bss) {
  return bss->bssIdx < SLM_NUM_BSS && hal_table::bss_valid(halGetMacContext(), bss->bssIdx);
}
// Copies the stored-order frame into air order; the length is bounded by the buffer.
uint32_t to_air(const uint8_t* mpdu, uint32_t len) {
  if (len > sizeof g_air) len = sizeof g_air;
  for (uint32_t i = 0; i < len; ++i) g_air[i] = mpdu[(i & ~3u) + 3 - (i & 3)];
  return len;
}
bool gtk_enabled(const tHalBssEntry* bss) {
  const PwrSaveOffloadBss* o = PwrSave_GetOffloadBss(bss->bssIdx);
  return o && o->gtkCfg[0];
}
uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

}  // namespace

uint32_t NetWakeup_MatchPtrn(uint8_t* mpdu, uint32_t mpduLen, tHalBssEntry* bss, uint32_t) {
  if (!bss) {
    cliLogPrintf(kLog, 1, "Unknown Bss Ctxt");
    return kBadBss;
  }
  if (!bss_ok(bss)) {
    cliLogPrintf(kLog, 1, "Invalid Bss Indx");
    return kBadBss;
  }
  const PwrSaveOffloadBss* o = PwrSave_GetOffloadBss(bss->bssIdx);
  const uint32_t flags = bss->psParams.uPsFeatures;
  const uint32_t len = to_air(mpdu, mpduLen);
  // A group address: bit 0 of the first address's first byte.
  const bool group = len > 4 && (g_air[4] & 1);
  const uint32_t last = (flags & kMpf) ? PWRSAVE_WOWL_MAGIC : PWRSAVE_WOWL_MAGIC - 1;
  const uint32_t first = ((flags & kNwf) && (group || (flags & kUff))) ? 0 : PWRSAVE_WOWL_MAGIC;
  // A QoS data frame is matched as the plain data frame: frame control Data, and the
  // positions from 24 on read 2 bytes further.
  const bool qos = len > 0 && (g_air[0] & 0xfc) == 0x88;
  const uint8_t fc0 = len > 0 ? g_air[0] : 0;
  if (qos) g_air[0] = 0x08;
  for (uint32_t i = first; i <= last; ++i) {
    const uint8_t* e = o->wowlPatterns[i];
    const uint32_t n = e[2];
    if (!(o->wowlActiveMask >> (8 + i) & 1) || n == 0) continue;
    const uint32_t start = e[1];
    const uint8_t* pos = e + 4;
    const uint8_t* val = e + 260;
    const uint32_t span = pos[n - 1] + 1u;
    // Never past the frame: the search stops where the frame ends.
    uint32_t depth = i == PWRSAVE_WOWL_MAGIC ? 1972 : 256;
    const uint32_t frameEnd = qos && len >= 2 ? len - 2 : len;
    if (depth > frameEnd) depth = frameEnd;
    if (depth < span || depth - span < start) continue;
    for (uint32_t s = start; s <= depth - span; ++s) {
      bool match = true;
      for (uint32_t k = 0; k < n && match; ++k) {
        uint32_t at = s + pos[k];
        if (qos && at >= 24) at += 2;
        match = at < len && g_air[at] == val[k];
      }
      if (!match) continue;
      cliLogPrintf(kLog, 2, "Pattern Match Success: j=%d, id=%d, ucPtrnLen=%d, maxSearchDepth=%d, ucNumBytes=%d",
                   static_cast<int>(s), static_cast<int>(i), static_cast<int>(span), static_cast<int>(depth),
                   static_cast<int>(n));
      g_air[0] = fc0;
      PwrSave_WOWLIndication(i == PWRSAVE_WOWL_MAGIC ? 1 : 2, i, g_air, len, bss);
      return kForward;
    }
  }
  return kDrop;
}

namespace {

// The wake reason of an EAPOL frame (0: none); `status` and `arg` as the rekey left them.
uint32_t classify(const uint8_t* llc, uint32_t llcLen, const uint8_t* a2, const uint8_t* a3, tHalBssEntry* bss,
                  uint32_t flags, uint32_t* status, uint32_t* arg) {
  if (llcLen < 12 || std::memcmp(llc, kSnapEapol, 8) != 0) return 0;
  const uint8_t* eapol = llc + 8;
  if (eapol[0] == 0) return 0;
  const uint32_t bodyLen = be16(eapol + 2);
  if (eapol[1] == 3) {
    const uint8_t* desc = eapol + 4;
    const uint32_t descLen = llcLen - 12;
    if ((flags & k4Way) && descLen >= 3 && (desc[0] == 2 || desc[0] == 254)) {
      const uint16_t info = be16(desc + 1);
      // Pairwise, Key Ack; no Install, Key MIC or Secure.
      if ((info & 0x3c8) == 0x088) return 4;
    }
    if (!gtk_enabled(bss) && !(flags & kGtk)) return 0;
    *status = PwrSave_HandleGroupKeyM1(a2, a3, eapol, desc, descLen, bss);
    if (*status == 0 || *status == 10 || *status == 11 || !(flags & kGtk)) return 0;
    *arg = *status;
    return 6;
  }
  if (eapol[1] == 0 && (flags & kEap)) {
    const uint8_t* body = eapol + 4;
    if (llcLen - 12 >= bodyLen && bodyLen >= 5 && body[0] == 1 && body[4] == 1) return 3;
  }
  return 0;
}

}  // namespace

uint32_t PwrSave_HandledAsWakeEapol(uint8_t* mpdu, uint32_t mpduLen, const uint8_t* llc, uint32_t llcLen,
                                    tHalBssEntry* bss) {
  if (!bss || !bss_ok(bss)) return kBadBss;
  const uint32_t flags = bss->psParams.uPsFeatures;
  if (!(flags & 0xE000) && !gtk_enabled(bss)) return kDrop;
  const uint32_t len = to_air(mpdu, mpduLen);
  if (len < 24) return kDrop;
  // The LLC header lies inside the same frame; anything outside it is refused.
  if (llc < mpdu || static_cast<uint32_t>(llc - mpdu) > len) return kDrop;
  const uint32_t llcAt = static_cast<uint32_t>(llc - mpdu);
  if (llcLen > len - llcAt) llcLen = len - llcAt;
  uint8_t a2[6], a3[6];
  std::memcpy(a2, g_air + 10, 6);
  std::memcpy(a3, g_air + 16, 6);
  uint32_t status = 11, arg = 0;
  const uint32_t reason = classify(g_air + llcAt, llcLen, a2, a3, bss, flags, &status, &arg);
  if ((flags & kAnyWake) && reason) {
    PwrSave_WOWLIndication(static_cast<uint8_t>(reason), arg, g_air, len, bss);
    return kForward;
  }
  if (!(flags & kAnyWake) && status != 0) return kForward;
  return kDrop;
}

uint32_t PwrSave_IsEapolFrame(uint32_t bdIdx, uint32_t) {
  static PwrSaveRxView v;
  if (!PwrSave_RxViewLoad(bdIdx, &v)) return 0;
  uint8_t llc[8];
  return PwrSave_RxPayload(&v, 0, llc, 8) && std::memcmp(llc, kSnapEapol, 8) == 0 ? 1 : 0;
}
