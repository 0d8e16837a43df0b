// The SoftAP on the chip model: the beacon template at each pre-beacon interrupt
// (TIM, DTIM count, sequence number, the handshake), the TIM rules in one table,
// overlapping-BSS protection and the protection mask, probe requests answered from
// the template, the clients' power save (source 92, the broadcast queue, the link
// monitor), the software queues with duplicate detection and reassembly, and
// proximity probing (message 0x13A, job 51).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "chip_wlan_medium.h"
#include "chip_wlan_mtu_beacon.h"
#include "dalsys.h"
#include "diag_test_support.h"
#include "hal_ind_msgs.h"
#include "hal_mem_map.h"
#include "hal_ra_ctx.h"
#include "hal_templates.h"
#include "hal_tpe.h"
#include "slm_ap.h"
#include "slm_coex.h"
#include "slm_net_test_support.h"
#include "slm_p2p_test_support.h"
#include "slm_rx_route.h"
#include "slm_tx.h"
#include "wlan_util_io.h"

namespace {

using namespace slm_net;
using hal_bytes::ld32;
using hal_bytes::st32;
constexpr uint64_t kMs = 19200;
constexpr uint8_t kBssid[6] = {0x02, 0, 0, 0, 0x5a, 0};
constexpr uint8_t kBcastSta = kOther;  // station 3: the BSS's broadcast station
constexpr uint8_t kClient = 5;         // AID 5
constexpr uint32_t kTpeWordInit = 0xffffffffu;

// A beacon with SSID "abc", one rate and a TIM element with a 5-byte bitmap; `frag`
// in the fragment bits (0 as an access point sends it).
std::vector<uint8_t> ap_beacon(uint32_t* timAt, uint8_t frag) {
  std::vector<uint8_t> f = {0x80, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  f.insert(f.end(), kBssid, kBssid + 6);
  f.insert(f.end(), kBssid, kBssid + 6);
  f.insert(f.end(), {frag, 0x00});
  f.insert(f.end(), 8, 0);
  f.insert(f.end(), {0x64, 0x00, 0x01, 0x00});
  f.insert(f.end(), {0, 3, 'a', 'b', 'c', 1, 1, 0x82});
  *timAt = static_cast<uint32_t>(f.size());
  f.insert(f.end(), {5, 8, 0, 2, 0, 0, 0, 0, 0, 0});
  return f;
}

// BSS 0 as a SoftAP (own station 2, broadcast station 3) with the client stations
// a test adds, its beacon template (fragment bits `frag`) in the TPE's beacon memory.
struct Ap : Net {
  uint32_t timAt = 0;
  explicit Ap(sim::Chip& c, uint8_t frag = 0) : Net(c) {
    tHalBssEntry& b = bss(0);
    b.systemRole = 1;
    b.halBssPersona = 1;
    b.beaconInterval = 100;
    b.dtimPeriod = 2;
    b.selfStaIdx = kSelf;
    b.bcastStaIdx = kBcastSta;
    b.ssid[0] = 3;
    std::memcpy(b.ssid + 1, "abc", 3);
    sta(kBcastSta).staType = 3;
    gApCtx.bss[0] = {};
    gApCtx.bss[0].preBeaconLead = 2;
    gApCtx.bss[0].linkMonTimeoutMs = 3000;
    gApCtx.protectionMask = 0;
    for (ApStaState& s : gApCtx.sta) s = {};
    gRaStaCtx[kClient].mpduAttemptTotal = 0;
    chip.wlan().mtu_beacon().set_dtim_period(2);
    on([&] {
      const std::vector<uint8_t> f = ap_beacon(&timAt, frag);
      halTpe_UpdateBeacon(pMac, f.data(), 0, static_cast<uint32_t>(f.size()));
      halTemplates.timOffset[0] = static_cast<uint16_t>(HAL_TPE_BEACON_HEADER + timAt);
    });
  }
  void add_client(uint8_t s, uint16_t aid, bool qos = false) {
    tHalStaEntry& e = sta(s);
    e.flags = static_cast<uint8_t>(1 | (qos ? 0x10 : 0));
    e.bssIdx = 0;
    e.assocId = aid;
    e.staType = 1;
    const uint8_t mac[6] = {0x02, 0, 0, 0, 0x6c, s};
    std::memcpy(e.mac, mac, 6);
    hal_table::set_member_bit(0, s, true);
    on([&] {
      if (const uint32_t a = slmCommonTxDescFieldAddr(s)) halWriteDeviceMemory(a, &kTpeWordInit, 4);
    });
  }
  // Runs `f` on the component task and gives it 1 ms (for a chip that is never idle).
  template <typename F>
  void now(F f) {
    diag_test::component_work() = f;
    chip.interrupts().pulse(diag_test::kComponentLine);
    chip.run_for(kMs);
  }
  std::vector<uint8_t> beacon() {
    std::vector<uint8_t> f;
    on([&] { f = p2p_test::read_template(0); });
    return f;
  }
  uint32_t tpe_word(uint8_t s) {
    uint32_t w = 0;
    on([&] { halReadDeviceMemory(slmCommonTxDescFieldAddr(s), &w, 4); });
    return w;
  }
  // A frame from client `s` with the PM bit given, seen by the power-save engine.
  void client_frame(uint8_t s, bool pm) {
    const uint8_t mac[6] = {0x02, 0, 0, 0, 0x6c, s};
    sim::RxFields f;
    f.tx_sta = s;
    f.rx_sta = kSelf;
    inject(3, frame(0x48, static_cast<uint8_t>(0x01 | (pm ? 0x10 : 0)), kBssid, mac), f);
    bmu().take_host_frames();
  }
  // A frame waiting for hardware station `s` on BTQM queue `q` (QoS NULL when asked).
  uint32_t queue_frame(uint8_t s, uint8_t q, bool qosNull = false) {
    const uint32_t bd = rx.take_free_bd();
    rx.write(bd, frame(qosNull ? 0xc8 : 0x08, 0x02, kBssid, kBssid), {});
    std::vector<uint32_t> chain = bmu().btqm_chain(s, q);
    chain.push_back(bd);
    bmu().set_btqm_chain(s, q, chain);
    return bd;
  }
  ApTimRecord& tim() { return gApCtx.bss[0].tim; }
  void build_tim() {
    on([&] { ApBeacon_UpdateTim(0); });
  }
  uint64_t bitmap() {
    const std::vector<uint8_t> f = beacon();
    uint64_t m = 0;
    for (uint32_t i = 0; i < 5; ++i) m |= uint64_t{f[timAt + 5 + i]} << (8 * i);
    return m;
  }
};

// Source 18 fires the lead before each TBTT and is armed again for the next; each
// beacon carries the sequence number after the last one with the low bits kept and
// the DTIM count of the timing unit; a sleeping client with a frame queued gets its
// bit, read back by tshark. Once the beacons run the chip is never idle: the test
// runs the firmware's side through the component line and reads the chip directly.
FW_TEST(SoftAp, BeaconRoad) {
  Ap A(chip);
  A.add_client(kClient, 5);
  uint32_t tpl = 0, desc = 0;
  A.on([&] {
    tpl = ApBeacon_TemplateAddr(0);
    desc = slmCommonTxDescFieldAddr(kClient);
  });
  auto beacon = [&] {
    std::vector<uint8_t> raw(HAL_TPE_BEACON_BYTES);
    for (uint32_t i = 0; i < raw.size(); i += 4) st32(&raw[i], chip.memory().read(tpl + i, 4));
    const uint32_t len = (ld32(&raw[0]) >> 13 & 0xfff) - 4;
    std::vector<uint8_t> f(len);
    for (uint32_t i = 0; i < len; ++i) {
      const uint32_t at = HAL_TPE_BEACON_HEADER + i;
      f[i] = raw[(at & ~3u) + 3 - (at & 3)];
    }
    return f;
  };
  auto client = [&](bool pm) {
    const uint8_t mac[6] = {0x02, 0, 0, 0, 0x6c, kClient};
    sim::RxFields rf;
    rf.tx_sta = kClient;
    A.rx.inject(3, frame(0x48, static_cast<uint8_t>(0x01 | (pm ? 0x10 : 0)), kBssid, mac), rf);
    chip.run_for(kMs);
    A.bmu().take_host_frames();
  };
  A.now([&] { ApBeacon_InitPreBeaconTmr(0, 100); });
  chip.run_for(320 * kMs);
  const std::vector<uint64_t>& fired = chip.wlan().mtu_beacon().pre_beacon_times();
  ASSERT_EQ(fired.size(), 3u);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(fired[i], (i + 1) * 102400u - 2048u);
  EXPECT_EQ(A.reg(AP_REG_PRE_BEACON), 4u * 102400u - 2048u);
  std::vector<uint8_t> f = beacon();
  ASSERT_GE(f.size(), A.timAt + 10);
  EXPECT_EQ((f[22] | f[23] << 8), 2 << 4);  // the third beacon: number 2
  // On the air: a beacon at each TBTT from the first after the start, each numbered once.
  std::vector<uint16_t> aired;
  for (const sim::AirFrame& a : chip.wlan().medium().frames())
    if (a.sent && a.mpdu[0] == 0x80) aired.push_back(static_cast<uint16_t>((a.mpdu[22] | a.mpdu[23] << 8) >> 4));
  EXPECT_EQ(aired, (std::vector<uint16_t>{0, 1, 2}));
  // Written at the pre-beacon: the count of the beacon sent since (the unit has moved on).
  EXPECT_EQ(f[A.timAt + 2], ((A.reg(AP_REG_DTIM) >> 16 & 0xff) + 1) % 2);
  EXPECT_EQ(f[A.timAt + 3], 2);  // the period as the host wrote it

  // PM 1 from the client: source 92, its bit, the TPE word's queue field cleared.
  client(true);
  EXPECT_EQ(A.reg(AP_REG_PS_BITMAP), 1u << (16 + kClient) | 1u);
  EXPECT_EQ(gApCtx.sta[kClient].inPs, 1);
  EXPECT_EQ(chip.memory().read(desc, 4), kTpeWordInit & 0xfe00003fu);
  A.queue_frame(kClient, 1);
  chip.run_for(100 * kMs);
  f = beacon();
  EXPECT_EQ(f[A.timAt + 5], 1u << 5);
  if (p2p_test::have_tshark()) {
    EXPECT_EQ(p2p_test::dissect(f, "-e wlan.tim.partial_virtual_bitmap"), "2000000000");
    EXPECT_EQ(p2p_test::dissect(f, "-e wlan.seq"), "3");
  }
  // Awake again: with no reason left the field comes back from the saved queue mask.
  slmCommonGetStaPrivInfo(kClient)->txQueueMask = 0x5555u << 1;
  client(false);
  EXPECT_EQ(gApCtx.sta[kClient].inPs, 0);
  EXPECT_EQ(chip.memory().read(desc, 4), (kTpeWordInit & 0xfe00003fu) | 0x5555u << 6);
}

// The sequence number written into the template keeps the fragment bits as the host
// wrote them (fragment number 5 on purpose: a beacon is never fragmented, and tshark's
// defragmenter misreads the frame on the air).
FW_TEST(SoftAp, SequenceNumberKeepsTheTemplatesFragmentBits) {
  Ap A(chip, 5);
  A.on([&] { ApBeacon_UpdateBeacon(0); });
  const std::vector<uint8_t> f = A.beacon();
  EXPECT_EQ((f[22] | f[23] << 8), 5) << "number 0, fragment 5";
}

// The handshake's writes (bit 16 cleared, the request, the grant read, bit 22), and a
// grant that never comes: after 1001 reads the write goes ahead with this beacon's
// DTIM count and bitmap.
FW_TEST(SoftAp, TemplateHandshake) {
  Ap A(chip);
  A.add_client(kClient, 5);
  chip.memory().reg(AP_REG_DTIM).value = 1u << 16;
  const size_t handed = chip.wlan().tpe().beacons_sent().size();
  A.on([&] { ApBeacon_UpdateBeacon(0); });
  EXPECT_EQ(chip.wlan().tpe().beacons_sent().size(), handed + 1);  // bit 22 hands it to the engine
  EXPECT_EQ(A.beacon()[A.timAt + 2], 1);
  chip.wlan().tpe().hold_beacon_ack(true);
  chip.memory().reg(AP_REG_PS_BITMAP).value = 1u << (16 + kClient) | 1;
  A.client_frame(kClient, true);
  A.queue_frame(kClient, 0);
  chip.memory().reg(AP_REG_DTIM).value = 0;
  const uint64_t t0 = chip.wlan().mtu().tsf(0);
  A.on([&] { ApBeacon_UpdateBeacon(0); });
  EXPECT_GE(chip.wlan().mtu().tsf(0) - t0, 1000u);  // 1001 reads, 1 us apart
  const std::vector<uint8_t> f = A.beacon();
  EXPECT_EQ(f[A.timAt + 2], 0);
  EXPECT_EQ(f[A.timAt + 5], 1u << 5);
  EXPECT_EQ((f[22] | f[23] << 8) >> 4, 1);
  chip.wlan().tpe().hold_beacon_ack(false);
}

// A new beacon template from the host (message 63) gets the firmware's TIM at once:
// the sleeping client's bit, with the sequence number the next beacon carries left
// where it was.
FW_TEST(SoftAp, HostTemplateGetsTheTim) {
  Ap A(chip);
  A.add_client(kClient, 5);
  A.client_frame(kClient, true);
  A.queue_frame(kClient, 1);
  A.on([&] { ApBeacon_UpdateBeacon(0); });
  ASSERT_EQ(A.bitmap(), 1u << 5);
  const uint32_t seq = A.tim().flags & 0xfff;
  std::memcpy(A.bss(0).bssid, kBssid, 6);
  uint32_t timAt = 0;
  const std::vector<uint8_t> f = ap_beacon(&timAt, 0);
  std::vector<uint8_t> m = wlan_test::hal_msg(63, HAL_SEND_BEACON_LEN);
  st32(m.data() + 12, static_cast<uint32_t>(f.size()));
  std::memcpy(m.data() + 16, f.data(), f.size());
  std::memcpy(m.data() + 396, kBssid, 6);
  st32(m.data() + 402, timAt + 4);  // the message's offsets count 4 bytes more
  A.rig.send(m);
  bool answered = false;
  for (const auto& p : A.rig.apps.read_packets(A.rig.wlan))
    if ((p[0] | p[1] << 8) == 64) answered = ld32(p.data() + 8) == 0;
  EXPECT_TRUE(answered);
  EXPECT_EQ(A.bitmap(), 1u << 5);
  const std::vector<uint8_t> b = A.beacon();
  EXPECT_EQ(static_cast<uint32_t>(b[22] | b[23] << 8) >> 4, seq);
  EXPECT_EQ(A.tim().flags & 0xfff, seq);
  if (p2p_test::have_tshark()) {
    EXPECT_EQ(p2p_test::dissect(b, "-e wlan.tim.partial_virtual_bitmap"), "2000000000");
  }
}

// A host template whose TIM carries a one-byte bitmap (length 4) keeps the element
// behind it: the sleeping client's bit goes into that byte, and nothing past it.
FW_TEST(SoftAp, ShortHostTimKeepsTheNextElement) {
  Ap A(chip);
  A.add_client(kClient, 5);
  A.client_frame(kClient, true);
  A.queue_frame(kClient, 1);
  std::memcpy(A.bss(0).bssid, kBssid, 6);
  uint32_t timAt = 0;
  std::vector<uint8_t> f = ap_beacon(&timAt, 0);
  f.resize(timAt);
  f.insert(f.end(), {5, 4, 0, 2, 0, 0});                 // TIM, one bitmap byte
  f.insert(f.end(), {42, 1, 0x04});                      // ERP: Barker preamble
  f.insert(f.end(), {221, 4, 0x00, 0x11, 0x22, 0x33});  // vendor specific
  std::vector<uint8_t> m = wlan_test::hal_msg(63, HAL_SEND_BEACON_LEN);
  st32(m.data() + 12, static_cast<uint32_t>(f.size()));
  std::memcpy(m.data() + 16, f.data(), f.size());
  std::memcpy(m.data() + 396, kBssid, 6);
  st32(m.data() + 402, timAt + 4);
  A.rig.send(m);
  A.on([&] { ApBeacon_UpdateBeacon(0); });
  const std::vector<uint8_t> b = A.beacon();
  ASSERT_GE(b.size(), f.size());
  EXPECT_EQ(b[timAt + 1], 4);
  EXPECT_EQ(b[timAt + 5], 1u << 5) << "AID 5 in the one bitmap byte";
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + timAt + 6, b.begin() + f.size()),
            std::vector<uint8_t>(f.begin() + timAt + 6, f.end()));
  if (p2p_test::have_tshark()) {
    EXPECT_EQ(p2p_test::dissect(b, "-e wlan.tim.partial_virtual_bitmap"), "20");
    EXPECT_EQ(p2p_test::dissect(b, "-e wlan.erp_info.barker_preamble_mode"), "1");
  }
}

