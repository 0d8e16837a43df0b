// Network-list offload's configuration command (WMI_NETWORK_LIST_OFFLOAD_CONFIG_CMDID,
// 0x18001): stop, or a new configuration that stops the running NLO and starts again.
// The counts the host writes are checked against the arrays that came with them.
#include <cstring>

#include "hal_context.h"
#include "wlan_log.h"
#include "wlan_nlo.h"
#include "wmi_tlv.h"
#include "wmi_vdev.h"

namespace {
constexpr char kLogSource[] = "wlan_nlo_wmi";
#define NLO_LOG(level, ...) WLAN_LOG(WLAN_MODULE_SRM, (level), __VA_ARGS__)
constexpr uint32_t kErr = 2;
constexpr uint32_t kTrace = 4;

uint32_t ld32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

uint32_t take(const char* text, uint32_t given, uint32_t fallback) {
  const uint32_t v = given ? given : fallback;
  NLO_LOG(kTrace, text, given, v);
  return v;
}
}  // namespace

uint32_t WLANSCAN_NLO_AuthCode(uint32_t t) {
  switch (t) {
    case 1: return 1;
    case 3: return 2;
    case 4: return 3;
    case 6: return 4;
    case 7: return 5;
    default: return 0;
  }
}

uint32_t WLANSCAN_NLO_EncCode(uint32_t t) {
  switch (t) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 3;
    case 4: return 4;
    case 5: return 2;
    default: return 0;
  }
}

uint32_t WLANWMI_NloCommandHandler(tHalMacContext* pMac, uint32_t id, WmiTlvParamInfo* tlvs, uint32_t, uint8_t*) {
  constexpr const char* kLogSource = "wmi_scannlo_offload_cmd_handler";
  if (id != 0x18001) {
    WLAN_LOG(WLAN_MODULE_HAL, 2, "Unknown CMD: %d", id);
    return 0;
  }
  WLAN_LOG(WLAN_MODULE_HAL, 4, "WMI_NETWORK_LIST_OFFLOAD_CONFIG_CMDID");
  return WLANSCAN_NLO_SetNloConfig(pMac ? static_cast<NloContext*>(pMac->hal.nloCtx) : nullptr, tlvs);
}

