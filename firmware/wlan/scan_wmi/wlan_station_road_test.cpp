// The station's road from the host's side only: HAL messages on "WLAN_CTRL" and frames
// through the host driver's DXE rings (sim/chip_wlan_dxe_host.h), against an access
// point on the air. Judged by tshark on the air capture, by what the access point
// heard and by what reached the host's receive ring.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "chip_wlan.h"
#include "chip_wlan_air.h"
#include "chip_wlan_air_ap_peer.h"
#include "chip_wlan_dxe_host.h"
#include "chip_wlan_medium.h"
#include "firmware_test.h"
#include "hal_life_layouts.h"
#include "wlan_air_tshark.h"
#include "wlan_log.h"
#include "wlan_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using wlan_test::hal_msg;

const std::array<uint8_t, 6> kSelf = {0x02, 0x00, 0x00, 0x00, 0x00, 0x31};
const std::array<uint8_t, 6> kBssid = {0x02, 0xaa, 0x00, 0x00, 0x00, 0x06};
const std::array<uint8_t, 6> kServer = {0x02, 0x5e, 0x00, 0x00, 0x00, 0x01};  // behind the AP
constexpr uint64_t kTicksPerMs = 19200;

uint16_t type_of(const Bytes& p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t ld32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

Bytes header(uint8_t fc0, uint8_t fc1, const std::array<uint8_t, 6>& a1, const std::array<uint8_t, 6>& a2,
             const std::array<uint8_t, 6>& a3) {
  Bytes f = {fc0, fc1, 0, 0};
  f.insert(f.end(), a1.begin(), a1.end());
  f.insert(f.end(), a2.begin(), a2.end());
  f.insert(f.end(), a3.begin(), a3.end());
  f.insert(f.end(), 2, 0);  // sequence control: the transmit engine numbers it
  return f;
}

// An LLC/SNAP body of the local experimental EtherType with `n` payload bytes.
Bytes payload(size_t n, uint8_t seed) {
  Bytes b = {0xaa, 0xaa, 0x03, 0, 0, 0, 0x88, 0xb5};
  for (size_t i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(seed + i * 7));
  return b;
}

struct Road {
  explicit Road(sim::Chip& c, uint32_t rx_buffers = 16)
      : chip(c), rig(c), rx(c), tx(c), host(c, rx_buffers), ap(c, rx, ap_config()) {
    EXPECT_EQ(rig.open_and_start().size(), 1u);
    log_mark = gWlanLogRings[WLAN_LOG_RING_TASK].written;
  }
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
  static sim::AccessPointPeer::Config ap_config() {
    sim::AccessPointPeer::Config c;
    c.ssid = "home";
    c.bssid = kBssid;
    c.mhz = 2437;
    c.mgmt_queue = 3;  // the receive path to the host
    c.data_queue = 3;
    c.fields.chain = true;
    return c;
  }
  // The host's answers of `type` to a message (other indications are kept apart).
  Bytes ask(const Bytes& m, uint16_t type) {
    rig.send(m);
    run_ms(5);
    Bytes found;
    for (Bytes& p : rig.apps.read_packets(rig.wlan)) {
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
  sim::Chip& chip;
  wlan_test::Rig rig;
  sim::RxInjector rx;
  sim::TxReader tx;
  sim::WlanHostDriver host;
  sim::AccessPointPeer ap;
  std::vector<sim::WlanHostDriver::Rx> got;
  uint32_t log_mark = 0;
};

Bytes add_self() {
  Bytes m = hal_msg(125, HAL_ADD_STA_SELF_LEN);
  std::memcpy(m.data() + 8, kSelf.data(), 6);
  return m;
}

Bytes join(uint8_t channel) {
  Bytes m = hal_msg(20, 31);
  std::memcpy(m.data() + 8, kBssid.data(), 6);
  m[14] = channel;
  std::memcpy(m.data() + 15, kSelf.data(), 6);
  m[26] = 1;  // link state: before association
  m[30] = 20;
  return m;
}

Bytes config_bss() {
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
  r.channel = 6;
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
  r.sta.opRateMode = 4;  // 11b and 11g, the rates the access point offers (500 kb/s units)
  const uint16_t b[4] = {2, 4, 11, 22}, g[8] = {12, 18, 24, 36, 48, 72, 96, 108};
  std::memcpy(r.sta.rates11b, b, sizeof b);
  std::memcpy(r.sta.ratesOfdm, g, sizeof g);
  r.maxTxPower = 20;
  Bytes m(HAL_CONFIG_BSS_REQ_LEN);
  std::memcpy(m.data(), &r, m.size());
  return m;
}

}  // namespace

// Self station, JOIN to the access point's channel, open authentication and
// association sent by the host through its management ring, CONFIG_BSS, three QoS
// data frames up and two 1500-byte frames down, and the access point's
// deauthentication reaching the host.
FW_TEST(WlanStationRoad, JoinDataAndDeauthenticationFromTheHost) {
  Road R(chip);
  const Bytes self = R.ask(add_self(), 126);
  ASSERT_EQ(ld32(self.data() + 8), 0u);
  const uint8_t selfSta = self[12], selfDpu = self[13];
  ASSERT_EQ(ld32(R.ask(join(6), 21).data() + 8), 0u);

  // Open authentication and association, as the host's own management frames.
  const sim::WlanHostDriver::TxMeta selfMeta{selfSta, selfDpu, 0, 0, 6};
  Bytes auth = header(0xb0, 0, kBssid, kSelf, kBssid);
  auth.insert(auth.end(), {0, 0, 1, 0, 0, 0});
  ASSERT_TRUE(R.host.send(auth, selfMeta, true));
  R.run_ms(5);
  ASSERT_EQ(R.got_of(0, 11).size(), 1u) << "the authentication answer reached the host";
  Bytes assoc = header(0x00, 0, kBssid, kSelf, kBssid);
  assoc.insert(assoc.end(), {0x21, 0x04, 10, 0});  // capabilities, listen interval 10
  assoc.insert(assoc.end(), {0, 4, 'h', 'o', 'm', 'e', 1, 4, 0x82, 0x84, 0x8b, 0x96});
  ASSERT_TRUE(R.host.send(assoc, selfMeta, true));
  R.run_ms(5);
  const std::vector<Bytes> assocRsp = R.got_of(0, 1);
  ASSERT_EQ(assocRsp.size(), 1u);
  EXPECT_EQ((assocRsp[0][28] | assocRsp[0][29] << 8) & 0x3fff, R.ap.last_aid());

  const Bytes bss = R.ask(config_bss(), 17);
  const auto* rsp = reinterpret_cast<const tHalConfigBssRsp*>(bss.data());
  ASSERT_EQ(rsp->status, 0u);
  const sim::WlanHostDriver::TxMeta apMeta{rsp->bssStaIdx, rsp->dpuDescIndx, 0, 0, 6};

  // Up: three QoS data frames of TID 0 to a server behind the access point.
  for (uint8_t i = 0; i < 3; ++i) {
    Bytes d = header(0x88, 0x01, kBssid, kSelf, kServer);
    d.insert(d.end(), {0, 0});  // QoS control: TID 0
    const Bytes body = payload(1492, i);
    d.insert(d.end(), body.begin(), body.end());
    ASSERT_TRUE(R.host.send(d, apMeta, false));
  }
  R.run_ms(5);
  ASSERT_EQ(R.ap.data().size(), 3u);
  for (uint8_t i = 0; i < 3; ++i) {
    const Bytes want = payload(1492, i);
    EXPECT_TRUE(R.ap.data()[i].size() == 26 + want.size() &&
                std::equal(want.begin(), want.end(), R.ap.data()[i].begin() + 26))
        << "frame " << int{i} << " reached the access point whole";
  }
  EXPECT_EQ(R.host.tx_pending(), 0u);

  // Down: two frames of 1500 bytes reach the host's ring intact.
  for (uint8_t i = 0; i < 2; ++i) R.ap.send_data(kSelf, payload(1492, static_cast<uint8_t>(0x40 + i)));
  R.run_ms(5);
  const std::vector<Bytes> down = R.got_of(2, 0);
  ASSERT_EQ(down.size(), 2u);
  for (uint8_t i = 0; i < 2; ++i) {
    const Bytes want = payload(1492, static_cast<uint8_t>(0x40 + i));
    ASSERT_EQ(down[i].size(), 24 + want.size());
    EXPECT_TRUE(std::equal(want.begin(), want.end(), down[i].begin() + 24)) << "frame " << int{i};
  }

  R.ap.deauthenticate(kSelf, 3);
  R.run_ms(5);
  ASSERT_EQ(R.got_of(0, 12).size(), 1u) << "the deauthentication reached the host";

  const std::string pcap = testing::TempDir() + "station_road.pcap";
  ASSERT_TRUE(chip.wlan().medium().write_pcap(pcap));
  const auto f = sim::tshark_fields(pcap, "wlan.fc.type != 1",
                                    {"wlan.fc.type_subtype", "wlan.ra", "wlan.ta", "wlan.da", "wlan.seq", "wlan.duration",
                                     "wlan.fcs.status", "wlan.fixed.status_code", "wlan.fixed.aid", "wlan.fixed.reason_code",
                                     "_ws.malformed"});
  std::vector<std::vector<std::string>> up, auths, assocs, deauths;
  for (const auto& r : f) {
    EXPECT_EQ(r[6], "1") << "good FCS";
    EXPECT_EQ(r[10], "") << "not malformed";
    if (r[0] == "0x0028" && r[2] == "02:00:00:00:00:31") up.push_back(r);
    if (r[0] == "0x000b") auths.push_back(r);
    if (r[0] == "0x0000" || r[0] == "0x0001") assocs.push_back(r);
    if (r[0] == "0x000c") deauths.push_back(r);
  }
  ASSERT_EQ(up.size(), 3u);
  const int seq0 = std::stoi(up[0][4]);
  for (size_t i = 0; i < up.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(up[i][1], "02:aa:00:00:00:06");
    EXPECT_EQ(up[i][3], "02:5e:00:00:00:01");
    EXPECT_EQ(std::stoi(up[i][4]), (seq0 + static_cast<int>(i)) & 0xfff) << "TID 0's numbers in turn";
    EXPECT_EQ(up[i][5], "314") << "SIFS and an ACK at 1 Mb/s";
  }
  ASSERT_EQ(auths.size(), 2u);
  EXPECT_EQ(auths[1][7], "0x0000");
  ASSERT_EQ(assocs.size(), 2u);
  EXPECT_EQ(assocs[0][2], "02:00:00:00:00:31");
  EXPECT_EQ(assocs[1][7], "0x0000");
  EXPECT_NE(assocs[1][8], "");
  ASSERT_EQ(deauths.size(), 1u);
  EXPECT_EQ(deauths[0][9], "0x0003");
  EXPECT_NE(assocs[0][4], auths[0][4]) << "the station's management frames are numbered in turn";
  EXPECT_EQ(R.unexpected_failures(), std::vector<std::string>{});
}

// Back-pressure both ways. Down: while the host holds its 4 receive buffers, the
// frames beyond them wait in the host queue and follow, in order and whole, once the
// buffers come back. Up: while the idle lists are empty a frame waits in the host's
// ring and goes on the air when units come back.
FW_TEST(WlanStationRoad, HostRingsWaitForBuffers) {
  Road R(chip, 4);
  const Bytes self = R.ask(add_self(), 126);
  ASSERT_EQ(ld32(R.ask(join(6), 21).data() + 8), 0u);
  R.host.hold_buffers(true);
  for (uint8_t i = 0; i < 7; ++i) R.ap.send_data(kSelf, payload(300, i));
  R.run_ms(5);
  EXPECT_EQ(R.got_of(2, 0).size(), 4u) << "one frame per receive buffer";
  EXPECT_EQ(chip.wlan().bmu().wq(3).nr, 3u) << "the rest wait in the host queue";
  EXPECT_GT(R.host.channels().stalls(sim::kDxeChRxLow), 0u);
  R.host.hold_buffers(false);
  R.run_ms(5);
  const std::vector<Bytes> down = R.got_of(2, 0);
  ASSERT_EQ(down.size(), 7u);
  for (uint8_t i = 0; i < 7; ++i) {
    const Bytes want = payload(300, i);
    EXPECT_TRUE(down[i].size() == 24 + want.size() && std::equal(want.begin(), want.end(), down[i].begin() + 24))
        << "frame " << int{i} << " in order and whole";
  }
  EXPECT_EQ(chip.wlan().bmu().wq(3).nr, 0u);

  // Up: no idle units.
  sim::BmuModel& bmu = chip.wlan().bmu();
  std::vector<uint32_t> kept;
  for (uint32_t q : {0u, 27u})
    while (uint32_t bd = bmu.hw_pop(q)) kept.push_back(bd);
  Bytes auth = header(0xb0, 0, kBssid, kSelf, kBssid);
  auth.insert(auth.end(), {0, 0, 1, 0, 0, 0});
  ASSERT_TRUE(R.host.send(auth, {self[12], self[13], 0, 0, 6}, true));
  R.run_ms(2);
  EXPECT_EQ(R.host.tx_pending(), 1u) << "the frame waits in the ring";
  EXPECT_GT(R.host.channels().stalls(sim::kDxeChTxMgmt), 0u);
  EXPECT_TRUE(R.ap.heard_of(0, 11).empty());
  for (uint32_t bd : kept) bmu.hw_push(bd < sim::kBmuCmemBds ? 27 : 0, bd);
  R.run_ms(2);
  EXPECT_EQ(R.host.tx_pending(), 0u);
  EXPECT_EQ(R.ap.heard_of(0, 11).size(), 1u) << "sent once units came back";
}