// The TIM rules, one row each: the client's delivery mask, what is queued where, the
// QoS-NULL feature, the AID, and whether it sleeps.
FW_TEST(SoftAp, TimTable) {
  struct Row {
    const char* name;
    uint16_t aid;
    uint16_t delivery;
    uint8_t queue;
    bool qosNull, feature20, asleep;
    uint64_t bitmap;
    uint8_t counted;
  };
  const Row rows[] = {
      {"lone QoS NULL, all eight delivery-enabled", 5, 0xff, 2, true, true, true, 0, 1},
      {"lone QoS NULL without the feature", 5, 0xff, 2, true, false, true, 1u << 5, 0},
      {"delivery-enabled queues only, all eight", 5, 0xff, 3, false, true, true, 1u << 5, 0},
      {"delivery-enabled queues only, some", 5, 0x0f, 3, false, true, true, 0, 1},
      {"outside the delivery mask", 5, 0x0f, 5, false, true, true, 1u << 5, 0},
      {"AID 39", 39, 0, 0, false, false, true, uint64_t{1} << 39, 0},
      {"AID 40: an entry, no bit", 40, 0, 0, false, false, true, 0, 0},
      {"awake with data", 5, 0, 0, false, false, false, 0, 0},
  };
  Ap A(chip);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    for (uint8_t q = 0; q < AP_QUEUES; ++q) A.bmu().set_btqm_chain(kClient, q, {});
    gApCtx.sta[kClient] = {};
    A.tim() = {};
    A.add_client(kClient, r.aid);
    gApCtx.sta[kClient].deliveryMask = r.delivery;
    A.bss(0).psParams.uPsFeatures = r.feature20 ? 1u << 20 : 0;
    if (r.asleep) A.client_frame(kClient, true);
    A.queue_frame(kClient, r.queue, r.qosNull);
    A.build_tim();
    uint64_t map = 0;
    for (uint32_t i = 0; i < A.tim().entryCount; ++i)
      if ((A.tim().entries[i] >> 1 & 0xff) < 40) map |= uint64_t{1} << (A.tim().entries[i] >> 1 & 0xff);
    EXPECT_EQ(map, r.bitmap);
    if (A.tim().flags & AP_TIM_CHANGED) {
      EXPECT_EQ(A.bitmap(), r.bitmap);
    }
    EXPECT_EQ(A.tim().clientsCounted, r.counted);
    const bool entry = r.bitmap || r.aid >= 40;
    EXPECT_EQ(A.tim().entryCount, entry ? 1 : 0);
    // The smallest AID entered, starting from 32, and the largest; both 0 with no entry.
    EXPECT_EQ(A.tim().minAid, entry ? std::min<uint16_t>(r.aid, 32) : 0);
    EXPECT_EQ(A.tim().maxAid, entry ? r.aid : 0);
    A.client_frame(kClient, false);
  }
}

