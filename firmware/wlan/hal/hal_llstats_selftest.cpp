// The link-layer statistics' built-in exercise: each case builds synthetic set,
// get or clear requests for the first interface and feeds them to the handlers, or
// prints the tables. Started by the HAL's dump command.
#include <cstring>

#include "hal_context.h"
#include "hal_internal.h"
#include "hal_llstats.h"
#include "hal_table.h"
#include "wlan_pal.h"

using hal_bytes::st16;
using hal_bytes::st32;

namespace {

enum Kind : uint8_t { kSet, kGet, kClear, kPrint };
struct Case {
  Kind kind;
  uint8_t iface;   // 0: the first interface's self station, else this id
  uint32_t len;    // 0: the request's own length
  uint32_t mask;   // get parameters or clear mask; print: what
  uint8_t stop;
};

constexpr uint8_t kOwn = 0;
constexpr uint8_t kUnset = 40;
constexpr uint8_t kBadId = 41;
enum Print : uint32_t { kStates, kPeerCounts, kPeerAc, kRates, kFillPeer, kChannels };

constexpr Case kCases[34] = {
    {kSet, kOwn, 0, 0, 0},          {kGet, kOwn, 0, 1, 0},          {kGet, kOwn, 0, 2, 0},
    {kGet, kOwn, 0, 4, 0},          {kGet, kOwn, 0, 7, 0},          {kGet, kOwn, 0, 0x13, 0},
    {kGet, kOwn, 0, 0, 0},          {kGet, kOwn, 0, 8, 0},          {kClear, kOwn, 0, 0x01, 0},
    {kClear, kOwn, 0, 0x02, 0},     {kClear, kOwn, 0, 0x04, 0},     {kClear, kOwn, 0, 0x08, 0},
    {kClear, kOwn, 0, 0x10, 0},     {kClear, kOwn, 0, 0x20, 0},     {kClear, kOwn, 0, 0x40, 0},
    {kClear, kOwn, 0, 0x80, 0},     {kClear, kOwn, 0, 0xFF, 0},     {kClear, kOwn, 0, 0, 1},
    {kGet, kOwn, 0, 1, 0},          {kSet, kBadId, 0, 0, 0},        {kSet, kOwn, 20, 0, 0},
    {kGet, kOwn, 16, 1, 0},         {kClear, kOwn, 17, 1, 0},       {kGet, kUnset, 0, 1, 0},
    {kClear, kUnset, 0, 1, 0},      {kSet, kOwn, 0, 0, 0},          {kClear, kOwn, 0, 0, 0},
    {kClear, kOwn, 0, 0, 1},        {kPrint, 0, 0, kStates, 0},     {kPrint, 0, 0, kPeerCounts, 0},
    {kPrint, 0, 0, kPeerAc, 0},     {kPrint, 0, 0, kRates, 0},      {kPrint, 0, 0, kFillPeer, 0},
    {kPrint, 0, 0, kChannels, 0},
};

void feed(tHalMacContext* pMac, const Case& c, uint8_t iface, uint32_t requestId) {
  static const uint32_t kLen[3] = {HAL_LL_SET_LEN, HAL_LL_GET_LEN, HAL_LL_CLEAR_LEN};
  static const uint16_t kType[3] = {262, 264, 266};
  const uint32_t len = c.len ? c.len : kLen[c.kind];
  void* mem = nullptr;
  if (palAllocateCommandBuff(&mem, HAL_LL_SET_LEN) != PAL_STATUS_SUCCESS || !mem) {
    HAL_LOG(pMac, 2, "Memory Allocation Failed!");
    return;
  }
  auto* m = static_cast<uint8_t*>(mem);
  std::memset(m, 0, HAL_LL_SET_LEN);
  st16(m, kType[c.kind]);
  st32(m + 4, len);
  st32(m + 8, requestId);
  m[12] = iface;
  if (c.kind != kSet) st32(m + 13, c.mask);
  if (c.kind == kClear) m[17] = c.stop;
  switch (c.kind) {
    case kSet: halMsg_LlSetStatReq(pMac, m, len); break;
    case kGet: halMsg_LlGetStatReq(pMac, m, len); break;
    default: halMsg_LlClearStatReq(pMac, m, len); break;
  }
}

void print(tHalMacContext* pMac, uint32_t what, uint8_t iface) {
  const uint8_t bss = halLlStats_StaBssIdx(iface);
  switch (what) {
    case kStates:
      for (uint32_t i = 0; i < HAL_LL_NUM_IFACE_IDS; ++i)
        if (gHalLlMeas[i].valid)
          HAL_LOG(pMac, 3, "iface %d state %d associated %d", i, gHalLlMeas[i].state, gHalLlMeas[i].associated);
      break;
    case kPeerCounts:
      for (uint8_t b = 0; b < 2; ++b) HAL_LOG(pMac, 3, "bss %d peers %d", b, halLlStats_GetNumPeers(b));
      break;
    case kPeerAc:
      if (bss >= 2) break;
      for (const tHalLlPeer& p : gHalLlIface[bss].peer) {
        if (!p.inUse) continue;
        for (const tHalLlAcStats& a : p.ac)
          HAL_LOG(pMac, 3, "peer %d ac %d tx_mpdu %u tx_mcast %u mpdu_lost %u retries %u", p.peerId, a.ac, a.txMpdu,
                  a.txMcast, a.mpduLost, a.retries);
      }
      break;
    case kRates:
      if (bss >= 2) break;
      for (const tHalLlPeer& p : gHalLlIface[bss].peer) {
        if (!p.inUse) continue;
        for (const tHalLlRateEntry& e : p.rate)
          if (e.occupied)
            HAL_LOG(pMac, 3, "peer %d rate %d tx_mpdu %u mpdu_lost %u", p.peerId, e.rateId, e.record.txMpdu,
                    e.record.mpduLost);
      }
      break;
    case kFillPeer: {
      if (bss >= 2) break;
      const uint32_t slot = halLlStats_GetPeerSlot(bss, iface);
      uint8_t present = 0;
      for (uint16_t rate = 0; rate < 4 && slot < HAL_LL_NUM_PEERS; ++rate) {
        const uint32_t e = halLlStats_GetRateSlot(rate, slot, bss, &present);
        if (e < HAL_LL_NUM_RATES && !present) ++gHalLlIface[bss].peer[slot].numRates;
      }
      break;
    }
    default:
      for (const tHalLlChannelSlot& s : gHalLlRadio.slot)
        if (s.inUse) HAL_LOG(pMac, 3, "channel %d on time %u cca %u", s.channel, s.onTimeMs, s.ccaBusy);
      break;
  }
}

}  // namespace

uint32_t linklayerfeature_DoUnitTest(uint32_t testCase, tHalMacContext* pMac) {
  if (testCase < 1 || testCase > 34) {
    HAL_LOG(pMac, 2, "invalid case %d", testCase);
    return 5;
  }
  HAL_LOG(pMac, 3, "EXECUTING CASE %d", testCase);
  const Case& c = kCases[testCase - 1];
  uint8_t own = halGetSelfStaIdFromIface(pMac, 1);
  if (own >= HAL_LL_NUM_IFACE_IDS) own = 0;
  const uint8_t iface = c.iface == kOwn ? own : c.iface;
  if (c.kind == kPrint)
    print(pMac, c.mask, own);
  else
    feed(pMac, c, iface, 0x1000 + testCase);
  return 0;
}
