// PNO's stored request: decoding and checking the host's preferred-network request
// (both forms), the channel table built from it, the prepared scan parameters and the
// matching of received frames against the networks of the channel being scanned.
#include <cstring>

#include "hal_clock.h"
#include "hal_context.h"
#include "hal_table.h"
#include "wlan_log.h"
#include "wlan_pal.h"
#include "wlan_srm_pno.h"

namespace {
constexpr char kLogSource[] = "wlan_srm_pno_main";
#define PNO_LOG(level, ...) WLAN_LOG(WLAN_MODULE_SRM, (level), __VA_ARGS__)

uint32_t rd32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t rd16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Offsets of the current form.
constexpr uint32_t kNetworks = 20, kTimers = 1732, kTemplate24 = 1813, kTemplate5 = 2265;
// Offsets of the older form.
constexpr uint32_t kOldTimers = 1668, kOldTemplate24 = 1749, kOldTemplate5 = 2201;

// The prepared request's defaults (dwell times until the host's first update request).
constexpr uint32_t kVdev = 0xFACE;
constexpr uint8_t kBssType = 3, kSelfSta = 1;
constexpr uint16_t kDefaultDwell[4] = {20, 40, 60, 110};
constexpr uint16_t kMinRest = 110, kMaxRest = 220, kRepeatProbe = 20, kIdle = 200, kMaxScan = 30000, kProbes = 2;
constexpr uint32_t kFlags = 0x2E, kBurst = 240;

bool allowed(const PnoContext* c, uint8_t channel) {
  for (uint32_t i = 0; i < c->allowedCount && i < PNO_MAX_CHANNELS; ++i)
    if (c->allowed[i] == channel) return true;
  return false;
}

// The entry of `channel`, added when it is allowed and there is room; null otherwise.
PnoChannelEntry* channel_entry(PnoContext* c, uint8_t channel) {
  for (uint32_t i = 0; i < c->channelCount; ++i)
    if (c->channelTable[i].channel == channel) return &c->channelTable[i];
  if (!allowed(c, channel)) return nullptr;
  if (c->channelCount >= PNO_MAX_CHANNELS) {
    PNO_LOG(2, "Unable to add new channel to channel list : %d %d", channel, c->channelCount);
    return nullptr;
  }
  PnoChannelEntry* e = &c->channelTable[c->channelCount];
  std::memset(e, 0, sizeof *e);
  e->channel = channel;
  PNO_LOG(4, "Channel allowed-ch=%d index=%d num=%d", channel, c->channelCount, c->allowedCount);
  ++c->channelCount;
  return e;
}

void add_network(PnoChannelEntry* e, const PnoNetworkEntry& n) {
  if (e->numNetworks >= PNO_MAX_NETWORKS) {
    PNO_LOG(2, "Unable to add new network to network list : %d %d", e->channel, e->numNetworks);
    return;
  }
  PnoChannelNetwork& d = e->networks[e->numNetworks++];
  d.ssid = n.ssid;
  d.auth = n.auth;
  d.enc = n.enc;
  d.extra = n.extra;
  // The network-type byte is the low byte of the entry's word at offset 41, which only
  // the current form carries (0 in the older one); type 2 marks a hidden network, which
  // the scan probes for by name. Other values are carried and not used.
  d.netType = static_cast<uint8_t>(n.extra & 0xFF);
  d.rssiThreshold = n.rssiThreshold;
}
}  // namespace

void WLANSRM_PNO_MapOld2New(const uint8_t* old, uint8_t* out) {
  PNO_LOG(3, "PNO:mapOld2New");
  std::memset(out, 0, PNO_PREF_REQ_LEN);
  std::memcpy(out, old, kNetworks);
  for (uint32_t i = 0; i < PNO_MAX_NETWORKS; ++i) {
    const uint8_t* s = old + kNetworks + i * PNO_NET_ENTRY_OLD_LEN;
    uint8_t* d = out + kNetworks + i * PNO_NET_ENTRY_LEN;
    std::memcpy(d, s, 41);                                       // SSID, authentication, encryption
    std::memcpy(d + 45, s + 41, PNO_NET_ENTRY_OLD_LEN - 41);     // channels and threshold (no word at 41)
  }
  std::memcpy(out + kTimers, old + kOldTimers, PNO_TIMER_TABLE_LEN);
  std::memcpy(out + kTemplate24, old + kOldTemplate24, 2 + PNO_TEMPLATE_MAX);
  std::memcpy(out + kTemplate5, old + kOldTemplate5, 2 + PNO_TEMPLATE_MAX);
}

