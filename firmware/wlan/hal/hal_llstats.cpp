// The link-layer statistics tables, their operations, and the host's set, get and
// clear requests with the notify messages that carry the groups.
#include "hal_llstats.h"

#include <cstring>

#include "hal_clock.h"
#include "hal_context.h"
#include "hal_internal.h"
#include "hal_msg.h"
#include "hal_table.h"
#include "hal_util.h"
#include "slm_links.h"
#include "hal_table_entries.h"
#include "wlan_pal.h"
#include "wlan_util_io.h"

using hal_bytes::ld32;
using hal_bytes::st16;
using hal_bytes::st32;

tHalLlRadioStats gHalLlRadio;
tHalLlIface gHalLlIface[2];
tHalLlMeasurement gHalLlMeas[HAL_LL_NUM_IFACE_IDS];
uint8_t gHalScanTimeRecord[56];

namespace {

constexpr const char* kLogSource = "halLlStats";
constexpr uint32_t kCcaBusyCounter = 0xfb0814cc;
constexpr uint32_t kGroupRadio = 1, kGroupIface = 2, kGroupPeers = 4;

uint64_t now() { return halSysTimerGetTicks(); }
bool powered() { return gHalLlRadio.poweredUp && !gHalLlRadio.poweredDown; }

// The scan time record of flag bit `bit` (bit 2 at 2408, 0 at 2424, 1 at 2440, 3 at 2472).
uint8_t* scan_time_record(uint32_t bit) {
  static const uint32_t kIndex[4] = {3, 4, 2, 6};
  return gHalLlRadio.scanTime[kIndex[bit & 3]];
}
uint32_t lowest_scan_bit() {
  for (uint32_t b = 0; b < 4; ++b)
    if (gHalLlRadio.scanFlags & (1u << b)) return b;
  return 4;
}
uint64_t ld64(const uint8_t* p) {
  uint64_t v = 0;
  std::memcpy(&v, p, 8);
  return v;
}
void st64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }

bool any_bss_valid(tHalMacContext* pMac) {
  for (uint8_t b = 0; b < HAL_NUM_BSSID; ++b)
    if (halTable_IsBssValid(pMac, b) == 0) return true;
  return false;
}

// The running scan's start becomes now (the host scan's own start too).
void restart_running_scan(uint64_t t) {
  const uint32_t bit = lowest_scan_bit();
  if (bit >= 4) return;
  st64(scan_time_record(bit), t);
  if (bit == 3) gHalLlRadio.hostScanStart = t;
}

void clear_slots(bool keepCurrent) {
  tHalLlRadioStats& r = gHalLlRadio;
  for (uint32_t i = 0; i < HAL_LL_NUM_SLOTS; ++i) {
    tHalLlChannelSlot& s = r.slot[i];
    const bool current = keepCurrent && r.curChannel >= 0 && i == r.curSlot;
    if (!current) {
      s.inUse = 0;
      s.periodStart = 0;
    }
    s.onTimeMs = 0;
    s.periodEnd = 0;
    s.ccaBusy = 0;
  }
  r.numChannels = 0;
}

// While the chip runs with a BSS or a scan, the current channel counts again from now.
void restart_current_slot(tHalMacContext* pMac, uint64_t t) {
  tHalLlRadioStats& r = gHalLlRadio;
  if (!powered() || !(any_bss_valid(pMac) || r.scanFlags) || r.curSlot >= HAL_LL_NUM_SLOTS) return;
  r.numChannels = 1;
  r.slot[r.curSlot].periodStart = t;
  HAL_LOG(pMac, 4, "taking time stamp %u ", static_cast<uint32_t>(t));
}

void clear_radio_stats(tHalMacContext* pMac, uint64_t t) {
  tHalLlRadioStats& r = gHalLlRadio;
  r.startingCcaBusy = r.endCcaBusy = 0;
  r.hostScanStart = r.hostScanEnd = 0;
  r.hostScanOnTimeMs = 0;
  r.lastPowerUp = r.lastPowerDown = 0;
  r.poweredOnMs = 0;
  std::memset(r.scanOnMs, 0, sizeof r.scanOnMs);
  std::memset(r.scanTime, 0, sizeof r.scanTime);
  clear_slots(true);
  if (!powered()) return;
  restart_current_slot(pMac, t);
  restart_running_scan(t);
  r.lastPowerUp = t;
  r.startingCcaBusy = WLAN_Util_RegRead(kCcaBusyCounter);
  HAL_LOG(pMac, 4, "clearRadioStats StartingCCABusyTimeVal %u", r.startingCcaBusy);
}

