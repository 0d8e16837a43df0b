// The offloads' bounded view of a received frame, the one's-complement sum, the
// per-BSS offload records and the dispatcher's offload queries.
#include <cstring>

#include "chip_io.h"
#include "dalsys.h"
#include "hal_bmu.h"
#include "hal_core.h"
#include "hal_internal.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "pwrsave_lock.h"
#include "pwrsave_lphb.h"
#include "pwrsave_offload.h"
#include "slm_common.h"
#include "slm_main.h"

namespace {

PwrSaveOffloadBss g_offload[SLM_NUM_BSS];
PwrSaveRxView g_snapView;

uint32_t ld32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The 128 bytes of BD `idx` after a cache invalidate; null when it is not mapped.
const uint8_t* bd_bytes(uint32_t idx) {
  if (idx == 0 || idx >= 2048) return nullptr;
  const uint32_t a = halBmu_BdIdxToAddr(halGetMacContext(), idx);
  if (!chip_ram_mapped(a, 128)) return nullptr;
  PwrSaveUtility_CacheInvalidateAddr(a, 128);
  return static_cast<const uint8_t*>(chip_to_host(a, 128));
}

}  // namespace

PwrSaveOffloadBss* PwrSave_GetOffloadBss(uint32_t bssIdx) {
  return bssIdx < SLM_NUM_BSS ? &g_offload[bssIdx] : nullptr;
}

bool PwrSave_RxViewLoad(uint32_t bdIdx, PwrSaveRxView* v) {
  const uint8_t* b = bd_bytes(bdIdx);
  if (!b) return false;
  std::memcpy(v->flat, b, 128);
  v->bd = v->flat;
  v->bdIdx = bdIdx;
  const uint32_t w3 = ld32(b + 12);
  v->hdrOff = w3 >> 16 & 0xff;
  v->hdrLen = w3 >> 24;
  v->dataOff = w3 >> 7 & 0x1ff;
  v->pdus = static_cast<uint8_t>(w3 & 0x7f);
  v->mpduLen = ld32(b + 16) >> 16;
  v->staIdx = b[21];
  uint32_t len = 128;
  // Follow at most the BD's PDU count, while the flat copy has room.
  uint32_t remaining = v->pdus;
  for (uint32_t pdu = ld32(b + 8) >> 16 & 0x7ff; pdu && remaining && len + 124 <= sizeof v->flat; --remaining) {
    const uint8_t* p = bd_bytes(pdu);
    if (!p) break;
    std::memcpy(v->flat + len, p, 124);
    len += 124;
    pdu = ld32(p + 124) & 0x7ff;
  }
  v->flatLen = len;
  v->avail = v->hdrOff < len ? len - v->hdrOff : 0;
  if (v->avail > v->mpduLen) v->avail = v->mpduLen;
  // A QoS data frame whose descriptor counts a 24-byte header: the body starts 2 later.
  v->adj = 0;
  uint8_t fc0 = 0;
  if (PwrSave_RxByte(v, 0, &fc0) && (fc0 & 0x0c) == 0x08 && (fc0 & 0x80) && v->hdrLen == 24) v->adj = 2;
  v->hdrLen += v->adj;
  v->dataOff += v->adj;
  return true;
}

bool PwrSave_RxByte(const PwrSaveRxView* v, uint32_t p, uint8_t* out) {
  if (p >= v->avail) return false;
  const uint32_t o = v->hdrOff + p;
  *out = v->flat[(o & ~3u) + 3 - (o & 3)];
  return true;
}

bool PwrSave_RxRead(const PwrSaveRxView* v, uint32_t p, uint8_t* out, uint32_t n) {
  if (p > v->avail || n > v->avail - p) return false;
  for (uint32_t i = 0; i < n; ++i) PwrSave_RxByte(v, p + i, &out[i]);
  return true;
}

uint32_t PwrSave_OnesComplementSum(uint32_t initial, const void* data, uint32_t len) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  uint64_t sum = initial;
  uint32_t i = 0;
  for (; i + 1 < len; i += 2) sum += static_cast<uint32_t>(p[i]) | static_cast<uint32_t>(p[i + 1]) << 8;
  if (i < len) sum += p[i];
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  return static_cast<uint32_t>(sum);
}

tHalBssEntry* PwrSave_RxViewBss(const PwrSaveRxView* v) {
  tHalMacContext* pMac = halGetMacContext();
  if (!hal_table::sta_valid(pMac, v->staIdx)) return nullptr;
  const uint8_t bssIdx = hal_table::g_sta[v->staIdx].bssIdx;
  if (bssIdx >= SLM_NUM_BSS || !hal_table::bss_in_table(pMac, bssIdx)) return nullptr;
  return &hal_table::g_bss[bssIdx];
}

uint32_t PwrSave_GetOffloadFlags(uint8_t bssIdx) {
  const PwrSaveOffloadBss* o = PwrSave_GetOffloadBss(bssIdx);
  if (!o) return 0;
  return (o->nsMode ? 1u : 0u) | (o->arpMode ? 2u : 0u) | (PwrSave_LphbEnabled(bssIdx) ? 4u : 0u) |
         (o->hostSuspend ? 8u : 0u);
}

uint32_t PwrSave_GetSnapProtocol(uint32_t bdIdx) {
  PwrSaveRxView* v = &g_snapView;
  if (!PwrSave_RxViewLoad(bdIdx, v)) return 0;
  uint8_t llc[8];
  if (!PwrSave_RxPayload(v, 0, llc, 8)) return 0;
  static const uint8_t kSnap[6] = {0xaa, 0xaa, 0x03, 0, 0, 0};
  if (std::memcmp(llc, kSnap, 6) != 0) return 0;
  return static_cast<uint32_t>(llc[6]) << 8 | llc[7];
}

namespace {
uint8_t* g_txBuf;
}
uint8_t* PwrSave_OffloadTxBuf(void) { return g_txBuf; }
void PwrSave_OffloadAllocTxBuf(void) {
  if (!g_txBuf && DALSYS_Malloc(2048, reinterpret_cast<void**>(&g_txBuf)) != DAL_SUCCESS) g_txBuf = nullptr;
}