// Group-addressed frames with a sleeper: bitmap-control bit 0 and the broadcast
// queue enabled at DTIM count 0, nothing at count 1; the broadcast queue is disabled
// while the hardware counts a sleeper and enabled when the count is 0.
FW_TEST(SoftAp, BroadcastAtDtim) {
  Ap A(chip);
  A.add_client(kClient, 5);
  A.client_frame(kClient, true);
  EXPECT_EQ(gApCtx.bss[0].bcastQueueStatus, 0);
  A.queue_frame(kBcastSta, 8);
  chip.memory().reg(AP_REG_DTIM).value = 1u << 16;
  A.build_tim();
  EXPECT_EQ(A.beacon()[A.timAt + 4], 0);
  EXPECT_EQ(gApCtx.bss[0].bcastQueueStatus, 0);
  chip.memory().reg(AP_REG_DTIM).value = 0;
  A.build_tim();
  EXPECT_EQ(A.beacon()[A.timAt + 4], 1);
  EXPECT_EQ(gApCtx.bss[0].bcastQueueStatus, 1);
  EXPECT_EQ(A.tim().entryCount, 0);  // the broadcast station never gets an entry
  gApCtx.bss[0].bcastQueueStatus = 0;
  A.client_frame(kClient, false);
  EXPECT_EQ(gApCtx.bss[0].bcastQueueStatus, 1);  // count 0: enabled
  // A change in the clients-counted byte alone does not mark the TIM changed.
  A.build_tim();
  A.tim().flags &= ~AP_TIM_CHANGED;
  A.tim().clientsCounted = 7;
  A.on([&] { ApBeacon_BuildTim(0); });
  EXPECT_EQ(A.tim().flags & AP_TIM_CHANGED, 0u);
}

// Overlapping-BSS counters advanced by 101 over 30 beacons set the protection byte,
// 100 clear it; the last mask bit cleared sets bit 28 of the beacon control, any bit
// set clears it.
FW_TEST(SoftAp, Protection) {
  Ap A(chip);
  gApCtx.bss[0].obssProtEnable = 1;
  gApCtx.obssCalls = 0;
  auto thirty = [&](uint32_t a, uint32_t b) {
    chip.memory().reg(AP_REG_OBSS_A).value = a;
    chip.memory().reg(AP_REG_OBSS_B).value = b;
    for (int i = 0; i < 30; ++i) A.build_tim();
  };
  thirty(1000, 0);
  thirty(1060, 41);
  EXPECT_EQ(gApCtx.bss[0].protectionNeeded, 1);
  thirty(1100, 101);
  EXPECT_EQ(gApCtx.bss[0].protectionNeeded, 0);
  A.on([&] { ApBeacon_SetProtectionMask(0, 4); });
  EXPECT_EQ(A.reg(AP_REG_BEACON_CTRL) & 1u << 28, 0u);
  A.on([&] { ApBeacon_SetProtectionMask(0, 8); });
  A.on([&] { ApBeacon_SetProtectionMask(1, 4); });
  EXPECT_EQ(A.reg(AP_REG_BEACON_CTRL) & 1u << 28, 0u);
  A.on([&] { ApBeacon_SetProtectionMask(1, 8); });
  EXPECT_NE(A.reg(AP_REG_BEACON_CTRL) & 1u << 28, 0u);
  A.on([&] { ApBeacon_SetProtectionMask(0, 1); });
  EXPECT_EQ(A.reg(AP_REG_BEACON_CTRL) & 1u << 28, 0u);
}


// --- Probe requests ---------------------------------------------------------------------------
constexpr uint8_t kRequester[6] = {0x02, 0, 0, 0, 0x7e, 1};

std::vector<uint8_t> probe_req(const std::string& ssid, std::vector<uint8_t> extra = {}) {
  std::vector<uint8_t> body = {0, static_cast<uint8_t>(ssid.size())};
  body.insert(body.end(), ssid.begin(), ssid.end());
  body.insert(body.end(), {1, 2, 0x82, 0x84});
  body.insert(body.end(), extra.begin(), extra.end());
  return frame(0x40, 0, kBcast, kRequester, body);
}

// A probe-response template of `length` bytes: the transmit BD's first `hdr` bytes, the
// header at byte `hdr` (44 by default), the body (timestamp first) at `data` (68), in
// big-endian words.
std::vector<uint8_t> probe_template(uint32_t length, uint32_t hdr = 44, uint32_t data = 68) {
  std::vector<uint8_t> img(length < 76 ? 76 : length, 0);
  st32(&img[12], data << 7 | hdr << 16 | 24u << 24);
  st32(&img[16], (length - hdr) << 16);
  st32(&img[0], 1u << 5);
  std::vector<uint8_t> air(img.size() - hdr, 0);
  air[0] = 0x50;
  std::memcpy(&air[10], kBssid, 6);
  std::memcpy(&air[16], kBssid, 6);
  // A last partial word's bytes would land past the image: they are padding.
  for (uint32_t i = 0; i < air.size(); ++i) {
    const size_t at = hdr + ((i & ~3u) + 3 - (i & 3));
    if (at < img.size()) img[at] = air[i];
  }
  std::vector<uint8_t> t(4 + img.size());
  st32(&t[0], length);
  std::memcpy(&t[4], img.data(), img.size());
  return t;
}

struct Probe : Ap {
  uint8_t* mem = nullptr;  // 4 + 2049 bytes of chip memory for the templates
  explicit Probe(sim::Chip& c) : Ap(c) {
    gApCtx.probeOffload = 1;
    gApCtx.probeFlags = 0;
    on([&] { DALSYS_Malloc(4 + 2052, reinterpret_cast<void**>(&mem)); });
    use(probe_template(88));
    // One access-point role counted: probe requests come to the firmware.
    on([&] {
      uint32_t flags = 0;
      halReadDeviceMemory(slmGlobalCtx.fwStatusBlock + FW_CFG_SLM_FLAGS, &flags, 4);
      flags = (flags & ~(3u << 3)) | 1u << 3;
      halWriteDeviceMemory(slmGlobalCtx.fwStatusBlock + FW_CFG_SLM_FLAGS, &flags, 4);
    });
  }
  // The template in chip memory.
  void use(const std::vector<uint8_t>& t) {
    std::memcpy(mem, t.data(), t.size());
    gApCtx.bss[0].probeRspTemplate = mem;
  }
  std::vector<sim::TxFrame> answers() {
    std::vector<sim::TxFrame> out;
    for (sim::TxFrame& t : tx.take())
      if (t.queue == AP_PROBE_RSP_WQ) out.push_back(std::move(t));
    return out;
  }
};

// Requests on the exception queue (14) and the receive queue (7): who answers, what
// the answer carries, and what goes to the host.
FW_TEST(SoftAp, ProbeRequests) {
  struct Row {
    const char* name;
    uint32_t wq;
    std::string ssid;
    const char* bssSsid;
    bool hidden;
    uint32_t flags;
    std::vector<uint8_t> extra;
    uint32_t answers, toHost;
    std::vector<uint8_t> body = {};  // the request's whole body, when given
  };
  const std::vector<uint8_t> wps = {221, 4, 0x00, 0x50, 0xf2, 0x04};
  const Row rows[] = {
      {"SSID request", 14, "abc", "abc", false, 0, {}, 1, 0},
      {"SSID request on queue 7", 7, "abc", "abc", false, 0, {}, 1, 0},
      {"wildcard", 14, "", "abc", false, 0, {}, 1, 0},
      {"wildcard to a hidden BSS", 14, "", "abc", true, 0, {}, 0, 0},
      {"SSID request to a hidden BSS", 14, "abc", "abc", true, 0, {}, 1, 0},
      {"abcd to abc", 14, "abcd", "abc", false, 0, {}, 0, 0},
      {"abc to abcd", 14, "abc", "abcd", false, 0, {}, 0, 0},
      {"WPS with flag bit 2", 14, "abc", "abc", false, 4, wps, 0, 1},
      {"WPS without the flag", 14, "abc", "abc", false, 0, wps, 1, 0},
      // Refused by the parser (its cases on bodies below): no answer, nothing to the host.
      {"rates not second", 14, "abc", "abc", false, 0, {}, 0, 0, {0, 3, 'a', 'b', 'c', 3, 1, 1, 1, 2, 0x82, 0x84}},
  };
  Probe P(chip);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    tHalBssEntry& b = P.bss(0);
    b.ssid[0] = static_cast<uint8_t>(std::strlen(r.bssSsid));
    std::memcpy(b.ssid + 1, r.bssSsid, b.ssid[0]);
    b.flags = static_cast<uint8_t>((b.flags & ~2u) | (r.hidden ? 2u : 0u));
    gApCtx.probeFlags = r.flags;
    const std::vector<uint8_t> req = r.body.empty() ? probe_req(r.ssid, r.extra) : frame(0x40, 0, kBcast, kRequester, r.body);
    const uint64_t before = chip.wlan().mtu().tsf(0);
    P.inject(r.wq, req, {});
    const std::vector<sim::TxFrame> a = P.answers();
    ASSERT_EQ(a.size(), r.answers);
    if (r.answers) {
      const sim::TxFrame& t = a[0];
      EXPECT_EQ(std::memcmp(&t.frame[4], kRequester, 6), 0);
      uint64_t ts = 0;
      for (uint32_t i = 0; i < 8; ++i) ts |= uint64_t{t.frame[24 + i]} << (8 * i);
      EXPECT_GE(ts, before);
      EXPECT_LE(ts, chip.wlan().mtu().tsf(0));
      EXPECT_EQ(t.frame[32], 0);  // the beacon interval behind the timestamp is left alone
      EXPECT_EQ(std::memcmp(&t.frame[10], kBssid, 6), 0);
      EXPECT_EQ(ld32(&t.bd_bytes[20]) >> 7 & 0x1f, 10u);
      EXPECT_EQ(t.bd_bytes[22], kSelf);
      EXPECT_EQ(ld32(&t.bd_bytes[0]) & 1u << 5, 0u);
      if (p2p_test::have_tshark()) {
        EXPECT_EQ(p2p_test::dissect(t.frame, "-e wlan.fc.type_subtype -e wlan.da"), "0x0005,02:00:00:00:7e:01");
      }
    }
    uint32_t host = 0;
    for (const sim::WlanHostFrame& h : P.bmu().take_host_frames()) {
      if (h.queue != AP_PROBE_HOST_WQ) continue;
      ++host;
      // The host gets the frame unchanged, in the BD's word order.
      std::vector<uint8_t> air(req.size() & ~size_t{3});
      for (uint32_t i = 0; i < air.size(); ++i) {
        const uint32_t at = (i & ~3u) + 3 - (i & 3);
        air[i] = at < h.frame.size() ? h.frame[at] : 0;
      }
      EXPECT_EQ(air, std::vector<uint8_t>(req.begin(), req.begin() + static_cast<long>(air.size())));
    }
    EXPECT_EQ(host, r.toHost);
    EXPECT_EQ(P.bmu().check_ownership(), "");
  }
}