// The radio group at a set request with no associated interface.
void clear_radio_stats_set_req(tHalMacContext* pMac) {
  tHalLlRadioStats& r = gHalLlRadio;
  const uint64_t t = now();
  r.startingCcaBusy = r.endCcaBusy = 0;
  r.hostScanStart = r.hostScanEnd = 0;
  r.hostScanOnTimeMs = 0;
  r.lastPowerUp = r.lastPowerDown = 0;
  r.poweredOnMs = 0;
  std::memset(r.scanOnMs, 0, sizeof r.scanOnMs);
  std::memset(r.scanTime, 0, sizeof r.scanTime);
  const bool scanning = r.scanFlags != 0;
  clear_slots(scanning);
  for (tHalLlChannelSlot& s : r.slot) s.periodStart = 0;
  if (scanning) {
    r.numChannels = 1;
    HAL_LOG(pMac, 4, "SOME SCAN is going ON ");
    if (r.scanFlags & HAL_LL_SCAN_PNO) HAL_LOG(pMac, 4, "PNO is going ON ");
    restart_running_scan(t);
  }
  if (r.curSlot < HAL_LL_NUM_SLOTS) r.slot[r.curSlot].periodStart = t;
  if (powered()) {
    r.lastPowerUp = t;
    r.startingCcaBusy = WLAN_Util_RegRead(kCcaBusyCounter);
  }
}

void clear_ac(tHalLlAcStats* ac, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t category = ac[i].ac;
    std::memset(&ac[i], 0, sizeof ac[i]);
    ac[i].ac = category;
  }
}

uint32_t send(tHalMacContext* pMac, uint8_t* m, uint32_t len, const char* what) {
  const uint32_t r = halSendUmacMsg(pMac, m, len);
  if (r != 0) {
    HAL_LOG(pMac, 2, "%s send Failed", what);
    palFreeCommandBuff(m);
  }
  return r;
}

uint8_t* notify_msg(tHalMacContext* pMac, uint32_t len, uint32_t group, uint8_t iface, uint32_t requestId,
                    uint32_t more) {
  uint8_t* m = halUtil_NewHostMsg(pMac, 268, len);
  if (!m) return nullptr;
  st32(m + 8, group);
  m[12] = iface;
  st32(m + 13, requestId);
  st32(m + 17, more);
  return m;
}

uint32_t elapsed_ms(uint64_t start) { return halMsg_TsfDiffToMs(start, now()); }

uint32_t notify_radio(tHalMacContext* pMac, uint8_t iface, uint32_t requestId) {
  const tHalLlRadioStats& r = gHalLlRadio;
  if (r.numChannels == 0) return sendDummyMsg(pMac, iface, kGroupRadio, requestId);
  uint32_t n = 0;
  for (const tHalLlChannelSlot& s : r.slot) n += s.inUse ? 1 : 0;
  const uint32_t len = HAL_LL_RADIO_HDR + HAL_LL_RADIO_PER_CHANNEL * n;
  uint8_t* m = notify_msg(pMac, len, kGroupRadio, iface, requestId, 0);
  if (!m) return 5;
  uint32_t onTime = r.poweredOnMs + (powered() ? elapsed_ms(r.lastPowerUp) : 0);
  uint32_t scanOn = r.hostScanOnTimeMs;
  for (uint32_t i = 3; i < 8; ++i) scanOn += r.scanOnMs[i];
  const uint32_t bit = lowest_scan_bit();
  if (bit < 4) scanOn += elapsed_ms(ld64(scan_time_record(bit)));
  st32(m + 21, 0);
  st32(m + 25, onTime);
  st32(m + 37, scanOn);
  for (uint32_t i = 0; i < 5; ++i) st32(m + 41 + 4 * i, r.scanOnMs[3 + i]);
  st32(m + 61, n);
  HAL_LOG(pMac, 4, "halMsg_LlNotifyStat : radio on time is: %u ", onTime);
  HAL_LOG(pMac, 4, "halMsg_LlNotifyStat : radio scan on time is: %u ", scanOn);
  HAL_LOG(pMac, 4, "halMsg_LlNotifyStat : number of channels is: %u ", n);
  uint8_t* p = m + HAL_LL_RADIO_HDR;
  for (uint32_t i = 0; i < HAL_LL_NUM_SLOTS; ++i) {
    const tHalLlChannelSlot& s = r.slot[i];
    if (!s.inUse) continue;
    std::memcpy(p, s.info, 13);
    uint32_t on = s.onTimeMs;
    if (i == r.curSlot) {
      if (r.curChannel == -1)
        on = 0;
      else if (powered())
        on += elapsed_ms(s.periodStart);
    }
    st32(p + 13, on);
    st32(p + 17, s.ccaBusy / 1000);
    p += HAL_LL_RADIO_PER_CHANNEL;
  }
  return send(pMac, m, len, "WLAN_HAL_LL_NOTIFY_STATS");
}