uint32_t WLANSRM_PNO_DecodePrefNetwork(const uint8_t* msg, uint32_t length, PnoPrefRequest* out) {
  static const char* const fn = "WLANSRM_PNO_HostSetPrefNetwork";
  if (!msg || !out || (length != PNO_PREF_REQ_LEN && length != PNO_PREF_REQ_OLD_LEN)) {
    PNO_LOG(1, "Invalid input params in %s", fn);
    return PNO_STATUS_FAIL;
  }
  std::memset(out, 0, sizeof *out);
  out->enable = rd32(msg + 8);
  out->mode = rd32(msg + 12);
  if (!out->enable) return PNO_STATUS_OK;
  const uint8_t* m = msg;
  void* work = nullptr;
  if (palAllocateMemory(&work, PNO_PREF_REQ_LEN) != PAL_STATUS_SUCCESS || !work) {
    PNO_LOG(1, "Memory Allocation Failed!");
    return PNO_STATUS_FAIL;
  }
  if (length == PNO_PREF_REQ_OLD_LEN) {
    PNO_LOG(2, "Old type structure in %s must convert", fn);
    WLANSRM_PNO_MapOld2New(msg, static_cast<uint8_t*>(work));
    m = static_cast<const uint8_t*>(work);
  }
  uint32_t status = PNO_STATUS_OK;
  out->numNetworks = rd32(m + 16) > PNO_MAX_NETWORKS ? PNO_MAX_NETWORKS : rd32(m + 16);
  for (uint32_t i = 0; i < out->numNetworks; ++i) {
    const uint8_t* e = m + kNetworks + i * PNO_NET_ENTRY_LEN;
    PnoNetworkEntry& n = out->networks[i];
    // An SSID or a channel list longer than its field is refused, not cut.
    if (e[0] > sizeof n.ssid.ssid || e[45] > PNO_MAX_CHANNELS) {
      PNO_LOG(1, "%s: network %d: SSID length %d or channel count %d too large", fn, i, e[0], e[45]);
      status = PNO_STATUS_FAIL;
      break;
    }
    n.ssid.length = e[0];
    std::memcpy(n.ssid.ssid, e + 1, n.ssid.length);
    n.auth = rd32(e + 33);
    n.enc = rd32(e + 37);
    n.extra = rd32(e + 41);
    n.numChannels = e[45];
    std::memcpy(n.channels, e + 46, n.numChannels);
    n.rssiThreshold = e[106];
  }
  const uint8_t* t = m + kTimers;
  if (status == PNO_STATUS_OK && t[0] > PNO_MAX_TIMERS) {
    PNO_LOG(1, "%s: %d scan timer entries, at most %d", fn, t[0], PNO_MAX_TIMERS);
    status = PNO_STATUS_FAIL;
  }
  if (status == PNO_STATUS_OK) {
    out->timers.count = t[0];
    for (uint32_t i = 0; i < out->timers.count; ++i) {
      out->timers.entries[i].interval = rd32(t + 1 + 8 * i);
      out->timers.entries[i].repeat = rd32(t + 5 + 8 * i);
    }
    const uint32_t at[2] = {kTemplate24, kTemplate5};
    for (uint32_t b = 0; b < 2; ++b) {
      const uint16_t len = rd16(m + at[b]);
      out->templates[b].length = len > PNO_TEMPLATE_MAX ? PNO_TEMPLATE_MAX : len;
      std::memcpy(out->templates[b].bytes, m + at[b] + 2, out->templates[b].length);
    }
  }
  palFreeMemory(work);
  return status;
}

void WLANSRM_PNO_BuildChannelTable(PnoContext* c) {
  c->channelCount = 0;
  c->channelIndex = 0;
  for (uint32_t i = 0; i < c->numNetworks && i < PNO_MAX_NETWORKS; ++i) {
    const PnoNetworkEntry& n = c->networks[i];
    if (n.numChannels == 0) {
      PNO_LOG(3, "Adding network %d to channel list ch count %d", i, c->allowedCount);
      for (uint32_t a = 0; a < c->allowedCount && a < PNO_MAX_CHANNELS; ++a)
        if (PnoChannelEntry* e = channel_entry(c, c->allowed[a])) add_network(e, n);
      continue;
    }
    for (uint32_t k = 0; k < n.numChannels && k < PNO_MAX_CHANNELS; ++k)
      if (PnoChannelEntry* e = channel_entry(c, n.channels[k])) add_network(e, n);
  }
}