// The parser's checks, on bodies directly.
FW_TEST(SoftAp, ProbeParse) {
  struct Row {
    const char* name;
    std::vector<uint8_t> body;
    uint32_t result;
    uint8_t wps;
    const char* log = nullptr;  // the line a refused body logs
  };
  std::vector<uint8_t> ssid32 = {0, 32};
  ssid32.insert(ssid32.end(), 32, 'x');
  ssid32.insert(ssid32.end(), {1, 1, 2});
  std::vector<uint8_t> ssid33 = {0, 33};
  ssid33.insert(ssid33.end(), 33, 'x');
  ssid33.insert(ssid33.end(), {1, 1, 2});
  const Row rows[] = {
      {"SSID length 32", ssid32, 0, 0},
      {"SSID length 33", ssid33, 24, 0},
      {"no SSID first", {1, 1, 2, 0, 0}, 24, 0},
      // An SSID element that fills the body is there: what is missing is the rates.
      {"SSID fills the body", {0, 1, 'a'}, 24, 0, "AP probe : supported rate IE is missing usBufLen 0 *pBuf 0"},
      {"rates not second", {0, 1, 'a', 3, 1, 6, 1, 1, 2}, 24, 0},
      {"ends inside an element", {0, 1, 'a', 1, 1, 2, 50, 4, 1}, 24, 0},
      {"one stray byte", {0, 1, 'a', 1, 1, 2, 9}, 24, 0},
      {"WPS element", {0, 0, 1, 1, 2, 221, 4, 0x00, 0x50, 0xf2, 0x04}, 0, 1},
      {"WPS element, then another vendor element",
       {0, 0, 1, 1, 2, 221, 4, 0x00, 0x50, 0xf2, 0x04, 221, 4, 0x00, 0x50, 0xf2, 0x02}, 0, 1},
      {"a 3-byte vendor element", {0, 0, 1, 1, 2, 221, 3, 0x00, 0x50, 0xf2}, 0, 0},
      {"ends with an empty element", {0, 2, 'a', 'b', 1, 1, 2, 50, 0}, 0, 0},
      {"rates first, twice", {1, 1, 2, 1, 1, 2}, 24, 0},
      {"another vendor element", {0, 0, 1, 1, 2, 221, 4, 0x00, 0x50, 0xf2, 0x02}, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    uint8_t ssid[33], len = 0, wps = 0;
    EXPECT_EQ(ApProbe_ParseProbeReq(r.body.data(), static_cast<uint16_t>(r.body.size()), ssid, &len, &wps), r.result);
    if (r.log) {
      EXPECT_TRUE(logged_any(r.log));
    }
    if (!r.result) {
      EXPECT_EQ(wps, r.wps);
      // The SSID is kept NUL-terminated.
      EXPECT_EQ(len, r.body[1]);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(ssid)),
                std::string(r.body.begin() + 2, r.body.begin() + 2 + r.body[1]));
    }
  }
}

// Templates of 76 and 2048 bytes are sent, 75 and 2049 refused; no template, nothing.
FW_TEST(SoftAp, ProbeTemplateLengths) {
  Probe P(chip);
  for (uint32_t len : {75u, 76u, 2048u, 2049u, 0u}) {
    SCOPED_TRACE(len);
    P.use(probe_template(len ? len : 88));
    if (!len) gApCtx.bss[0].probeRspTemplate = nullptr;
    P.on([&] { ApProbe_SendProbeRsp(0, kRequester); });
    chip.run_until_idle();
    EXPECT_EQ(P.answers().size(), len == 76 || len == 2048 ? 1u : 0u);
  }
  EXPECT_TRUE(logged_any("No Template prepared by Host return from here do not send probe response"));
  EXPECT_TRUE(logged_any("Invalid length 2049 return from here do not send probe response"));
}

// Roles 1, 4 and 5 answer; an IBSS (role 2) only when the request's BD word 0 bit 18 is
// set; other roles never. BSS 1 answers beside BSS 0, from its own station, unless it
// hides its SSID from a wildcard request.
FW_TEST(SoftAp, ProbeRolesAndBothBsss) {
  Probe P(chip);
  struct Row {
    const char* name;
    uint8_t role;
    uint32_t word0;
    uint32_t answers;
  };
  const Row rows[] = {
      {"access point", 1, 0, 1},      {"role 4", 4, 0, 1},
      {"role 5", 5, 0, 1},            {"IBSS without bit 18", 2, 0, 0},
      {"IBSS with bit 18", 2, 1u << 18, 1}, {"station", 3, 0, 0},
      {"station with bit 18", 3, 1u << 18, 0}, {"role 0 with bit 18", 0, 1u << 18, 0},
      {"role 6", 6, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    P.bss(0).systemRole = r.role;
    sim::RxFields f;
    f.word0_bits = r.word0;
    P.inject(14, probe_req("abc"), f);
    EXPECT_EQ(P.answers().size(), r.answers);
    EXPECT_TRUE(P.bmu().take_host_frames().empty());
  }
  P.bss(0).systemRole = 1;

  constexpr uint8_t kSecondSelf = 7;
  tHalBssEntry& b1 = P.bss(1);
  const tHalBssEntry saved = b1;
  b1.flags = 1;
  b1.systemRole = 5;
  b1.selfStaIdx = kSecondSelf;
  b1.ssid[0] = 3;
  std::memcpy(b1.ssid + 1, "abc", 3);
  gApCtx.bss[1].probeRspTemplate = P.mem;
  struct Pair {
    const char* name;
    std::string ssid;
    bool hidden1;
    std::vector<uint8_t> from;  // the transmit stations of the answers, in order
  };
  const Pair pairs[] = {
      {"SSID request", "abc", false, {kSelf, kSecondSelf}},
      {"wildcard", "", false, {kSelf, kSecondSelf}},
      {"wildcard, BSS 1 hidden", "", true, {kSelf}},
      {"SSID request, BSS 1 hidden", "abc", true, {kSelf, kSecondSelf}},
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(p.name);
    b1.flags = static_cast<uint8_t>(p.hidden1 ? 3 : 1);
    P.inject(14, probe_req(p.ssid), {});
    std::vector<uint8_t> from;
    for (const sim::TxFrame& t : P.answers()) {
      from.push_back(t.bd_bytes[22]);
      EXPECT_EQ(std::memcmp(&t.frame[4], kRequester, 6), 0);
    }
    EXPECT_EQ(from, p.from);
  }
  gApCtx.bss[1].probeRspTemplate = nullptr;
  b1 = saved;
}

// The request's BD offsets come from the receive hardware: a header length of 16 is the
// least taken, and a request whose header offset plus length reaches the buffer's 2048
// bytes exactly is still answered.
FW_TEST(SoftAp, ProbeRequestOffsets) {
  Probe P(chip);
  // A header cut to `headerLength` bytes (frame control, duration, address 1 and as much
  // of address 2 as fits), then the body.
  auto request = [](uint32_t headerLength, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> f = frame(0x40, 0, kBcast, kRequester, {});
    f.resize(headerLength);
    f.insert(f.end(), body.begin(), body.end());
    return f;
  };
  const std::vector<uint8_t> body = {0, 3, 'a', 'b', 'c', 1, 2, 0x82, 0x84};
  for (uint32_t hl : {15u, 16u, 24u}) {
    SCOPED_TRACE(hl);
    sim::RxFields f;
    f.header_length = hl;
    P.inject(14, request(hl, body), f);
    EXPECT_EQ(P.answers().size(), hl >= 16 ? 1u : 0u);
  }
  // 76 bytes of BD before the header: an MPDU of 1972 bytes ends at byte 2048 (vendor
  // elements filled with 0xee).
  std::vector<uint8_t> longBody = body;
  while (longBody.size() + 24 + 257 <= 1972) {
    longBody.insert(longBody.end(), {221, 255});
    longBody.resize(longBody.size() + 255, 0xee);
  }
  const uint8_t last = static_cast<uint8_t>(1972 - 24 - longBody.size() - 2);
  longBody.insert(longBody.end(), {221, last});
  longBody.resize(longBody.size() + last, 0xee);
  const std::vector<uint8_t> req = request(24, longBody);
  ASSERT_EQ(req.size(), 1972u);
  sim::RxFields f;
  f.chain = true;
  P.inject(14, req, f);
  EXPECT_EQ(P.answers().size(), 1u);
  // A short request after it is parsed over its own body only, not the long one's rest.
  P.inject(14, request(24, body), {});
  EXPECT_EQ(P.answers().size(), 1u);
  EXPECT_EQ(P.bmu().check_ownership(), "");
}

// The template's header must start at byte 24 or later, the body at least 24 bytes after
// it, and the 8-byte timestamp must end inside the frame.
FW_TEST(SoftAp, ProbeTemplateOffsets) {
  Probe P(chip);
  struct Row {
    uint32_t len, hdr, data;
    bool sent;
  };
  const Row rows[] = {
      {88, 24, 48, true},  {88, 23, 47, false}, {88, 44, 67, false},
      {88, 44, 80, true},  {88, 44, 81, false}, {88, 24, 47, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.len << " " << r.hdr << " " << r.data);
    P.use(probe_template(r.len, r.hdr, r.data));
    P.on([&] { ApProbe_SendProbeRsp(0, kRequester); });
    chip.run_until_idle();
    const std::vector<sim::TxFrame> a = P.answers();
    ASSERT_EQ(a.size(), r.sent ? 1u : 0u);
    if (r.sent) {
      EXPECT_EQ(std::memcmp(&a[0].frame[4], kRequester, 6), 0);
    }
  }
}

// --- Clients' power save ----------------------------------------------------------------------
// An awake silent client gets a NULL at the threshold (3 s of 100 TU beacons: 30) and
// then every 10 beacons; a sleeping client with data and no activity is reported dead
// (reason 2) when its countdown runs out.
// The keep-alive NULL frames the AP sends the client over n beacons.
uint32_t keepalive_nulls_after(Ap& A, sim::Chip& chip, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) A.build_tim();
  chip.run_until_idle();
  uint32_t nulls = 0;
  for (const sim::TxFrame& t : A.tx.take())
    if (t.frame.size() >= 10 && (t.frame[0] & 0xfc) == 0x48 && t.frame[9] == kClient) ++nulls;
  return nulls;
}