uint32_t notify_iface(tHalMacContext* pMac, uint8_t iface, uint32_t requestId) {
  const uint8_t bss = halLlStats_StaBssIdx(iface);
  if (bss >= 2) {
    WLAN_LOG(WLAN_MODULE_HAL, 2, "halMsg_LlNotifyStat : array out of bound index no msg to host");
    return 5;
  }
  uint8_t* m = notify_msg(pMac, HAL_LL_IFACE_LEN, kGroupIface, iface, requestId, 0);
  if (!m) return 5;
  const tHalLlIface& f = gHalLlIface[bss];
  st32(m + 79, f.beaconsRx);
  int8_t avg = 0;
  int32_t rssi = 0;
  if (!PwrSave_GetAvgRssi || PwrSave_GetAvgRssi(halBssTableGetBssInfo(bss), &avg) != 0) {
    HAL_LOG(pMac, 4, "halMsg_LlNotifyStat beacon RSSI could not be obtained ");
  } else {
    rssi = avg;
  }
  st32(m + 95, static_cast<uint32_t>(rssi));
  halLlStats_SumAcStats(bss);
  std::memcpy(m + 107, f.ac, sizeof f.ac);
  return send(pMac, m, HAL_LL_IFACE_LEN, "WLAN_HAL_LL_NOTIFY_STATS");
}

uint32_t notify_peers(tHalMacContext* pMac, uint8_t iface, uint32_t requestId) {
  HAL_LOG(pMac, 4, "halMsg_LlNotifyStat interfaceid is %d", iface);
  const uint8_t bss = halLlStats_StaBssIdx(iface);
  if (bss >= 2) {
    WLAN_LOG(WLAN_MODULE_HAL, 2, "halMsg_LlNotifyStat : array out of bound index no msg to host");
    return 5;
  }
  tHalLlIface& f = gHalLlIface[bss];
  if (f.numPeers > HAL_LL_NUM_PEERS) {
    WLAN_LOG(WLAN_MODULE_HAL, 2, "halMsg_LlNotifyStat : invalid number of peers returned");
    return 5;
  }
  uint32_t next = 0;
  uint32_t result = 0;
  for (;;) {
    while (next < HAL_LL_NUM_PEERS && !f.peer[next].inUse) ++next;
    if (next >= HAL_LL_NUM_PEERS) return result;
    // Take in-use peers while the message stays below the limit.
    uint32_t len = 25, count = 0, slot = next;
    for (; slot < HAL_LL_NUM_PEERS; ++slot) {
      tHalLlPeer& p = f.peer[slot];
      if (!p.inUse) continue;
      const uint32_t numRates = p.numRates < HAL_LL_NUM_RATES ? p.numRates : HAL_LL_NUM_RATES;
      const uint32_t add = 15 + 32 * numRates;
      if (len + add >= HAL_LL_MSG_LIMIT) break;
      len += add;
      p.pending = 1;
      ++count;
    }
    uint32_t rest = slot;
    while (rest < HAL_LL_NUM_PEERS && !f.peer[rest].inUse) ++rest;
    const uint32_t more = rest < HAL_LL_NUM_PEERS ? 1 : 0;
    uint8_t* m = notify_msg(pMac, len, kGroupPeers, iface, requestId, more);
    if (!m) {
      for (tHalLlPeer& p : f.peer) p.pending = 0;
      return 5;
    }
    st32(m + 21, count);
    uint8_t* w = m + 25;
    for (tHalLlPeer& p : f.peer) {
      if (!p.pending) continue;
      p.pending = 0;
      const uint32_t numRates = p.numRates < HAL_LL_NUM_RATES ? p.numRates : HAL_LL_NUM_RATES;
      w[0] = p.type;
      std::memcpy(w + 1, p.mac, 6);
      st32(w + 7, p.capabilities);
      st32(w + 11, numRates);
      w += 15;
      uint32_t written = 0;
      for (uint32_t e = 0; e < HAL_LL_NUM_RATES && written < numRates; ++e) {
        if (!p.rate[e].occupied) continue;
        std::memcpy(w, &p.rate[e].record, 32);
        w += 32;
        ++written;
      }
      // A rate count above the occupied entries leaves zero records.
      w += 32 * (numRates - written);
    }
    result |= send(pMac, m, len, "WLAN_HAL_LL_NOTIFY_STATS");
    next = slot;
  }
}

