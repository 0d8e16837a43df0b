// IP route offload: the host's forwarding table, its sorted search and the
// forwarding of received IPv4 frames between the clients of the BSS.
#include "pwrsave_route.h"

#include <cstring>
#include <initializer_list>

#include "cli_log.h"
#include "hal_bmu.h"
#include "hal_core.h"
#include "hal_internal.h"
#include "hal_ps.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "pwrsave_dma.h"
#include "pwrsave_offload.h"
#include "slm_common.h"
#include "slm_rx_route.h"
#include "slm_tx.h"

RouteOffloadBst gRouteBst;

namespace {

constexpr uint32_t kLog = CLI_LOG_MODULE_OFFLOAD;
constexpr uint32_t kTxWq = 6;
constexpr uint32_t kRouteReason = 0x20;
constexpr uint32_t kMaxSta = 41;

PwrSaveRxView g_view;

using hal_bytes::ld32;
using hal_bytes::st32;
constexpr auto set_bits = PwrSave_SetBdBits;
constexpr auto stored = PwrSave_StoredByte;
uint32_t key_of(const uint8_t ip[4]) {
  return static_cast<uint32_t>(ip[0]) | static_cast<uint32_t>(ip[1]) << 8 | static_cast<uint32_t>(ip[2]) << 16 |
         static_cast<uint32_t>(ip[3]) << 24;
}

bool sta_valid(uint32_t staIdx) { return staIdx < kMaxSta && hal_table::sta_valid(halGetMacContext(), staIdx); }
bool sta_qos(const tHalStaEntry& sta) { return (sta.flags & 0x11) == 0x11; }

}  // namespace

// --- The sorted table ------------------------------------------------------------------------
void RouteOffloadBst_ClearTable(void) { std::memset(&gRouteBst, 0, sizeof gRouteBst); }

uint32_t slmRouteIsOffloadInactive(void) { return gRouteBst.active ? 0 : 1; }

uint32_t RouteOffloadBst_RetBst(const uint8_t ip[4], uint8_t* macOut, uint8_t* staIdxOut, uint8_t* tblIdxOut) {
  if (!gRouteBst.active) return 0;
  const uint32_t key = key_of(ip);
  int lo = gRouteBst.firstIdx, hi = gRouteBst.lastIdx;
  bool found = false;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    const RouteOffloadEntry& e = gRouteBst.entries[mid];
    cliLogPrintf(kLog, 4, "RetBst: Min:%x Max:%x Cnt%x Cur:%08x tbl:%08x", lo, hi, mid, key, e.key);
    int position;
    if (e.key == key) {
      position = mid;
      found = true;
    } else if (e.key > key) {
      hi = mid - 1;
      position = mid;
    } else {
      lo = mid + 1;
      position = mid + 1;
    }
    if (tblIdxOut) *tblIdxOut = static_cast<uint8_t>(position);
    if (found) {
      if (staIdxOut) *staIdxOut = e.staIdx;
      if (macOut) std::memcpy(macOut, e.mac, 6);
      break;
    }
  }
  cliLogPrintf(kLog, 4, "RetBst: swStaIdx %x tblIdx %x Match %x", staIdxOut ? *staIdxOut : 255,
               tblIdxOut ? *tblIdxOut : 255, found ? 1 : 0);
  return found ? 1 : 0;
}

bool RouteOffloadBst_AddRouteEntry(const uint8_t ip[4], const uint8_t mac[6], uint8_t staIdx) {
  uint8_t at = 0;
  if (!gRouteBst.active) {
    RouteOffloadBst_ClearTable();
    gRouteBst.active = 1;
  } else if (RouteOffloadBst_RetBst(ip, nullptr, nullptr, &at)) {
    // The same address again: the newer station wins.
  } else {
    // A new address: the table keeps at most its 50 entries.
    if (gRouteBst.lastIdx + 1 >= static_cast<int>(ROUTE_OFFLOAD_MAX_ENTRIES)) return false;
    for (int i = gRouteBst.lastIdx; i >= at; --i) gRouteBst.entries[i + 1] = gRouteBst.entries[i];
    ++gRouteBst.lastIdx;
  }
  RouteOffloadEntry& e = gRouteBst.entries[at];
  e.key = key_of(ip);
  std::memcpy(e.mac, mac, 6);
  e.staIdx = staIdx;
  cliLogPrintf(kLog, 3,
               "RouteOffloadBst_AddRouteEntry: IP Addr %0x:%0x:%0x:%0x MAC Addr:%0x:%0x:%0x:%0x:%0x:%0x StaIdx %x "
               "BstIdx %x\r\n",
               ip[0], ip[1], ip[2], ip[3], mac[0], mac[1], mac[2], mac[3], mac[4], mac[5], staIdx, at);
  return true;
}