FW_TEST(SoftAp, LinkMonitor) {
  Ap A(chip);
  A.add_client(kClient, 5);
  gApCtx.sta[kClient].linkMonitored = 1;
  auto beacons = [&](uint32_t n) { return keepalive_nulls_after(A, chip, n); };
  EXPECT_EQ(beacons(29), 0u);
  EXPECT_EQ(beacons(1), 1u);
  EXPECT_EQ(beacons(9), 0u);
  EXPECT_EQ(beacons(1), 1u);
  EXPECT_EQ(beacons(10), 1u);
  // While the BSS's coexistence record says to leave the clients alone (state byte 2)
  // the count stands still.
  for (auto& r : slmCoexBssRecords) r.state = 2;
  EXPECT_EQ(beacons(30), 0u);
  for (auto& r : slmCoexBssRecords) r.state = 0;
  EXPECT_EQ(beacons(10), 1u);

  gApCtx.sta[kClient].deadReload = 2;
  gRaStaCtx[kClient].mpduAttemptTotal = 7;  // rate adaptation saw the client transmit
  A.client_frame(kClient, true);
  A.queue_frame(kClient, 0);
  beacons(3);  // the activity seen, then the countdown 2 -> 0
  EXPECT_FALSE(logged_any("FW2H delSta. staId: 5 RC=2"));
  A.rig.apps.read_packets(A.rig.wlan);
  beacons(1);
  EXPECT_TRUE(logged_any("FW2H delSta. staId: 5 RC=2"));
  // The host hears of the dead client: its association id, index and reason 2.
  bool told = false;
  for (const std::vector<uint8_t>& p : A.rig.apps.read_packets(A.rig.wlan))
    if (p.size() == HAL_DELETE_STA_CONTEXT_IND_LEN && p[8] == 5 && p[10] == kClient && p[24] == 2) told = true;
  EXPECT_TRUE(told);
  EXPECT_EQ(gApCtx.sta[kClient].deadCount, 2);
  EXPECT_EQ(ApPwrSave_LinkMonThreshold(3000, 400), 9u);
  EXPECT_EQ(ApPwrSave_LinkMonThreshold(3000, 0), 9u);
}