uint32_t send_set_get_rsp(tHalMacContext* pMac, uint16_t type, uint32_t status, uint32_t requestId, uint8_t iface,
                          const char* what) {
  uint8_t* m = halUtil_NewHostMsg(pMac, type, 17);
  if (!m) return 5;
  st32(m + 8, status);
  st32(m + 12, requestId);
  m[16] = iface;
  return send(pMac, m, 17, what);
}

}  // namespace

// --- Table operations -------------------------------------------------------------------------

void halLlStats_Init(tHalMacContext*) {
  tHalLlRadioStats& r = gHalLlRadio;
  // The power-up and power-down fields belong to the HAL's power sequences: the start
  // that runs this reads them to refuse a start while the chip runs.
  const uint8_t up = r.poweredUp, down = r.poweredDown;
  const uint64_t lastUp = r.lastPowerUp, lastDown = r.lastPowerDown;
  const uint32_t onMs = r.poweredOnMs;
  std::memset(&r, 0, sizeof r);
  r.poweredUp = up;
  r.poweredDown = down;
  r.lastPowerUp = lastUp;
  r.lastPowerDown = lastDown;
  r.poweredOnMs = onMs;
  r.curChannel = -1;
  std::memset(gHalLlIface, 0, sizeof gHalLlIface);
  for (tHalLlIface& f : gHalLlIface) {
    for (uint8_t ac = 0; ac < 4; ++ac) {
      f.ac[ac].ac = ac;
      for (tHalLlPeer& p : f.peer) p.ac[ac].ac = ac;
    }
  }
}

void halLlStats_SetAssociated(tHalMacContext*, uint8_t selfStaIdx) {
  if (selfStaIdx >= HAL_LL_NUM_IFACE_IDS) return;
  tHalLlMeasurement& m = gHalLlMeas[selfStaIdx];
  m.associated = 1;
  m.bssIdx = halLlStats_StaBssIdx(selfStaIdx);
  if (m.state == 1) m.state = 2;
}

void halLlStats_BssDeleted(tHalMacContext* pMac, uint8_t bssIdx) {
  if (bssIdx >= 2) return;
  for (tHalLlMeasurement& m : gHalLlMeas) {
    if (!m.associated || m.bssIdx != bssIdx) continue;
    m.associated = 0;
    if (m.state == 2) m.state = 1;
  }
  halLlStats_ClearIface(bssIdx);
  halMsg_LlClearStatReqHelper(pMac, 0xF0, bssIdx);
}

void halLlStats_ClearIface(uint8_t bssIdx) {
  if (bssIdx >= 2) {
    HAL_LOG(halGetMacContext(), 2, "interfaceId should be 1 or 2");
    return;
  }
  std::memset(&gHalLlIface[bssIdx], 0, sizeof gHalLlIface[bssIdx]);
  for (uint8_t ac = 0; ac < 4; ++ac) {
    gHalLlIface[bssIdx].ac[ac].ac = ac;
    for (tHalLlPeer& p : gHalLlIface[bssIdx].peer) p.ac[ac].ac = ac;
  }
}