void RouteOffloadBst_DelRouteEntry(const uint8_t ip[4]) {
  uint8_t at = 0;
  if (!RouteOffloadBst_RetBst(ip, nullptr, nullptr, &at)) return;
  for (int i = at; i < gRouteBst.lastIdx; ++i) gRouteBst.entries[i] = gRouteBst.entries[i + 1];
  if (gRouteBst.lastIdx != 0)
    --gRouteBst.lastIdx;
  else
    gRouteBst.active = 0;
  cliLogPrintf(kLog, 3, "RouteOffloadBst_DelRouteEntry: IP Addr %0x:%0x:%0x:%0x\r\n", ip[0], ip[1], ip[2], ip[3]);
}

// --- The host's table ---------------------------------------------------------------------------
void UpdateRouteTable(tHalMacContext* pMac, const void* msg, uint32_t length) {
  const uint8_t* m = static_cast<const uint8_t*>(msg);
  if (!m || length < 9) {
    cliLogPrintf(kLog, 1,
                 "UpdateRouteTable: Message length check failed: %0x, Ignore this update route table indication",
                 length);
    return;
  }
  const uint32_t n = m[8];
  cliLogPrintf(kLog, 2, "UpdateRouteTable: Received update IP route table indication with number of entries: %0x ",
               n);
  if (length != (n ? 9 + 10 * n : 19)) {
    cliLogPrintf(kLog, 1,
                 "UpdateRouteTable: Message length check failed: %0x, Ignore this update route table indication",
                 length);
    return;
  }
  const uint8_t bssIdx = halTable_GetFirstValidBssIdx(pMac);
  if (bssIdx >= SLM_NUM_BSS) {
    cliLogPrintf(kLog, 1, "UpdateRouteTable: INVALID BSSIDX %d\r\n", bssIdx);
    return;
  }
  RouteOffloadBst_ClearTable();
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* ip = m + 9 + 10 * i;
    const uint8_t* mac = ip + 4;
    uint8_t staIdx = 255;
    if (halTable_FindStaidByAddr(pMac, mac, &staIdx) != 0) {
      cliLogPrintf(kLog, 1,
                   "UpdateRouteTable: Couldn't find MAC %0x:%0x:%0x:%0x:%0x:%0x in STA Table, Ignore this route",
                   mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
      continue;
    }
    if (!RouteOffloadBst_AddRouteEntry(ip, mac, staIdx))
      cliLogPrintf(kLog, 1, "UpdateRouteTable: table full, route to %d.%d.%d.%d not kept", ip[0], ip[1], ip[2],
                   ip[3]);
  }
  if (n == 0) {
    Common_UpdateDpuRxRoutingBitmap(bssIdx, kRouteReason, 0);
  } else if (gHalFwConfig.appsAwake == 0) {
    cliLogPrintf(kLog, 2, "Apps is already in suspend mode, place FW in data path for bss:%0x", bssIdx);
    Common_UpdateDpuRxRoutingBitmap(bssIdx, kRouteReason, 1);
  }
}

