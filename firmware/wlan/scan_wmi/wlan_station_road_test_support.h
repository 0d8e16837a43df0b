// Test support of the station's road (test and benchmark builds only): the image
// booted and started through "WLAN_CTRL", the host driver's DXE rings
// (sim/chip_wlan_dxe_host.h), the transmit engine's reader and an access point on
// 2437 MHz; the HAL messages the host sends on the road and the frames it builds.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "chip_wlan.h"
#include "chip_wlan_air.h"
#include "chip_wlan_air_ap_peer.h"
#include "chip_wlan_dxe_host.h"
#include "chip_wlan_medium.h"
#include "hal_life_layouts.h"
#include "wlan_log.h"
#include "wlan_test_support.h"

namespace station_road {


using Bytes = std::vector<uint8_t>;
using wlan_test::hal_msg;

inline const std::array<uint8_t, 6> kSelf = {0x02, 0x00, 0x00, 0x00, 0x00, 0x31};
inline const std::array<uint8_t, 6> kBssid = {0x02, 0xaa, 0x00, 0x00, 0x00, 0x06};
inline const std::array<uint8_t, 6> kServer = {0x02, 0x5e, 0x00, 0x00, 0x00, 0x01};  // behind the AP
constexpr uint64_t kTicksPerMs = 19200;
// The 11b and 11g rates (500 kb/s units) the access point and this station both offer.
inline const uint16_t kRates11b[4] = {2, 4, 11, 22};
inline const uint16_t kRatesOfdm[8] = {12, 18, 24, 36, 48, 72, 96, 108};

inline uint16_t type_of(const Bytes& p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t ld32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

inline Bytes header(uint8_t fc0, uint8_t fc1, const std::array<uint8_t, 6>& a1, const std::array<uint8_t, 6>& a2,
             const std::array<uint8_t, 6>& a3) {
  Bytes f = {fc0, fc1, 0, 0};
  f.insert(f.end(), a1.begin(), a1.end());
  f.insert(f.end(), a2.begin(), a2.end());
  f.insert(f.end(), a3.begin(), a3.end());
  f.insert(f.end(), 2, 0);  // sequence control: the transmit engine numbers it
  return f;
}

// An LLC/SNAP body of the local experimental EtherType with `n` payload bytes.
inline Bytes payload(size_t n, uint8_t seed) {
  Bytes b = {0xaa, 0xaa, 0x03, 0, 0, 0, 0x88, 0xb5};
  for (size_t i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(seed + i * 7));
  return b;
}

inline Bytes add_self() {
  Bytes m = hal_msg(125, HAL_ADD_STA_SELF_LEN);
  std::memcpy(m.data() + 8, kSelf.data(), 6);
  return m;
}

inline Bytes join(uint8_t channel) {
  Bytes m = hal_msg(20, 31);
  std::memcpy(m.data() + 8, kBssid.data(), 6);
  m[14] = channel;
  std::memcpy(m.data() + 15, kSelf.data(), 6);
  m[26] = 1;  // link state: before association
  m[30] = 20;
  return m;
}

inline Bytes config_bss(uint8_t channel = 6) {
  tHalConfigBssReq r{};
  r.header.msgType = 16;
  r.header.msgLen = HAL_CONFIG_BSS_REQ_LEN;
  std::memcpy(r.bssId, kBssid.data(), 6);
  std::memcpy(r.selfMacAddr, kSelf.data(), 6);
  std::memcpy(r.sta.staMac, kBssid.data(), 6);
  std::memcpy(r.sta.bssId, kBssid.data(), 6);
  r.operMode = 1;  // station
  r.bssType = 0;   // infrastructure
  r.beaconInterval = 100;
  r.channel = channel;
  r.ssid[0] = 4;
  std::memcpy(r.ssid + 1, "home", 4);
  r.edcaValid = 1;
  for (int ac = 0; ac < 4; ++ac) {
    r.edca[ac][0] = static_cast<uint8_t>((2 + ac) << 4);
    r.edca[ac][1] = 0x4a;
  }
  r.sta.staIdx = 255;
  r.sta.wmmEnabled = 1;
  r.sta.staType = 0;
  r.sta.opRateMode = 4;  // 11b and 11g, the rates the access point offers
  std::memcpy(r.sta.rates11b, kRates11b, sizeof kRates11b);
  std::memcpy(r.sta.ratesOfdm, kRatesOfdm, sizeof kRatesOfdm);
  r.maxTxPower = 20;
  Bytes m(HAL_CONFIG_BSS_REQ_LEN);
  std::memcpy(m.data(), &r, m.size());
  return m;
}

// CONFIG_STA updating the self station (index `self`) with the AID the access point
// gave in its association response and the station's own rate set: the firmware's
// PS-Poll and the receive processor's TIM extraction use the AID; rate adaptation
// bounds the access point's rates by the self station's.
inline Bytes config_sta_self(uint8_t self, uint16_t aid) {
  tHalStaParams p{};
  std::memcpy(p.rates11b, kRates11b, sizeof kRates11b);
  std::memcpy(p.ratesOfdm, kRatesOfdm, sizeof kRatesOfdm);
  std::memcpy(p.bssId, kBssid.data(), 6);
  p.assocId = aid;
  p.staType = 0;
  std::memcpy(p.staMac, kSelf.data(), 6);
  p.listenInterval = 10;
  p.wmmEnabled = 1;
  p.updateSta = 1;
  p.staIdx = self;
  p.opRateMode = 4;
  Bytes m = hal_msg(12, HAL_CONFIG_STA_REQ_LEN);
  std::memcpy(m.data() + 8, &p, HAL_STA_PARAMS_LEN);
  return m;
}

// UPDATE_CFG with one 32-bit item.
inline Bytes update_cfg(uint16_t id, uint32_t value) {
  const Bytes rec = wlan_test::cfg_rec(id, wlan_test::u32v(value));
  Bytes m = hal_msg(48, static_cast<uint32_t>(12 + rec.size()));
  m[8] = static_cast<uint8_t>(rec.size());
  std::memcpy(m.data() + 12, rec.data(), rec.size());
  return m;
}

inline Bytes auth_frame() {
  Bytes f = header(0xb0, 0, kBssid, kSelf, kBssid);
  f.insert(f.end(), {0, 0, 1, 0, 0, 0});  // open system, sequence 1
  return f;
}

// An association request; with `qos_info` below 0x100 it carries the WMM element
// with that QoS Info (bits 0-3: U-APSD for voice, video, background, best effort).
inline Bytes assoc_frame(uint32_t qos_info = 0x100) {
  Bytes f = header(0x00, 0, kBssid, kSelf, kBssid);
  f.insert(f.end(), {0x21, 0x04, 10, 0});  // capabilities, listen interval 10
  f.insert(f.end(), {0, 4, 'h', 'o', 'm', 'e', 1, 4, 0x82, 0x84, 0x8b, 0x96});
  if (qos_info < 0x100) f.insert(f.end(), {221, 7, 0x00, 0x50, 0xf2, 2, 0, 1, static_cast<uint8_t>(qos_info)});
  return f;
}

// A QoS data frame to the server behind the access point.
inline Bytes qos_data(uint8_t tid, const Bytes& body) {
  Bytes d = header(0x88, 0x01, kBssid, kSelf, kServer);
  d.insert(d.end(), {tid, 0});
  d.insert(d.end(), body.begin(), body.end());
  return d;
}

struct Road {
  // `channel`: the access point's 2.4 GHz channel (1..13).
  explicit Road(sim::Chip& c, uint32_t rx_buffers = 16, bool echo = false, uint8_t ap_channel = 6)
      : Road(c, ap_config(echo, ap_channel), rx_buffers) {}
  // An access point of `config` (its channel from `config.mhz`).
  Road(sim::Chip& c, const sim::AccessPointPeer::Config& config, uint32_t rx_buffers = 16)
      : chip(c), rig(c), rx(c), tx(c), host(c, rx_buffers), ap(c, rx, config),
        channel(static_cast<uint8_t>(ap.channel_number())) {
    EXPECT_EQ(rig.open_and_start().size(), 1u);
    log_mark = gWlanLogRings[WLAN_LOG_RING_TASK].written;
  }
  // A frame the host driver's ring could not take is a lost frame.
  ~Road() { EXPECT_EQ(host.rx_errors(), 0u) << "receive descriptors ended in error"; }
  Road(const Road&) = delete;
  Road& operator=(const Road&) = delete;
  // The lines logged since the start that report a failure, but the two the HAL's
  // README explains (the self station before its BSS; the band change asking for
  // interface 1's self station).
  std::vector<std::string> unexpected_failures() const {
    const WLAN_LogRing& r = gWlanLogRings[WLAN_LOG_RING_TASK];
    EXPECT_LE(r.written - log_mark, r.size) << "the road's log fits the ring";
    const std::string all = wlan_test::log_ring_text();
    const std::string road = all.substr(all.size() - std::min<size_t>(all.size(), r.written - log_mark));
    std::vector<std::string> out;
    for (size_t at = 0; at < road.size();) {
      size_t end = road.find('\n', at);
      if (end == std::string::npos) end = road.size();
      const std::string line = road.substr(at, end - at);
      at = end + 1;
      if (line.find("fail") == std::string::npos && line.find("Fail") == std::string::npos) continue;
      if (line.find("GetBssIndex failed (error 13)!") != std::string::npos) continue;
      if (line.find("halUpdateBdRateParams failed for STA ID: 255") != std::string::npos) continue;
      out.push_back(line);
    }
    return out;
  }
  static sim::AccessPointPeer::Config ap_config(bool echo, uint8_t ap_channel = 6) {
    sim::AccessPointPeer::Config c;
    c.ssid = "home";
    c.bssid = kBssid;
    c.mhz = 2407 + 5u * ap_channel;
    c.mgmt_queue = 3;  // the receive path to the host
    c.data_queue = 3;
    c.fields.chain = true;
    c.echo = echo;
    return c;
  }
  // The host's answers of `type` to a message (other indications are kept apart).
  Bytes ask(const Bytes& m, uint16_t type) {
    // Virtual time in steps, not until idle: the access point's beacons and the
    // power-save timers keep the chip busy.
    rig.apps.write_packet(rig.wlan, m.data(), static_cast<uint32_t>(m.size()));
    Bytes found;
    for (int t = 0; t < 200 && found.empty(); ++t) {
      run_ms(1);
      for (Bytes& p : rig.apps.read_packets(rig.wlan))
        if (type_of(p) == type && found.empty()) found = p;
    }
    EXPECT_FALSE(found.empty()) << "no answer " << type << " to " << type_of(m);
    found.resize(std::max<size_t>(found.size(), 32), 0xee);
    return found;
  }
  void run_ms(uint64_t ms) {
    chip.run_for(ms * kTicksPerMs);
    for (auto& r : host.take_received()) got.push_back(std::move(r));
  }
  // The received frames of the host ring of type/subtype.
  std::vector<Bytes> got_of(uint8_t type, uint8_t subtype) const {
    std::vector<Bytes> out;
    for (const auto& r : got)
      if (r.frame.size() >= 24 && (r.frame[0] >> 2 & 3) == type && (r.frame[0] >> 4) == subtype) out.push_back(r.frame);
    return out;
  }
  // The whole join as the host does it (self station, JOIN, authentication and
  // association through the management ring, CONFIG_BSS, then CONFIG_STA updating the
  // self station with its AID and rates); what the host then puts in the BDs of frames
  // to the access point. Without `self_update` the self station keeps no AID (the
  // firmware then does not see itself in the TIM) and rate adaptation stays off.
  sim::WlanHostDriver::TxMeta associate(uint32_t qos_info = 0x100, bool self_update = true) {
    const Bytes self = ask(add_self(), 126);
    EXPECT_EQ(ld32(self.data() + 8), 0u);
    self_meta = {self[12], self[13], 0, 0, 6};
    EXPECT_EQ(ld32(ask(join(channel), 21).data() + 8), 0u);
    EXPECT_TRUE(host.send(auth_frame(), self_meta, true));
    run_ms(5);
    EXPECT_TRUE(host.send(assoc_frame(qos_info), self_meta, true));
    run_ms(5);
    const Bytes bss = ask(config_bss(channel), 17);
    const auto* rsp = reinterpret_cast<const tHalConfigBssRsp*>(bss.data());
    EXPECT_EQ(rsp->status, 0u);
    if (self_update) {
      EXPECT_EQ(ld32(ask(config_sta_self(self_meta.sta, aid_from_association()), 13).data() + 8), 0u);
    }
    return {rsp->bssStaIdx, rsp->dpuDescIndx, 0, 0, 6};
  }
  // The AID of the association response in the host's ring (its two top bits
  // cleared); 0 when none came.
  uint16_t aid_from_association() const {
    for (const Bytes& f : got_of(0, 1))
      if (f.size() >= 30) return static_cast<uint16_t>((f[28] | f[29] << 8) & 0x3fff);
    return 0;
  }
  // ENTER_BMPS for BSS 0 on the TBTT of the access point's last beacon on the air
  // (DTIM period 1); the answer's status.
  uint32_t enter_bmps() {
    uint64_t tbtt = 0;
    for (const sim::AirFrame& a : chip.wlan().medium().frames())
      if (!a.sent && a.mpdu.size() > 32 && a.mpdu[0] == 0x80) std::memcpy(&tbtt, &a.mpdu[24], 8);
    EXPECT_NE(tbtt, 0u) << "the access point beacons";
    Bytes enter = wlan_test::hal_msg(78, 28);
    std::memcpy(enter.data() + 9, &tbtt, 8);
    enter[18] = 1;  // DTIM period
    return ld32(ask(enter, 97).data() + 8);
  }
  // Associated with the access point beaconing, CFG `cfgId` set to `value`, then in
  // BMPS; the ENTER_BMPS answer's status.
  uint32_t doze_with_cfg(uint16_t cfgId, uint32_t value) {
    tx.complete_on_air(true);
    ap.start_beacons(1);
    associate();
    EXPECT_EQ(ld32(ask(update_cfg(cfgId, value), 49).data() + 8), 0u);
    run_ms(320);
    return enter_bmps();
  }
  // Associated with U-APSD for best effort (WMM QoS Info) and in BMPS, the frames
  // completed by what the air answers and the access point beaconing; the BDs' meta.
  sim::WlanHostDriver::TxMeta doze_with_uapsd_for_best_effort() {
    tx.complete_on_air(true);
    ap.start_beacons(1);
    const sim::WlanHostDriver::TxMeta meta = associate(0x08);
    EXPECT_EQ(ap.uapsd_acs(kSelf), 0x08);
    run_ms(320);
    EXPECT_EQ(enter_bmps(), 0u);
    return meta;
  }
  // ENTER_UAPSD for BSS 0 with the trigger- and delivery-enabled ACs of `acs`; the
  // answer's status.
  uint32_t enter_uapsd(uint8_t acs) {
    Bytes m = hal_msg(80, 10);
    m[8] = acs;
    return ld32(ask(m, 99).data() + 8);
  }
  sim::Chip& chip;
  wlan_test::Rig rig;
  sim::RxInjector rx;
  sim::TxReader tx;
  sim::WlanHostDriver host;
  sim::AccessPointPeer ap;
  uint8_t channel;
  std::vector<sim::WlanHostDriver::Rx> got;
  uint32_t log_mark = 0;
  sim::WlanHostDriver::TxMeta self_meta;
};

}  // namespace station_road