void halLlStats_ClearPeer(uint32_t peerSlot, uint8_t bssIdx) {
  if (bssIdx >= 2 || peerSlot >= HAL_LL_NUM_PEERS) {
    HAL_LOG(halGetMacContext(), 2, "Invalid Args: ifaceId %d peerId %d", bssIdx, peerSlot);
    return;
  }
  tHalLlIface& f = gHalLlIface[bssIdx];
  if (f.peer[peerSlot].inUse && f.numPeers) --f.numPeers;
  std::memset(&f.peer[peerSlot], 0, sizeof f.peer[peerSlot]);
  for (uint8_t ac = 0; ac < 4; ++ac) f.peer[peerSlot].ac[ac].ac = ac;
}

uint32_t halLlStats_GetPeerSlot(uint8_t bssIdx, uint8_t staIdx) {
  if (bssIdx >= 2) {
    HAL_LOG(halGetMacContext(), 2, "invalid interface Id");
    return HAL_LL_NUM_PEERS;
  }
  tHalLlIface& f = gHalLlIface[bssIdx];
  for (uint32_t i = 0; i < HAL_LL_NUM_PEERS; ++i)
    if (f.peer[i].inUse && f.peer[i].peerId == staIdx) return i;
  for (uint32_t i = 0; i < HAL_LL_NUM_PEERS; ++i) {
    if (f.peer[i].inUse) continue;
    f.peer[i].inUse = 1;
    f.peer[i].peerId = staIdx;
    ++f.numPeers;
    return i;
  }
  return HAL_LL_NUM_PEERS;
}

uint32_t halLlStats_GetRateSlot(uint16_t rateId, uint32_t peerSlot, uint8_t bssIdx, uint8_t* wasPresent) {
  if (bssIdx >= 2 || peerSlot >= HAL_LL_NUM_PEERS || !wasPresent) {
    HAL_LOG(halGetMacContext(), 2, "Invalid Args: LLStatsArrayIndex %d rate_was_present %p peerId %d", bssIdx,
            static_cast<void*>(wasPresent), peerSlot);
    return HAL_LL_NUM_RATES;
  }
  tHalLlPeer& p = gHalLlIface[bssIdx].peer[peerSlot];
  *wasPresent = 0;
  for (uint32_t e = 0; e < HAL_LL_NUM_RATES; ++e) {
    if (p.rate[e].occupied && p.rate[e].rateId == rateId) {
      *wasPresent = 1;
      return e;
    }
  }
  for (uint32_t e = 0; e < HAL_LL_NUM_RATES; ++e) {
    if (p.rate[e].occupied) continue;
    p.rate[e].occupied = 1;
    p.rate[e].rateId = rateId;
    return e;
  }
  HAL_LOG(halGetMacContext(), 2, "Rate array full");
  return HAL_LL_NUM_RATES;
}

uint32_t halLlStats_GetNumPeers(uint8_t bssIdx) {
  if (bssIdx >= 2) {
    HAL_LOG(halGetMacContext(), 2, "invalid interface Id %d", bssIdx);
    return HAL_LL_NUM_PEERS + 1;
  }
  return gHalLlIface[bssIdx].numPeers;
}

void halLlStats_SumAcStats(uint8_t bssIdx) {
  if (bssIdx >= 2) return;
  tHalLlIface& f = gHalLlIface[bssIdx];
  for (const tHalLlPeer& p : f.peer) {
    if (!p.inUse) continue;
    for (uint32_t ac = 0; ac < 4; ++ac) {
      f.ac[ac].txMpdu += p.ac[ac].txMpdu;
      f.ac[ac].txMcast += p.ac[ac].txMcast;
      f.ac[ac].mpduLost += p.ac[ac].mpduLost;
    }
  }
}