// --- Received frames ---------------------------------------------------------------------------
namespace {

// The destination address of the frame in `v`, and the MPDU position of its IPv4 header.
bool destination(const PwrSaveRxView* v, uint8_t ip[4], uint32_t* ipPos) {
  uint8_t llc[10];
  if (v->dataOff < v->hdrOff || !PwrSave_RxRead(v, v->dataOff - v->hdrOff, llc, 10)) {
    cliLogPrintf(kLog, 2, "Corrupted IP packet !!\r\n");
    return false;
  }
  const uint32_t proto = static_cast<uint32_t>(llc[6]) << 8 | llc[7];
  if (proto != 0x0800) {
    cliLogPrintf(kLog, 3, "protocol=0x%x, Version_HdrLength=0x%x Not IP Packet", proto, llc[8]);
    return false;
  }
  *ipPos = v->dataOff - v->hdrOff + 8;
  cliLogPrintf(kLog, 4, "GetDestnIpAddr :protocol:%0x destnIpOffset:%0x DO:%0x HO:%0x HL:%0x correction:%0x", proto,
               *ipPos + 16, v->dataOff, v->hdrOff, v->hdrLen, v->adj);
  if (!PwrSave_RxRead(v, *ipPos + 16, ip, 4)) {
    cliLogPrintf(kLog, 2, "Corrupted IP packet !!\r\n");
    return false;
  }
  cliLogPrintf(kLog, 4, "GetDestnIpAddr :destnIPAddr: %0x.%0x.%0x.%0x", ip[0], ip[1], ip[2], ip[3]);
  return true;
}

// The IPv4 header checksum (RFC 791) over `ihl` × 4 bytes whose checksum field is 0.
uint16_t ipv4_checksum(const uint8_t* hdr, uint32_t len) {
  uint32_t sum = 0;
  for (uint32_t i = 0; i + 1 < len; i += 2) sum += static_cast<uint32_t>(hdr[i]) << 8 | hdr[i + 1];
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

}  // namespace

uint32_t GetDestnIpAddr(uint16_t bdIdx, uint8_t ipOut[4], uint16_t* ipHdrOffsetOut) {
  PwrSaveRxView* v = &g_view;
  if (!PwrSave_RxViewLoad(bdIdx, v)) return 0;
  uint32_t pos = 0;
  if (!destination(v, ipOut, &pos)) return 0;
  if (ipHdrOffsetOut) *ipHdrOffsetOut = static_cast<uint16_t>(v->hdrOff + pos);
  return 1;
}

uint32_t RouteOffloadRx_HandleRxFrame(uint16_t bdIdx) {
  cliLogPrintf(kLog, 4, "HandleRxFrame :RoutingTableEmpty:%d appsAwake:%d uBdIdx:%d", slmRouteIsOffloadInactive(),
               gHalFwConfig.appsAwake, bdIdx);
  if (!gRouteBst.active || gHalFwConfig.appsAwake) return 0;
  PwrSaveRxView* v = &g_view;
  if (!PwrSave_RxViewLoad(bdIdx, v)) {
    cliLogPrintf(kLog, 1, "Spurious packet received call!!\r\n");
    return 0;
  }
  uint8_t fc0 = 0;
  PwrSave_RxByte(v, 0, &fc0);
  const uint32_t type = fc0 >> 2 & 3, subtype = fc0 >> 4;
  const bool group = v->bd[0] & 0x80;
  if (type != 2 || subtype == 4 || subtype == 12 || group) {
    cliLogPrintf(kLog, 3, "HandleRxFrame: uType:%0x uSubType:%0x pRxBd->ub:%0x, Fwd to host", type, subtype,
                 group ? 1 : 0);
    return 0;
  }
  uint8_t ip[4];
  uint32_t ipPos = 0;
  if (!destination(v, ip, &ipPos)) {
    cliLogPrintf(kLog, 3, "HandleRxFrame: Could not locate destn IP");
    return 0;
  }
  uint8_t mac[6], staIdx = 0;
  if (!RouteOffloadBst_RetBst(ip, mac, &staIdx, nullptr)) {
    cliLogPrintf(kLog, 3, "HandleRxFrame: No entry in routing table for destn IP:%0x.%0x.%0x.%0x, Fwd to host", ip[0],
                 ip[1], ip[2], ip[3]);
    return 0;
  }
  tHalMacContext* pMac = halGetMacContext();
  if (!sta_valid(staIdx)) {
    cliLogPrintf(kLog, 2, "HandleRxFrame: sta:%d not valid, Fwd to host", staIdx);
    RouteOffloadBst_DelRouteEntry(ip);
    return 0;
  }
  uint8_t nowIdx = 255;
  if (halTable_FindStaidByAddr(pMac, mac, &nowIdx) != 0 || nowIdx != staIdx) {
    cliLogPrintf(kLog, 2,
                 "HandleRxFrame: staIdx:%d from Routing table and staIdx:%0x from station table doesn't match or MAC "
                 "doen't exists, Fwd to host",
                 staIdx, nowIdx);
    RouteOffloadBst_DelRouteEntry(ip);
    return 0;
  }
  // The IPv4 header must lie wholly in the frame, and the TTL must survive the hop
  // (TTL 1 would leave as 0, TTL 0 as 255): else the host routes it.
  uint8_t hdr[60];
  uint8_t vihl = 0;
  if (!PwrSave_RxByte(v, ipPos, &vihl)) return 0;
  const uint32_t ihlBytes = (vihl & 0xf) * 4u;
  if (ihlBytes < 20 || !PwrSave_RxRead(v, ipPos, hdr, ihlBytes)) {
    cliLogPrintf(kLog, 2, "HandleRxFrame: IPv4 header not in the frame, Fwd to host");
    return 0;
  }
  if (hdr[8] <= 1) {
    cliLogPrintf(kLog, 2, "HandleRxFrame: TTL %d, Fwd to host", hdr[8]);
    return 0;
  }
  // The TTL and the checksum must be in the BD itself, where they are rewritten.
  if (v->hdrOff + ipPos + 12 > 128 || v->dataOff > 128) return 0;
  const tHalStaEntry& dst = hal_table::g_sta[staIdx];
  const uint8_t srcSta = v->staIdx;
  const uint8_t dstBss = dst.bssIdx < SLM_NUM_BSS ? dst.bssIdx : 0;
  const tHalBssEntry& bss = hal_table::g_bss[dstBss];

  halBmu_CmdReadWqPop(SLM_FW_RX_WQ, "RouteOffloadRx_HandleRxFrame", __LINE__);
  uint8_t* b = v->flat;  // the BD's 128 bytes as received
  const uint32_t w2 = ld32(b + 8), w3 = ld32(b + 12), w4 = ld32(b + 16);
  const uint32_t tid = w4 >> 8 & 0xf;
  hdr[8] = static_cast<uint8_t>(hdr[8] - 1);
  hdr[10] = hdr[11] = 0;
  const uint16_t sum = ipv4_checksum(hdr, ihlBytes);
  hdr[10] = static_cast<uint8_t>(sum >> 8);
  hdr[11] = static_cast<uint8_t>(sum);
  for (uint32_t i : {8u, 10u, 11u}) stored(b, v->hdrOff + ipPos + i) = hdr[i];

  const bool qos = sta_qos(dst);
  const uint32_t hdrLen = qos ? 26 : 24;
  const uint32_t dataOff = v->dataOff;
  const uint32_t newHdrOff = (dataOff - hdrLen) & ~3u;
  uint8_t d[44] = {};
  d[3] = 0x19;
  set_bits(d, 0, 21, 3, dst.signature & 7);
  d[0x17] = dst.dpuIdx;
  st32(d + 8, w2);
  set_bits(d, 3, 0, 7, w3 & 0x7f);
  set_bits(d, 3, 7, 9, dataOff);
  set_bits(d, 3, 24, 8, hdrLen);
  set_bits(d, 3, 16, 8, newHdrOff);
  set_bits(d, 4, 8, 4, tid);
  set_bits(d, 4, 12, 2, qos ? 2 : 1);
  set_bits(d, 4, 16, 16, v->mpduLen - v->hdrLen + hdrLen);
  set_bits(d, 5, 7, 5, qos ? (tid <= 7 ? tid : 0) : 8);
  d[0x16] = staIdx;
  // Descriptor and old header go; the LLC/SNAP bytes that share the data offset's
  // word stay.
  std::memset(b, 0, v->hdrOff & ~3u);
  for (uint32_t i = v->hdrOff & ~3u; i < dataOff; ++i) stored(b, i) = 0;
  std::memcpy(b, d, sizeof d);
  // The new 802.11 header, in the BD's word order.
  uint8_t h[26] = {};
  h[0] = qos ? 0x88 : 0x08;
  h[1] = bss.halBssPersona == 2 ? 0 : 0x02;
  if (dst.encType != 0) {
    h[1] |= 0x40;
    cliLogPrintf(kLog, 4, "NW security enabled");
  }
  std::memcpy(h + 4, dst.mac, 6);
  std::memcpy(h + 10, hal_table::g_sta[bss.selfStaIdx < kMaxSta ? bss.selfStaIdx : 0].mac, 6);
  std::memcpy(h + 16, hal_table::g_sta[srcSta < kMaxSta ? srcSta : 0].mac, 6);
  if (qos) h[24] = static_cast<uint8_t>(tid);
  for (uint32_t i = 0; i < hdrLen; ++i) stored(b, newHdrOff + i) = h[i];
  cliLogPrintf(kLog, 4, "HandleRxFrame : DO:%0x HO:%0x HL:%0x DL:%0x", dataOff, newHdrOff, hdrLen,
               v->mpduLen - v->hdrLen + hdrLen);
  slmCommonWriteBd(bdIdx, b);
  slmCommonPushBd(bdIdx, kTxWq, "RouteOffloadRx_HandleRxFrame", __LINE__);
  cliLogPrintf(kLog, 4, "HandleRxFrame :BD Routed");
  return 1;
}