uint32_t WLANSCAN_NLO_SetNloConfig(NloContext* c, const WmiTlvParamInfo* tlvs) {
  static const char* const fn = "WLANSCAN_NLO_SetNloConfig";
  if (c == nullptr || tlvs == nullptr || tlvs[0].tlv_ptr == nullptr) return 1;
  const auto* f = static_cast<const uint8_t*>(tlvs[0].tlv_ptr);
  const uint32_t flags = ld32(f + 4);
  if (flags & 1u) {
    WLANSCAN_NLO_Stop(c);
    c->configured = c->enabled = 0;
    return 0;
  }
  if (!(flags & 2u)) return 0;

  WLANSCAN_NLO_Stop(c);
  c->configured = c->enabled = 0;
  c->slowPhase = c->fastCount = c->slowCount = 0;
  c->networkCount = 0;
  std::memset(c->networks, 0, sizeof c->networks);
  c->vdevId = c->flags = c->fastCycles = c->fastPeriod = c->slowPeriod = c->delayFlag = c->delayPeriod = 0;
  c->params = ScanRequestParams{};

  c->delayPeriod = ld32(f + 56);
  NLO_LOG(kTrace, "nlo: delay_start_period = %d -> %d", c->delayPeriod, c->delayPeriod);
  c->delayFlag = c->delayPeriod ? 1 : 0;
  c->vdevId = ld32(f + 8);
  NLO_LOG(kTrace, "nlo: vdev_id = %d", c->vdevId);
  c->flags = flags;
  NLO_LOG(kTrace, "nlo: flags = %08x", flags);
  c->fastCycles = take("nlo: fast_scan_max_cycles = %d -> %d", ld32(f + 12), NLO_DEFAULT_FAST_CYCLES);
  c->fastPeriod = take("nlo: fast_scan_period = %d -> %d", ld32(f + 40), NLO_DEFAULT_FAST_PERIOD);
  c->slowPeriod = take("nlo: slow_scan_period = %d -> %d", ld32(f + 44), NLO_DEFAULT_SLOW_PERIOD);
  ScanRequestParams& p = c->params;
  p.vdev_id = c->vdevId;
  p.vdev_subtype = static_cast<uint8_t>(WLANWMI_GetVdevSubtype(c->vdevId));
  p.bss_type = static_cast<uint8_t>(WLANWMI_GetVdevBssType(c->vdevId));
  p.min_active_dwell = p.max_active_dwell =
      static_cast<uint16_t>(take("nlo: max_active_dwell_time = %d -> %d", ld32(f + 16), NLO_DEFAULT_DWELL));
  p.min_passive_dwell = p.max_passive_dwell =
      static_cast<uint16_t>(take("nlo: max_passive_dwell_time = %d -> %d", ld32(f + 20), NLO_DEFAULT_DWELL));
  p.min_rest_time = static_cast<uint16_t>(take("nlo: rest_time = %d -> %d", ld32(f + 28), NLO_DEFAULT_REST));
  p.max_rest_time = static_cast<uint16_t>(take("nlo: max_rest_time = %d -> %d", ld32(f + 32), NLO_DEFAULT_MAX_REST));
  p.idle_time = 200;
  p.max_scan_time = 50000;
  p.probe_max_count = 2;
  p.flags = 0xAC;
  NLO_LOG(kTrace, "   : idle_time = %d", p.idle_time);
  NLO_LOG(kTrace, "   : max_scan_time = %d", p.max_scan_time);
  NLO_LOG(kTrace, "   : probe_max_count = %d", p.probe_max_count);
  NLO_LOG(kTrace, "   : control_flags = %08x", p.flags);

  bool refused = false;
  const uint32_t numChan = ld32(f + 52);
  const auto* chans = static_cast<const uint8_t*>(tlvs[2].tlv_ptr);
  const uint32_t heldChans = chans ? tlvs[2].num_elements : 0;
  if (numChan > NLO_MAX_CHANNELS) {
    NLO_LOG(kErr, "%s: too many channels %d/%d", fn, numChan, NLO_MAX_CHANNELS);
    refused = true;
  } else if (numChan > heldChans) {
    NLO_LOG(kErr, "%s: channel list holds %d of %d", fn, heldChans, numChan);
    refused = true;
  } else {
    for (uint32_t i = 0; i < numChan; ++i) {
      p.chan_list[i] = ld32(chans + 4 * i);
      NLO_LOG(kTrace, "channel[%d]=%d", i, p.chan_list[i]);
    }
    p.num_chan = static_cast<uint16_t>(numChan);
  }

  uint32_t numNet = ld32(f + 48);
  if (numNet > NLO_MAX_NETWORKS) {
    NLO_LOG(kErr, "%s: too many SSIDs %d/%d", fn, numNet, NLO_MAX_NETWORKS);
    numNet = NLO_MAX_NETWORKS;
  }
  const auto* nets = static_cast<const uint8_t*>(tlvs[1].tlv_ptr);
  const uint32_t heldNets = nets ? tlvs[1].num_elements : 0;
  if (!refused && numNet > heldNets) {
    NLO_LOG(kErr, "%s: network list holds %d of %d", fn, heldNets, numNet);
    refused = true;
  }
  uint32_t valid = 0;
  for (uint32_t i = 0; !refused && i < numNet; ++i) {
    const uint8_t* r = nets + NLO_NETWORK_RECORD_LEN * i;
    NLO_LOG(kTrace, "SSID[%d] valid = %d", i, ld32(r + 4));
    if (ld32(r + 4) == 0) continue;
    const uint32_t len = ld32(r + 8);
    NLO_LOG(kTrace, "SSID[%d] ssid_len = %d", i, len);
    if (len > 32) {
      refused = true;
      break;
    }
    NloNetwork& n = c->networks[valid];
    n.ssid.length = static_cast<uint8_t>(len);
    std::memcpy(n.ssid.ssid, r + 12, len);
    n.auth = ld32(r + 52) == 1 ? WLANSCAN_NLO_AuthCode(ld32(r + 56)) : 0;
    n.enc = ld32(r + 44) == 1 ? WLANSCAN_NLO_EncCode(ld32(r + 48)) : 0;
    p.ssid_list[valid] = n.ssid;
    NLO_LOG(kTrace, "ssid[%d] len=%d", valid, len);
    ++valid;
  }
  p.num_ssids = static_cast<uint8_t>(valid);
  c->networkCount = static_cast<uint8_t>(valid);
  NLO_LOG(kTrace, "NLO: %d SSID configured", valid);
  p.num_bssid = 1;
  std::memset(p.bssid_list[0], 0xff, 6);

  if (!refused) {
    WLANWMI_GetVdevSelfMac(c->vdevId, p.self_mac);
    uint8_t sta = WMI_INVALID_IDX;
    if (WLANWMI_GetVdevSelfStaIdx(c->vdevId, &sta) != 0 || sta == WMI_INVALID_IDX) {
      NLO_LOG(kErr, "%s: WLANWMI_FindSelfStaIdx_FromVdevID failed", fn);
      refused = true;
    } else {
      p.self_sta_idx = sta;
      const uint8_t* m = p.self_mac;
      NLO_LOG(kTrace, "NLO: vdev_id=%d staIdx=%d, mac=%02x:%02x:%02x:%02x:%02x:%02x", c->vdevId, sta, m[0], m[1], m[2],
              m[3], m[4], m[5]);
    }
  }
  if (refused) {
    // A refused configuration leaves NLO stopped with nothing configured.
    c->networkCount = 0;
    std::memset(c->networks, 0, sizeof c->networks);
    c->params = ScanRequestParams{};
    return 1;
  }
  c->configured = c->enabled = 1;
  std::memset(c->found, 0, sizeof c->found);
  std::memset(c->matchCounts, 0, sizeof c->matchCounts);
  c->framesReported = c->matchSent = 0;
  WLANSCAN_NLO_Start(c);
  return 0;
}