uint8_t halLlStats_StaBssIdx(uint8_t staIdx) {
  tHalMacContext* pMac = halGetMacContext();
  if (halTable_IsStaValid(pMac, staIdx) != 0) return HAL_NUM_BSSID;
  const uint8_t bss = halGetStaTableGetStaInfo(staIdx)->bssIdx;
  return bss < HAL_NUM_BSSID ? bss : HAL_NUM_BSSID;
}

uint8_t halLlStats_StaBssIdxIfValid(uint8_t staIdx) {
  const uint8_t bss = halLlStats_StaBssIdx(staIdx);
  return bss < HAL_NUM_BSSID && halTable_IsBssValid(halGetMacContext(), bss) == 0 ? bss : HAL_NUM_BSSID;
}

uint32_t halMsg_LlClearStatReqHelper(tHalMacContext* pMac, uint32_t mask, uint8_t bssIdx) {
  tHalLlRadioStats& r = gHalLlRadio;
  const uint64_t t = now();
  for (uint32_t bit = 0; bit < 8; ++bit) {
    if (!(mask & (1u << bit))) continue;
    const bool ifaceOk = bssIdx < 2;
    switch (1u << bit) {
      case 0x01:
        clear_radio_stats(pMac, t);
        HAL_LOG(pMac, 4, "Successfully cleared WIFI_STATS_RADIO ");
        break;
      case 0x02:
        r.startingCcaBusy = r.endCcaBusy = 0;
        for (tHalLlChannelSlot& s : r.slot) s.ccaBusy = 0;
        if (powered()) r.startingCcaBusy = WLAN_Util_RegRead(kCcaBusyCounter);
        HAL_LOG(pMac, 4, "Successfully cleared WIFI_STATS_RADIO_CCA ");
        break;
      case 0x04:
        clear_slots(true);
        restart_current_slot(pMac, t);
        HAL_LOG(pMac, 4, "Successfully cleared WIFI_STATS_RADIO_CHANNELS ");
        break;
      case 0x08:
        std::memset(&r.scanOnMs[2], 0, 6 * sizeof(uint32_t));
        r.hostScanOnTimeMs = 0;
        r.hostScanStart = r.hostScanEnd = 0;
        std::memset(r.scanTime, 0, sizeof r.scanTime);
        restart_running_scan(t);
        HAL_LOG(pMac, 4, "Successfully cleared WIFI_STATS_RADIO_SCAN");
        break;
      case 0x10:
        if (!ifaceOk) break;
        {
          tHalLlIface& f = gHalLlIface[bssIdx];
          f.beaconsRx = 0;
          clear_ac(f.ac, 4);
          for (tHalLlPeer& p : f.peer) {
            p.type = 0;
            p.capabilities = 0;
            p.numRates = 0;
            p.pending = 0;
            clear_ac(p.ac, 4);
            std::memset(p.rate, 0, sizeof p.rate);
          }
        }
        HAL_LOG(pMac, 4, "Successfully cleared WIFI_STATS_IFACE ");
        break;
      case 0x20:
        if (!ifaceOk) break;
        for (tHalLlAcStats& a : gHalLlIface[bssIdx].ac) a.txMpdu = a.txMcast = a.txAmpdu = 0;
        HAL_LOG(pMac, 4, "Successfully cleared WIFI_STATS_IFACE_TXRATE ");
        break;
      case 0x40:
        if (!ifaceOk) break;
        clear_ac(gHalLlIface[bssIdx].ac, 4);
        for (tHalLlPeer& p : gHalLlIface[bssIdx].peer)
          if (p.inUse) clear_ac(p.ac, 4);
        HAL_LOG(pMac, 4, "Successfully cleared WIFI_STATS_IFACE_AC ");
        break;
      case 0x80:
        if (!ifaceOk) break;
        HAL_LOG(pMac, 4, "Successfully cleared WIFI_STATS_IFACE_CONTENTION");
        break;
    }
  }
  return 0;
}

// --- Host messages ------------------------------------------------------------------------------