void WLANSRM_PNO_PrepareScanParams(PnoContext* c) {
  PNO_LOG(3, "PNO:upd SE params");
  ScanRequestParams& p = c->params;
  std::memset(&p, 0, sizeof p);
  p.vdev_id = kVdev;
  p.bss_type = kBssType;
  p.self_sta_idx = kSelfSta;
  if (c->pMac) (void)halTable_GetStaMac(c->pMac, kSelfSta, p.self_mac);
  const uint16_t* d = c->dwellSet ? c->dwell : kDefaultDwell;
  p.min_active_dwell = d[0];
  p.max_active_dwell = d[1];
  p.min_passive_dwell = d[2];
  p.max_passive_dwell = d[3];
  p.min_rest_time = kMinRest;
  p.max_rest_time = kMaxRest;
  p.repeat_probe_time = kRepeatProbe;
  p.idle_time = kIdle;
  p.max_scan_time = kMaxScan;
  p.probe_max_count = kProbes;
  p.flags = kFlags;
  p.burst_duration = kBurst;
}

// The host's authentication and encryption values are compared with the first
// authentication and cipher codes the frame parser reports for the access point (the
// parser's numbering: open 1, WPA 2, WPA-PSK 3, RSN 4, RSN-PSK 5, ...; ciphers none 1,
// WEP 2, TKIP 3, CCMP 4, WPI 5). A host value of 0 or 0x7FFFFFFF accepts any code.
uint32_t WLANSRM_PNO_SecurityMatch(uint32_t hostAuth, uint32_t hostEnc, uint32_t apAuth, uint32_t apCipher) {
  const auto accepts = [](uint32_t host, uint32_t ap) { return host == 0 || host == PNO_SECURITY_ANY || host == ap; };
  return accepts(hostAuth, apAuth) && accepts(hostEnc, apCipher) ? 1 : 0;
}

void WLANSRM_PNO_PopulateScanResult(PnoContext* c, const uint8_t* ssid, uint8_t ssidLength, uint32_t auth,
                                    uint32_t cipher, uint8_t rssi, const uint8_t* frame, uint32_t length) {
  if (length > PNO_MAX_FRAME) return;
  for (uint32_t i = 0; i < c->reqNetworks && i < PNO_MAX_NETWORKS; ++i) {
    const PnoChannelNetwork& n = c->reqList[i];
    if (n.ssid.length != ssidLength || std::memcmp(n.ssid.ssid, ssid, ssidLength) != 0) {
      PNO_LOG(4, "SSID didn't match: nothing to populate\n");
      continue;
    }
    const uint32_t match = WLANSRM_PNO_SecurityMatch(n.auth, n.enc, auth, cipher);
    PNO_LOG(3, "Security match result %d\n", match);
    if (!match) continue;
    PnoStoredNetwork* s = nullptr;
    for (PnoStoredNetwork& k : c->stored)
      if (k.valid && k.found && k.ssid.length == ssidLength && std::memcmp(k.ssid.ssid, ssid, ssidLength) == 0)
        s = &k;
    const auto save = [&](PnoStoredNetwork* d) {
      d->bestRssi = rssi;
      d->frameLength = static_cast<uint16_t>(length);
      std::memcpy(d->frame, frame, length);
      d->timestamp = halSysTimerGetTicks();
    };
    if (s) {
      if (c->mode == 4) {
        s->rssiSum += rssi;
        ++s->rssiCount;
        PNO_LOG(3, "Prox Avg Rssi %d count %d", s->rssiSum / s->rssiCount, s->rssiCount);
      }
      if (rssi < s->bestRssi) save(s);
      continue;
    }
    if (n.rssiThreshold != 0 && rssi > n.rssiThreshold) continue;
    if (c->foundIndex >= PNO_MAX_NETWORKS) {
      PNO_LOG(3, "Reset ucFoundIndex %d \n", c->foundIndex);
      c->foundIndex = 0;
    }
    s = &c->stored[c->foundIndex];
    if (!s->found && c->foundCount < PNO_MAX_NETWORKS) ++c->foundCount;
    std::memset(s, 0, sizeof *s);
    s->ssid = n.ssid;
    s->valid = s->found = 1;
    s->foundIndex = c->foundIndex++;
    s->rssiThreshold = n.rssiThreshold;
    s->rssiSum = rssi;
    s->rssiCount = 1;
    save(s);
    PNO_LOG(3, "Found networks %d\n", c->foundCount);
  }
}