// The power-save clean-up: a sleeping client in a service period with nothing left in
// its delivery-enabled queues gets a QoS NULL with EOSP on the lowest of them, through
// that queue (none from queue 8 up); a pending PS-Poll with nothing in the other
// queues is answered on queue 9, a QoS client with a QoS NULL of TID the lowest
// other queue, a non-QoS client with a NULL; an awake client, a frame still waiting,
// a client the link monitor does not follow and feature bit 21 get nothing.
FW_TEST(SoftAp, PsCleanupClosesServicePeriodsAndAnswersPsPolls) {
  Ap A(chip);
  A.add_client(kClient, 5, true);
  struct Case {
    const char* what;
    bool qos, monitored, asleep;
    uint16_t delivery;
    uint32_t flags;  // bit 13 PS-Poll pending, bit 14 service period
    int queued;      // a frame waiting on this queue, -1 none
    bool skipFeature;
    int fc;          // the frame sent: 0xc8 QoS NULL, 0x48 NULL, -1 none
    uint32_t tid, queue;
  } cases[] = {
      {"period, delivery 0-3", true, true, true, 0x000f, 1u << 14, -1, false, 0xc8, 0, 0},
      {"period, delivery 2-3, a frame on 5", true, true, true, 0x000c, 1u << 14, 5, false, 0xc8, 2, 2},
      {"period, delivery 7", true, true, true, 0x0080, 1u << 14, -1, false, 0xc8, 7, 7},
      {"period, delivery 8 and up", true, true, true, 0x0700, 1u << 14, -1, false, -1, 0, 0},
      {"period, a frame on delivery queue 1", true, true, true, 0x000f, 1u << 14, 1, false, -1, 0, 0},
      {"period, awake", true, true, false, 0x000f, 1u << 14, -1, false, -1, 0, 0},
      {"period, no delivery queue", true, true, true, 0, 1u << 14, -1, false, -1, 0, 0},
      {"PS-Poll, QoS, delivery 0-3", true, true, true, 0x000f, 1u << 13, -1, false, 0xc8, 4, 9},
      {"PS-Poll, non-QoS", false, true, true, 0, 1u << 13, -1, false, 0x48, 0, 9},
      {"PS-Poll, a frame on queue 6", true, true, true, 0x000f, 1u << 13, 6, false, -1, 0, 0},
      {"PS-Poll, a frame on delivery queue 2", true, true, true, 0x000f, 1u << 13, 2, false, 0xc8, 4, 9},
      {"PS-Poll, every queue delivery-enabled", true, true, true, 0x07ff, 1u << 13, -1, false, -1, 0, 0},
      {"PS-Poll, awake", true, true, false, 0x000f, 1u << 13, -1, false, -1, 0, 0},
      {"not link-monitored", true, false, true, 0x000f, 1u << 14, -1, false, -1, 0, 0},
      {"feature bit 21", true, true, true, 0x000f, 1u << 14, -1, true, -1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    A.sta(kClient).flags = static_cast<uint8_t>(1 | (c.qos ? 0x10 : 0));
    gApCtx.sta[kClient].linkMonitored = c.monitored;
    gApCtx.sta[kClient].deliveryMask = c.delivery;
    A.bss(0).psParams.uPsFeatures = c.skipFeature ? 1u << 21 : 0;
    A.client_frame(kClient, c.asleep);
    A.bmu().set_ps_flags(kClient, c.flags);
    uint32_t bd = 0;
    if (c.queued >= 0) bd = A.queue_frame(kClient, static_cast<uint8_t>(c.queued));
    A.tx.take();
    A.on([] { ApBeacon_PsCleanup(); });
    chip.run_until_idle();
    std::vector<sim::TxFrame> sent;
    for (const sim::TxFrame& t : A.tx.take())
      if (t.frame.size() >= 10 && t.frame[9] == kClient) sent.push_back(t);
    if (c.fc < 0) {
      EXPECT_TRUE(sent.empty());
    } else {
      ASSERT_EQ(sent.size(), 1u);
      const std::vector<uint8_t>& f = sent[0].frame;
      EXPECT_EQ(f[0], c.fc);
      EXPECT_EQ(f[1] & 0x03, 0x02);  // from the AP
      EXPECT_EQ(ld32(&sent[0].bd_bytes[20]) >> 7 & 0xf, c.queue);
      if (c.fc == 0xc8) {
        ASSERT_GE(f.size(), 26u);
        EXPECT_EQ(f[24] & 0x0f, c.tid);
        EXPECT_EQ(f[24] & 0x10, 0x10);  // end of the service period
      }
    }
    if (c.queued >= 0) {
      A.bmu().set_btqm_chain(kClient, static_cast<uint8_t>(c.queued), {});
      A.on([&] { slmCommonReleaseBd(bd, "test", 0); });
      chip.run_until_idle();
    }
  }
  // The line logged for the client: delivery mask, asleep in a period, asleep, and no
  // frame in its delivery-enabled queues.
  A.bss(0).psParams.uPsFeatures = 0;
  gApCtx.sta[kClient].linkMonitored = 1;
  gApCtx.sta[kClient].deliveryMask = 0x000c;
  A.client_frame(kClient, true);
  A.bmu().set_ps_flags(kClient, 1u << 14);
  A.on([] { ApBeacon_PsCleanup(); });
  chip.run_until_idle();
  EXPECT_TRUE(logged_any("arg1 12 arg2 1 arg3 1 arg4 1"));
  A.tx.take();
  // No SoftAP or group-owner BSS: said, and nothing sent.
  A.bss(0).systemRole = 3;
  A.on([] { ApBeacon_PsCleanup(); });
  chip.run_until_idle();
  EXPECT_TRUE(logged_any("No valid BSS entry found, hence returning"));
  EXPECT_TRUE(A.tx.take().empty());
  EXPECT_EQ(A.bmu().check_ownership(), "");
}

// The flow-control report to the host's queue 24: a BD of the fixed layout, the
// argument at bytes 50-51, the TSF's low word at 36, and the low byte of each valid
// station's buffered total at 52 + n with that station's count zeroed; without a
// free BD nothing goes.
FW_TEST(SoftAp, FlowControlReport) {
  Ap A(chip);
  A.add_client(kClient, 5);
  A.add_client(9, 9);
  gApCtx.sta[kClient].bufferedTotal = 0x123;
  gApCtx.sta[kClient].fcCount = 7;
  gApCtx.sta[9].bufferedTotal = 4;
  gApCtx.sta[9].fcCount = 3;
  gApCtx.sta[40].bufferedTotal = 6;  // a station that is not valid
  gApCtx.sta[40].fcCount = 5;
  A.bmu().take_host_frames();
  uint32_t tsf = 0;
  A.on([&] {
    tsf = chip.memory().read(AP_TSF_SLOT1, 4);
    ApFC_sendFcReportFrm(0xbeef);
  });
  chip.run_until_idle();
  std::vector<sim::WlanHostFrame> host;
  for (sim::WlanHostFrame& h : A.bmu().take_host_frames())
    if (h.queue == 24) host.push_back(h);
  ASSERT_EQ(host.size(), 1u);
  const std::vector<uint8_t>& b = host[0].bd;
  EXPECT_EQ(ld32(&b[0]), 1u << 3);
  EXPECT_EQ(b[14], 40);
  EXPECT_EQ(b[15], 36);
  EXPECT_EQ(ld32(&b[12]) >> 7 & 0x1ff, 40u);
  EXPECT_EQ(b[18] | b[19] << 8, 36);
  EXPECT_EQ(ld32(&b[16]) & 1, 1u);
  EXPECT_EQ(ld32(&b[36]), tsf);
  EXPECT_EQ(b[50] | b[51] << 8, 0xbeef);
  for (uint32_t n = 0; n <= 40; ++n) {
    const uint8_t want = n == kClient ? 0x23 : n == 9 ? 4 : 0;
    EXPECT_EQ(b[52 + n], want) << n;
  }
  EXPECT_EQ(gApCtx.sta[kClient].fcCount, 0);
  EXPECT_EQ(gApCtx.sta[9].fcCount, 0);
  EXPECT_EQ(gApCtx.sta[40].fcCount, 5);
  A.bmu().drain_free_list();
  A.on([] { ApFC_sendFcReportFrm(1); });
  chip.run_until_idle();
  EXPECT_TRUE(A.bmu().take_host_frames().empty());
}

// The pre-beacon set-up of an IBSS: a new interval into the low half of the beacon
// control (the high half kept) and into the BSS entry, bit 5 of the beacon enable,
// bit 1 of the IBSS control, the beacon-count snapshot zeroed, and the timer armed
// one interval less the lead on, with bits 30 and 31 set.
FW_TEST(SoftAp, IbssPreBeaconSetUp) {
  Ap A(chip);
  A.bss(0).systemRole = 2;
  gApCtx.bss[0].ibssBeaconSnapshot = 7;
  chip.memory().hw_set(AP_REG_BEACON_CTRL, 0xabcd0064u);
  chip.memory().hw_set(AP_REG_IBSS_CTRL, 0x10u);
  A.now([&] { ApBeacon_InitPreBeaconTmr(0, 200); });
  EXPECT_EQ(A.reg(AP_REG_BEACON_CTRL), 0xabcd00c8u);
  EXPECT_EQ(A.bss(0).beaconInterval, 200);
  EXPECT_NE(A.reg(AP_REG_BEACON_EN) & 1u << 5, 0u);
  EXPECT_EQ(A.reg(AP_REG_IBSS_CTRL), 0x12u);
  EXPECT_EQ(gApCtx.bss[0].ibssBeaconSnapshot, 0);
  const uint32_t armed = A.reg(AP_REG_PRE_BEACON);
  EXPECT_EQ(armed >> 30, 3u);
  EXPECT_EQ(armed & 0xffffff, 200u * 1024u - 2u * 1024u);
}

// --- Software queues ---------------------------------------------------------------------------
struct Swq : Ap {
  static constexpr uint8_t kV = 20;
  explicit Swq(sim::Chip& c) : Ap(c) { add_client(kV, 20, true); }
  // A received QoS data frame from the virtual station: sequence, fragment, More Fragments.
  uint32_t rx_frame(uint16_t seq, uint8_t frag, bool more, uint8_t tid = 0) {
    const uint8_t mac[6] = {0x02, 0, 0, 0, 0x6c, kV};
    std::vector<uint8_t> f = frame(0x88, static_cast<uint8_t>(0x01 | (more ? 0x04 : 0)), kBssid, mac, {tid, 0});
    const uint16_t sc = static_cast<uint16_t>(seq << 4 | frag);
    f[22] = static_cast<uint8_t>(sc);
    f[23] = static_cast<uint8_t>(sc >> 8);
    const uint32_t bd = rx.take_free_bd();
    rx.write(bd, f, {});
    return bd;
  }
  uint32_t check(uint32_t bd, uint16_t* list) {
    uint32_t r = 0;
    on([&] { r = ApSwQ_DuplicateDetectionAndReassembly(kV, static_cast<uint16_t>(bd), list); });
    return r;
  }
  // A dropped frame goes back to the pool as its caller does.
  void give_back(uint32_t bd) {
    on([&] { slmCommonReleaseBd(bd, "test", 0); });
    chip.run_until_idle();
  }
};

// The last sequence number again and 2048 ahead are dropped, 2047 ahead kept;
// fragments 0, 1, 2 give one list BD naming the three, 0 then 2 drop both.
FW_TEST(SoftAp, DuplicatesAndFragments) {
  Swq S(chip);
  uint16_t list = 0;
  struct Step {
    uint16_t seq;
    uint8_t frag;
    bool more;
    uint32_t dropped;
  };
  const Step dup[] = {{100, 0, false, 0}, {100, 0, false, 1}, {100 + 2048, 0, false, 1}, {100 + 2047, 0, false, 0}};
  for (const Step& s : dup) {
    SCOPED_TRACE(s.seq);
    const uint32_t bd = S.rx_frame(s.seq, s.frag, s.more);
    EXPECT_EQ(S.check(bd, &list), s.dropped);
    S.give_back(bd);
  }
  uint32_t f0 = S.rx_frame(10, 0, true), f1 = S.rx_frame(10, 1, true), f2 = S.rx_frame(10, 2, false);
  EXPECT_EQ(S.check(f0, &list), 0u);
  EXPECT_EQ(S.check(f1, &list), 0u);
  EXPECT_EQ(list, 0);
  EXPECT_EQ(S.check(f2, &list), 0u);
  ASSERT_NE(list, 0);
  const uint8_t* l = S.bmu().bd_bytes(list);
  EXPECT_EQ(ld32(l) & 3u, 1u);
  EXPECT_EQ(ld32(l + 8), f0);
  EXPECT_EQ(ld32(l + 12), f1);
  EXPECT_EQ(ld32(l + 16), f2);
  for (uint32_t bd : {f0, f1, f2, static_cast<uint32_t>(list)}) S.give_back(bd);
  const uint32_t free = S.bmu().free_count();
  f0 = S.rx_frame(11, 0, true);
  f2 = S.rx_frame(11, 2, false);
  EXPECT_EQ(S.check(f0, &list), 0u);
  EXPECT_EQ(S.check(f2, &list), 1u);
  S.give_back(f2);
  chip.run_until_idle();
  EXPECT_EQ(S.bmu().free_count(), free);  // both fragments and the list BD are back
  EXPECT_EQ(S.bmu().check_ownership(), "");
}

// A queue of 17 frames reads 15 in the status; prepending and cleaning keep the BDs.
FW_TEST(SoftAp, SoftwareQueueStatus) {
  Swq S(chip);
  std::vector<uint32_t> bds;
  for (int i = 0; i < 17; ++i) bds.push_back(S.rx.take_free_bd());
  S.on([&] {
    for (uint32_t bd : bds) ApSwQ_Enqueue(Swq::kV, 2, static_cast<uint16_t>(bd));
  });
  uint32_t nonEmpty = 0;
  uint64_t counts = 0;
  ApSwQ_GetQueueStatus(Swq::kV, &nonEmpty, &counts);
  EXPECT_EQ(nonEmpty, 1u << 2);
  EXPECT_EQ(counts, uint64_t{15} << 8);
  EXPECT_EQ(ApSwQ_TotalFrames(Swq::kV), 15u);
  uint16_t head = 0;
  S.on([&] { ApSwQ_Dequeue(Swq::kV, 2, &head); });
  EXPECT_EQ(head, bds[0]);
  S.on([&] { ApSwQ_PrependChain(Swq::kV, 2, head, head, 1); });
  EXPECT_EQ(gApCtx.sta[Swq::kV].q[2].head, bds[0]);
  EXPECT_EQ(ApSwQ_QueueCount(Swq::kV, 2), 17u);
  const uint32_t free = S.bmu().free_count();
  S.on([&] { ApSwQ_CleanQueues(Swq::kV); });
  chip.run_until_idle();
  EXPECT_EQ(S.bmu().free_count(), free + 17);
  EXPECT_EQ(S.bmu().check_ownership(), "");
}

// The buffered total counts each BD with its PDUs (word 3 bits 0-6) on the way in and
// out; the delivery-enabled and other counts follow the U-APSD mask; a BD for a
// station or queue out of range goes back to the pool; bit 29 of the flag word follows
// bit 0 of the value.
FW_TEST(SoftAp, SoftwareQueueTotalsAndMasks) {
  Swq S(chip);
  auto bd_with_pdus = [&](uint32_t pdus) {
    const uint32_t bd = S.rx.take_free_bd();
    uint8_t* b = S.bmu().bd_bytes(bd);
    hal_bytes::st32(b + 12, (ld32(b + 12) & ~0x7fu) | pdus);
    return static_cast<uint16_t>(bd);
  };
  const uint16_t a = bd_with_pdus(3), b = bd_with_pdus(0), c = bd_with_pdus(5);
  S.on([&] {
    ApSwQ_Enqueue(Swq::kV, 1, a);
    ApSwQ_Enqueue(Swq::kV, 1, b);
    ApSwQ_Enqueue(Swq::kV, 3, c);
  });
  ApStaState& st = gApCtx.sta[Swq::kV];
  EXPECT_EQ(st.bufferedTotal, (1 + 3) + (1 + 0) + (1 + 5));
  EXPECT_EQ(st.q[1].head, a);
  EXPECT_EQ(st.q[1].tail, b);
  const struct {
    uint32_t mask, delivery, other;
  } masks[] = {{1u << 1, 2, 1}, {1u << 3 | 1u << 10, 1, 2}, {0, 0, 3}, {0x7ff, 3, 0}};
  for (const auto& m : masks) {
    st.deliveryMask = static_cast<uint16_t>(m.mask);
    EXPECT_EQ(ApSwQ_DeliveryEnabledFrames(Swq::kV), m.delivery) << m.mask;
    EXPECT_EQ(ApSwQ_NonDeliveryEnabledFrames(Swq::kV), m.other) << m.mask;
  }
  uint16_t head = 0;
  uint32_t before = 0;
  S.on([&] { before = ApSwQ_Dequeue(Swq::kV, 1, &head); });
  EXPECT_EQ(before, 2u);
  EXPECT_EQ(head, a);
  EXPECT_EQ(st.bufferedTotal, (1 + 0) + (1 + 5));
  EXPECT_EQ(st.q[1].head, b);
  EXPECT_EQ(st.q[1].tail, b);
  S.on([&] { ApSwQ_PrependChain(Swq::kV, 1, head, head, 1); });
  EXPECT_EQ(st.bufferedTotal, (1 + 3) + (1 + 0) + (1 + 5));
  EXPECT_EQ(st.q[1].head, a);
  EXPECT_EQ(st.q[1].tail, b);
  // Emptied: head and tail 0, and a pop of the empty queue gives 0 and no BD.
  S.on([&] {
    ApSwQ_Dequeue(Swq::kV, 1, &head);
    ApSwQ_Dequeue(Swq::kV, 1, &head);
  });
  EXPECT_EQ(head, b);
  EXPECT_EQ(st.q[1].head, 0);
  EXPECT_EQ(st.q[1].tail, 0);
  EXPECT_EQ(st.bufferedTotal, 1 + 5);
  S.on([&] { before = ApSwQ_Dequeue(Swq::kV, 1, &head); });
  EXPECT_EQ(before, 0u);
  EXPECT_EQ(head, 0);
  // A chain put into an empty queue becomes its head and tail.
  S.on([&] {
    ApSwQ_SetNextBd(a, b);
    ApSwQ_PrependChain(Swq::kV, 1, a, b, 2);
  });
  EXPECT_EQ(st.q[1].head, a);
  EXPECT_EQ(st.q[1].tail, b);
  EXPECT_EQ(ApSwQ_QueueCount(Swq::kV, 1), 2u);
  EXPECT_EQ(st.bufferedTotal, (1 + 3) + (1 + 0) + (1 + 5));

  const uint32_t free = S.bmu().free_count();
  const uint16_t d = static_cast<uint16_t>(S.rx.take_free_bd()), e = static_cast<uint16_t>(S.rx.take_free_bd());
  S.on([&] {
    ApSwQ_Enqueue(AP_NUM_STA, 1, d);
    ApSwQ_Enqueue(Swq::kV, AP_QUEUES, e);
  });
  chip.run_until_idle();
  EXPECT_EQ(S.bmu().free_count(), free);

  st.swqFlags = 0x5;
  ApSwQ_SetStaFlag(Swq::kV, 3);
  EXPECT_EQ(st.swqFlags, 0x5u | 1u << 29);
  ApSwQ_SetStaFlag(Swq::kV, 2);
  EXPECT_EQ(st.swqFlags, 0x5u);
  S.on([&] { ApSwQ_CleanQueues(Swq::kV); });
  chip.run_until_idle();
  EXPECT_EQ(st.bufferedTotal, 0);
  EXPECT_EQ(S.bmu().check_ownership(), "");
}

// TIDs 8-15 share entry 0 with TID 0, other TIDs have their own, non-QoS frames entry 8;
// a fragment repeated inside a reassembly is dropped and the reassembly goes on; a
// non-zero fragment with none in progress is dropped.
FW_TEST(SoftAp, DuplicateEntriesAndRepeatedFragments) {
  Swq S(chip);
  uint16_t list = 0;
  auto non_qos = [&](uint16_t seq) {
    const uint8_t mac[6] = {0x02, 0, 0, 0, 0x6c, Swq::kV};
    std::vector<uint8_t> f = frame(0x08, 0x01, kBssid, mac);
    f[22] = static_cast<uint8_t>(seq << 4);
    f[23] = static_cast<uint8_t>(seq >> 4);
    const uint32_t bd = S.rx.take_free_bd();
    S.rx.write(bd, f, {});
    return bd;
  };
  const struct {
    const char* name;
    int tid;  // -1: non-QoS
    uint16_t seq;
    uint32_t dropped;
  } rows[] = {
      {"TID 0", 0, 100, 0},  {"TID 9, entry 0", 9, 100, 1}, {"TID 15, entry 0", 15, 100, 1},
      {"TID 3", 3, 100, 0},  {"TID 7", 7, 100, 0},          {"non-QoS", -1, 100, 0},
      {"non-QoS again", -1, 100, 1}, {"TID 8 next", 8, 101, 0}, {"TID 0 after it", 0, 101, 1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const uint32_t bd = r.tid < 0 ? non_qos(r.seq) : S.rx_frame(r.seq, 0, false, static_cast<uint8_t>(r.tid));
    EXPECT_EQ(S.check(bd, &list), r.dropped);
    S.give_back(bd);
  }
  const uint32_t free = S.bmu().free_count();
  uint32_t f1 = S.rx_frame(200, 1, true);
  EXPECT_EQ(S.check(f1, &list), 1u) << "fragment 1 without fragment 0";
  S.give_back(f1);
  const uint32_t f0 = S.rx_frame(201, 0, true);
  f1 = S.rx_frame(201, 1, true);
  const uint32_t again = S.rx_frame(201, 1, true), f2 = S.rx_frame(201, 2, false);
  EXPECT_EQ(S.check(f0, &list), 0u);
  EXPECT_EQ(S.check(f1, &list), 0u);
  EXPECT_EQ(S.check(again, &list), 1u);
  S.give_back(again);
  EXPECT_EQ(S.check(f2, &list), 0u);
  ASSERT_NE(list, 0);
  const uint8_t* l = S.bmu().bd_bytes(list);
  EXPECT_EQ(ld32(l + 8), f0);
  EXPECT_EQ(ld32(l + 12), f1);
  EXPECT_EQ(ld32(l + 16), f2);
  EXPECT_EQ(ld32(l + 20), 0u);
  for (uint32_t bd : {f0, f1, f2, static_cast<uint32_t>(list)}) S.give_back(bd);
  EXPECT_EQ(S.bmu().free_count(), free);
  // Cleaning the queues zeroes the station's block: the last sequence number is gone.
  uint32_t bd = S.rx_frame(300, 0, false);
  EXPECT_EQ(S.check(bd, &list), 0u);
  S.give_back(bd);
  S.on([] { ApSwQ_CleanQueues(Swq::kV); });
  bd = S.rx_frame(300, 0, false);
  EXPECT_EQ(S.check(bd, &list), 0u);
  S.give_back(bd);
  EXPECT_EQ(S.bmu().check_ownership(), "");
}

// --- Proximity probing -----------------------------------------------------------------------
std::vector<uint8_t> prox_msg(uint32_t interval, uint32_t duration, uint8_t bss) {
  std::vector<uint8_t> m(8 + 60, 0);
  m[0] = 0x3a;
  m[1] = 0x01;
  m[2] = static_cast<uint8_t>(m.size());
  uint8_t* p = &m[8];
  p[0] = 6;
  st32(p + 4, duration);
  st32(p + 8, interval);
  p[26] = 3;
  std::memcpy(p + 27, "abc", 3);
  p[59] = bss;
  return m;
}

// Interval 100 ms and duration 350: three public action frames 100 ms apart, then
// state 1 and the timer gone; a second message while running answers 0 and changes
// nothing; interval 0 and BSS index 2 are refused.
FW_TEST(SoftAp, Proximity) {
  Ap A(chip);
  uint32_t status = 99;
  std::vector<uint8_t> m = prox_msg(100, 350, 0);
  A.on([&] { status = slmWifiProxMsgHandler(m.data(), static_cast<uint32_t>(m.size()), nullptr); });
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(gApCtx.bss[0].proxState, 2);
  std::vector<uint8_t> again = prox_msg(50, 1000, 0);
  A.on([&] { status = slmWifiProxMsgHandler(again.data(), static_cast<uint32_t>(again.size()), nullptr); });
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(A.rec().proximity.interval, 100u);
  auto action_frames = [&](uint64_t ms) {
    chip.run_for(ms * kMs);
    uint32_t n = 0;
    for (const sim::TxFrame& t : A.tx.take()) n += !t.frame.empty() && t.frame[0] == 0xd0;
    return n;
  };
  // The second message's wait for the idle chip runs the first period; the three
  // frames are out within the duration, none after.
  const uint32_t sent = action_frames(400);
  EXPECT_EQ(sent, 3u);
  EXPECT_EQ(action_frames(500), 0u);
  EXPECT_EQ(gApCtx.bss[0].proxState, 1);
  EXPECT_FALSE(gApCtx.bss[0].proxTimer.active);
  for (auto [interval, bss, want] : {std::tuple{0u, uint8_t{0}, 25u}, std::tuple{100u, uint8_t{2}, 17u}}) {
    std::vector<uint8_t> bad = prox_msg(interval, 350, bss);
    A.on([&] { status = slmWifiProxMsgHandler(bad.data(), static_cast<uint32_t>(bad.size()), nullptr); });
    EXPECT_EQ(status, want);
  }
  EXPECT_EQ(gApCtx.bss[0].proxState, 1);
}

// A client's data status, buffered count and head frame: a virtual station outside a
// slot answers from its software queues (0x1000 while it sleeps), a hardware client
// from the BTQM; a QoS NULL at a queue's head is told apart from data, an empty queue,
// a queue of 11 and a station of 41 answer 0.
FW_TEST(SoftAp, ClientDataStatusAndQueueHeads) {
  Swq S(chip);
  const uint32_t data = S.rx.take_free_bd(), null = S.rx.take_free_bd();
  S.rx.write(data, frame(0x88, 0x02, kBssid, kBssid, {0, 0}), {});
  S.rx.write(null, frame(0xc8, 0x02, kBssid, kBssid), {});
  S.on([&] {
    ApSwQ_Enqueue(Swq::kV, 1, static_cast<uint16_t>(data));
    ApSwQ_Enqueue(Swq::kV, 3, static_cast<uint16_t>(null));
  });
  struct Answer {
    uint32_t data, ps, count;
    uint32_t qosNull[4];
  };
  auto ask = [&](uint8_t sta) {
    Answer a{};
    S.on([&] {
      ApPwrSave_GetStaDataStatus(sta, &a.data, &a.ps);
      a.count = ApPwrSave_GetStaBufferedCount(sta);
      for (uint8_t q = 0; q < 4; ++q) a.qosNull[q] = ApPwrSave_IsQueueHeadQosNull(sta, q);
    });
    return a;
  };
  Answer a = ask(Swq::kV);
  EXPECT_EQ(a.data, 1u << 1 | 1u << 3);
  EXPECT_EQ(a.ps, 0u);
  EXPECT_EQ(a.count, 2u);
  EXPECT_EQ(std::vector<uint32_t>(a.qosNull, a.qosNull + 4), (std::vector<uint32_t>{0, 0, 0, 1}));
  gApCtx.sta[Swq::kV].psByte |= 1;
  a = ask(Swq::kV);
  EXPECT_EQ(a.ps, 0x1000u);
  EXPECT_EQ(a.data, 1u << 1 | 1u << 3);
  uint32_t r[3] = {9, 9, 9};
  S.on([&] {
    r[0] = ApPwrSave_IsQueueHeadQosNull(Swq::kV, AP_QUEUES);
    r[1] = ApPwrSave_IsQueueHeadQosNull(AP_NUM_STA, 3);
    r[2] = ApPwrSave_GetStaBufferedCount(AP_NUM_STA);
  });
  EXPECT_EQ(std::vector<uint32_t>(r, r + 3), (std::vector<uint32_t>{0, 0, 0}));
  // A hardware client: its BTQM queues.
  S.add_client(kClient, 5);
  S.queue_frame(kClient, 2, true);
  S.queue_frame(kClient, 2);
  S.queue_frame(kClient, 0);
  a = ask(kClient);
  EXPECT_EQ(a.data, 1u << 0 | 1u << 2);
  EXPECT_EQ(a.count, 3u);
  EXPECT_EQ(std::vector<uint32_t>(a.qosNull, a.qosNull + 4), (std::vector<uint32_t>{0, 0, 1, 0}));
  // With the BSS's data log on, a valid client's status is logged; off, it is not.
  const uint32_t logged = wlan_test::logged_count("staIdx = 5, dataAvailable = 0x5, staInPowerSave = 0");
  ask(kClient);
  EXPECT_EQ(wlan_test::logged_count("staIdx = 5, dataAvailable = 0x5, staInPowerSave = 0"), logged);
  S.on([] { ApPwrSave_SetDataLog(0, 1); });
  EXPECT_NE(gApCtx.bss[0].tim.flags & AP_TIM_LOG, 0);
  ask(kClient);
  EXPECT_EQ(wlan_test::logged_count("staIdx = 5, dataAvailable = 0x5, staInPowerSave = 0"), logged + 1);
  S.on([] {
    ApPwrSave_SetDataLog(0, 0);
    ApPwrSave_SetDataLog(2, 1);
  });
  EXPECT_EQ(gApCtx.bss[0].tim.flags & AP_TIM_LOG, 0);
  EXPECT_EQ(gApCtx.bss[0].dataLog, 0);
  // The broadcast queue of a BSS outside the two is left alone.
  const uint32_t configured = wlan_test::logged_count("ApConfigBcastQueue -> Bcast Queue Status");
  S.on([] { ApConfigBcastQueue(2, 1, 1); });
  EXPECT_EQ(wlan_test::logged_count("ApConfigBcastQueue -> Bcast Queue Status"), configured);
  S.on([] { ApConfigBcastQueue(0, 1, 1); });
  EXPECT_EQ(wlan_test::logged_count("ApConfigBcastQueue -> Bcast Queue Status"), configured + 1);
  EXPECT_EQ(gApCtx.bss[0].bcastQueueStatus, 1);
}

// All clients asleep (the group owner's absence) only when every client of the BSS other
// than its own station sleeps with nothing buffered; traffic is pending when any client
// has something buffered; a BSS that is not set up answers 0 to both.
FW_TEST(SoftAp, AllClientsAsleepAndPendingTraffic) {
  Ap A(chip);
  // The BSS's one client (the broadcast station is not valid here).
  A.sta(kAp).flags &= static_cast<uint8_t>(~1);
  A.sta(kBcastSta).flags &= static_cast<uint8_t>(~1);
  A.add_client(kClient, 5);
  uint32_t asleep = 9, pending = 9;
  auto ask = [&] {
    A.on([&] {
      asleep = ApPwrSave_AllClientsAsleep(0);
      pending = slmAp_IsTrafficPending(0);
    });
  };
  ask();
  EXPECT_EQ(asleep, 0u) << "an awake client";
  EXPECT_EQ(pending, 0u);
  A.client_frame(kClient, true);
  ask();
  EXPECT_EQ(asleep, 1u);
  EXPECT_EQ(pending, 0u);
  A.queue_frame(kClient, 0);
  ask();
  EXPECT_EQ(asleep, 0u) << "asleep with a frame buffered";
  EXPECT_EQ(pending, 1u);
  A.on([&] {
    asleep = ApPwrSave_AllClientsAsleep(1);
    pending = slmAp_IsTrafficPending(1);
  });
  EXPECT_EQ(asleep, 0u);
  EXPECT_EQ(pending, 0u);
  A.on([&] { pending = slmAp_IsTrafficPending(2); });
  EXPECT_EQ(pending, 0u);
}

// Station 16, the first virtual station, answers from its software queues when out
// of a slot; a virtual station awake in a slot is the BTQM's answer for the slot's
// own general-purpose station (not another active slot's).
FW_TEST(SoftAp, VirtualStationsDataStatus) {
  Swq S(chip);
  S.add_client(AP_VSTA_FIRST, 16, true);
  const uint32_t bd = S.rx.take_free_bd();
  S.rx.write(bd, frame(0x88, 0x02, kBssid, kBssid, {0, 0}), {});
  S.on([&] { ApSwQ_Enqueue(AP_VSTA_FIRST, 2, static_cast<uint16_t>(bd)); });
  uint32_t data = 9, ps = 9, count = 9;
  S.on([&] {
    ApPwrSave_GetStaDataStatus(AP_VSTA_FIRST, &data, &ps);
    count = ApPwrSave_GetStaBufferedCount(AP_VSTA_FIRST);
  });
  EXPECT_EQ(data, 1u << 2);
  EXPECT_EQ(ps, 0u);
  EXPECT_EQ(count, 1u);
  // Slots 0 and 1 carry stations 20 and 21 on hardware stations 12 and 13.
  gApCtx.slot[0] = {};
  gApCtx.slot[0].gpSta = 12;
  gApCtx.slot[0].vsta = Swq::kV;
  gApCtx.slot[0].active = 1;
  gApCtx.slot[1] = {};
  gApCtx.slot[1].gpSta = 13;
  gApCtx.slot[1].vsta = 21;
  gApCtx.slot[1].active = 1;
  gApCtx.sta[Swq::kV].inSlot = 1;
  S.queue_frame(12, 3);
  S.on([&] { ApPwrSave_GetStaDataStatus(Swq::kV, &data, &ps); });
  EXPECT_EQ(data, 1u << 3) << "hardware station 12's queues";
  gApCtx.slot[0] = {};
  gApCtx.slot[1] = {};
  gApCtx.sta[Swq::kV].inSlot = 0;
}

// A silent awake client's count starts again from 0 when rate adaptation's total
// moves: its NULL comes on the 30th silent beacon after that. A sleeping client with
// data is only declared dead once it has shown activity (a total that is not 0).
FW_TEST(SoftAp, LinkMonitorRestartsAndNeedsActivity) {
  Ap A(chip);
  A.add_client(kClient, 5);
  gApCtx.sta[kClient].linkMonitored = 1;
  auto beacons = [&](uint32_t n) { return keepalive_nulls_after(A, chip, n); };
  EXPECT_EQ(beacons(20), 0u);
  gRaStaCtx[kClient].mpduAttemptTotal = 1;
  EXPECT_EQ(beacons(1), 0u);  // activity: back to 0
  EXPECT_EQ(beacons(29), 0u);
  EXPECT_EQ(beacons(1), 1u);
  // Asleep with a frame buffered and a total of 0: never dead.
  gRaStaCtx[kClient].mpduAttemptTotal = 0;
  gApCtx.sta[kClient].deadReload = 2;
  A.client_frame(kClient, true);
  A.queue_frame(kClient, 0);
  beacons(8);
  EXPECT_FALSE(logged_any("FW2H delSta. staId: 5 RC=2"));
  // A total of 1 that stops moving: the countdown 2 -> 0, then the report.
  gRaStaCtx[kClient].mpduAttemptTotal = 1;
  beacons(3);
  EXPECT_FALSE(logged_any("FW2H delSta. staId: 5 RC=2"));
  beacons(1);
  EXPECT_TRUE(logged_any("FW2H delSta. staId: 5 RC=2"));
}

// Requests for a BSS outside the two change nothing of the SoftAP's state; the power
// save change rewrites the descriptor word and nothing beside it.
FW_TEST(SoftAp, OutOfRangeBssAndTheDescriptorsNeighbour) {
  Ap A(chip);
  A.add_client(kClient, 5);
  std::vector<uint8_t> before(sizeof gApCtx), after(sizeof gApCtx);
  std::memcpy(before.data(), &gApCtx, sizeof gApCtx);
  A.on([] {
    ApPwrSave_SetDataLog(2, 1);
    ApConfigBcastQueue(2, 1, 1);
  });
  std::memcpy(after.data(), &gApCtx, sizeof gApCtx);
  EXPECT_TRUE(before == after);
  uint32_t desc = 0;
  A.on([&] { desc = slmCommonTxDescFieldAddr(kClient); });
  ASSERT_NE(desc, 0u);
  const uint32_t next = 0x5aa5c33cu;
  A.on([&] { halWriteDeviceMemory(desc + 4, &next, 4); });
  A.client_frame(kClient, true);
  EXPECT_EQ(chip.memory().read(desc, 4), kTpeWordInit & 0xfe00003fu);
  EXPECT_EQ(chip.memory().read(desc + 4, 4), next);
  slmCommonGetStaPrivInfo(kClient)->txQueueMask = 0x3u << 1;
  A.client_frame(kClient, false);
  EXPECT_EQ(chip.memory().read(desc, 4), (kTpeWordInit & 0xfe00003fu) | 0x3u << 6);
  EXPECT_EQ(chip.memory().read(desc + 4, 4), next);
}

}  // namespace