uint32_t halMsg_LlSetStatReq(tHalMacContext* pMac, void* msg, uint32_t len) {
  auto* m = static_cast<uint8_t*>(msg);
  const uint32_t requestId = len >= 12 ? ld32(m + 8) : 0;
  const uint8_t iface = len > 12 ? m[12] : 0xff;
  HAL_LOG(pMac, 3, "halMsg_LlSetStatReq Interface id is %d  \n", iface);
  uint32_t status = 5;
  if (iface >= HAL_LL_NUM_IFACE_IDS) {
    HAL_LOG(pMac, 2, "Interface id is %d which is incorrect \n", iface);
  } else if (len != HAL_LL_SET_LEN) {
    HAL_LOG(pMac, 2, "Incorrect message length");
  } else {
    tHalLlMeasurement& rec = gHalLlMeas[iface];
    rec.valid = 1;
    bool ok = true;
    int32_t associated = -1;
    for (uint32_t i = 0; i < HAL_LL_NUM_IFACE_IDS; ++i) {
      if (gHalLlMeas[i].associated) {
        associated = static_cast<int32_t>(i);
        break;
      }
    }
    if (rec.state == 0) {
      if (associated >= 0) {
        const uint8_t bss = halLlStats_StaBssIdxIfValid(static_cast<uint8_t>(associated));
        if (bss < HAL_NUM_BSSID)
          halMsg_LlClearStatReqHelper(pMac, 0x11, bss);
        else
          ok = false;
      } else {
        clear_radio_stats_set_req(pMac);
      }
    }
    if (ok) {
      if (rec.state != 0) {
        HAL_LOG(pMac, 3, "halMsg_LlSetStatReq: measurement already running");
      } else if (associated >= 0) {
        HAL_LOG(pMac, 3, "halMsg_LlSetStatReq: associated, next state is RADIO_LL_MEASUREMENT_ONGOING");
        rec.state = 2;
      } else {
        HAL_LOG(pMac, 3, "halMsg_LlSetStatReq: not associated, next state is RADIO_MEASUREMENT_ONGOING");
        rec.state = 1;
      }
      status = 0;
    }
  }
  HAL_LOG(pMac, 3, "halMsg_LlSetStatReq: status :%d", status);
  send_set_get_rsp(pMac, 263, status, requestId, iface, "WLAN_HAL_LL_SET_STATS_RSP");
  palFreeCommandBuff(msg);
  return 0;
}

uint32_t halMsg_LlGetStatReq(tHalMacContext* pMac, void* msg, uint32_t len) {
  auto* m = static_cast<uint8_t*>(msg);
  const uint32_t requestId = len >= 12 ? ld32(m + 8) : 0;
  const uint8_t iface = len > 12 ? m[12] : 0xff;
  uint32_t mask = len >= HAL_LL_GET_LEN ? ld32(m + 13) : 0;
  HAL_LOG(pMac, 3, "halMsg_LlGetStatReq: Interface id is %d  \n", iface);
  uint32_t status = 5;
  uint8_t state = 0;
  if (iface >= HAL_LL_NUM_IFACE_IDS || !gHalLlMeas[iface].valid) {
    HAL_LOG(pMac, 2, "Interface id is %d which is incorrect \n", iface);
  } else if (len != HAL_LL_GET_LEN) {
    HAL_LOG(pMac, 2, "Incorrect message length");
  } else if ((state = gHalLlMeas[iface].state) == 0) {
    HAL_LOG(pMac, 2, "MEASUREMETS has not started yet");
  } else {
    if (mask & 0xFFF0) {
      mask &= 0xF;
      HAL_LOG(pMac, 3, "INVALID bits are removed and new paramid is %d", mask);
    }
    status = (mask & 0xF) ? 0 : 5;
  }
  send_set_get_rsp(pMac, 265, status, requestId, iface, "WLAN_HAL_LL_GET_STATS_RSP");
  if (status == 0 && mask) {
    HAL_LOG(pMac, 3, "param id %d ", mask);
    for (uint32_t b = 0; b < 4; ++b) {
      if (!(mask & (1u << b))) continue;
      if (state == 1 && b > 0) {
        WLAN_LOG(WLAN_MODULE_HAL, 3,
                 "we are in radio state and bits apart from LSB are set. Thus not processing them. Calling dummy... \n");
        HAL_LOG(pMac, 3, "Calling sendDummyMsg with paramid = %d \n", 1u << b);
        sendDummyMsg(pMac, iface, 1u << b, requestId);
      } else {
        HAL_LOG(pMac, 3, "Calling notify with param id = %d\n", 1u << b);
        halMsg_LlNotifyStat(pMac, iface, 1u << b, requestId);
      }
    }
  }
  palFreeCommandBuff(msg);
  return 0;
}

uint32_t halMsg_LlClearStatReq(tHalMacContext* pMac, void* msg, uint32_t len) {
  auto* m = static_cast<uint8_t*>(msg);
  const uint32_t requestId = len >= 12 ? ld32(m + 8) : 0;
  const uint8_t iface = len > 12 ? m[12] : 0xff;
  HAL_LOG(pMac, 3, "halMsg_LlClearStatReq Interface id is %d  \n", iface);
  uint32_t status = 5, cleared = 0;
  uint8_t stopStatus = 0;
  if (iface >= HAL_LL_NUM_IFACE_IDS || !gHalLlMeas[iface].valid) {
    HAL_LOG(pMac, 2, "Interface id is %d which is incorrect \n", iface);
    stopStatus = 5;
  } else if (len != HAL_LL_CLEAR_LEN) {
    HAL_LOG(pMac, 2, "Incorrect message length");
    stopStatus = 5;
  } else {
    tHalLlMeasurement& rec = gHalLlMeas[iface];
    const uint32_t mask = ld32(m + 13);
    const uint8_t stop = m[17];
    if (rec.state != 0) {
      if (stop == 1) rec.state = 0;
      if (mask != 0) {
        cleared = mask & 0xFF;
        status = halMsg_LlClearStatReqHelper(pMac, mask, halLlStats_StaBssIdx(iface));
        if (status != 0) HAL_LOG(pMac, 2, "halMsg_LlClearStatReqHelper() fail");
      } else {
        HAL_LOG(pMac, 3, "bitmask is zero so nothing to do \n");
        status = 0;
      }
    } else {
      status = 0;
      HAL_LOG(pMac, 3, "Measurement has not started yet. First wait for set/get request \n");
      if (stop == 1) HAL_LOG(pMac, 3, "Measurement has not started yet. So there is nothing to stop \n");
    }
  }
  HAL_LOG(pMac, 3, "halMsg_LlClearStatReq statusStopReq %d clearRspMask %d status %d", stopStatus, cleared, status);
  uint8_t* r = halUtil_NewHostMsg(pMac, 267, 22);
  if (r) {
    st32(r + 8, status);
    r[12] = iface;
    st32(r + 13, requestId);
    st32(r + 17, cleared);
    r[21] = stopStatus;
    send(pMac, r, 22, "WLAN_HAL_LL_CLEAR_STATS_RSP");
  }
  palFreeCommandBuff(msg);
  return 0;
}

uint32_t halMsg_LlNotifyStat(tHalMacContext* pMac, uint8_t interfaceId, uint32_t group, uint32_t requestId) {
  switch (group) {
    case kGroupRadio: return notify_radio(pMac, interfaceId, requestId);
    case kGroupIface: return notify_iface(pMac, interfaceId, requestId);
    case kGroupPeers: return notify_peers(pMac, interfaceId, requestId);
    case 8: return 0;  // not a group: nothing is sent
    default:
      WLAN_LOG(WLAN_MODULE_HAL, 2, "halMsg_LlNotifyStat: param id cannot be greater than 4.. u are sending %d", group);
      return 5;
  }
}

uint32_t sendDummyMsg(tHalMacContext* pMac, uint8_t interfaceId, uint32_t group, uint32_t requestId) {
  uint32_t len = 0;
  switch (group) {
    case kGroupRadio: len = HAL_LL_NOTIFY_HDR + 65; break;
    case kGroupIface: len = HAL_LL_NOTIFY_HDR + 314; break;
    case kGroupPeers: len = HAL_LL_NOTIFY_HDR + 4; break;
    default:
      WLAN_LOG(WLAN_MODULE_HAL, 2, "sendDummyMsg: param id cannot be greater than 4.. u are sending %d", group);
      return 5;
  }
  uint8_t* m = notify_msg(pMac, len, group, interfaceId, requestId, 0);
  if (!m) return 5;
  return send(pMac, m, len, "WLAN_HAL_LL_NOTIFY_STATS");
}
