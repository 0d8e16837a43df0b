// The IP route offload: the host's forwarding table (message 232), its sorted
// search and the forwarding of a client's IPv4 frame to another client of a SoftAP
// BSS while the host sleeps, checked on the air with tshark.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "firmware_test.h"
#include "hal_ps.h"
#include "pwrsave_offload_test_support.h"
#include "pwrsave_route.h"

namespace {

using namespace offload_test;

constexpr uint8_t kClientA = slm_net::kAp, kClientB = slm_net::kOther;
constexpr uint8_t kMacA[6] = {0x02, 0xaa, 0, 0, 0, 0x0a}, kMacB[6] = {0x02, 0xbb, 0, 0, 0, 0x0b};
constexpr uint8_t kIpB[4] = {192, 168, 43, 3};

// Host message 232 with the routes {address, MAC}.
struct Route {
  uint8_t ip[4];
  uint8_t mac[6];
};
std::vector<uint8_t> route_msg(const std::vector<Route>& routes) {
  const uint32_t n = static_cast<uint32_t>(routes.size());
  std::vector<uint8_t> m = wlan_test::hal_msg(232, n ? 9 + 10 * n : 19);
  m[8] = static_cast<uint8_t>(n);
  for (uint32_t i = 0; i < n; ++i) {
    std::memcpy(&m[9 + 10 * i], routes[i].ip, 4);
    std::memcpy(&m[13 + 10 * i], routes[i].mac, 6);
  }
  return m;
}

// An IPv4 UDP datagram with a good header checksum.
Bytes ipv4_udp(const uint8_t dst[4], uint8_t ttl, uint8_t ihl = 5) {
  Bytes b = snap(0x0800);
  const uint16_t total = static_cast<uint16_t>(ihl * 4 + 8 + 4);
  Bytes ip = {static_cast<uint8_t>(0x40 | ihl), 0, static_cast<uint8_t>(total >> 8), static_cast<uint8_t>(total),
              0x12, 0x34, 0, 0, ttl, 17, 0, 0, 192, 168, 43, 2, dst[0], dst[1], dst[2], dst[3]};
  ip.resize(ihl * 4u, 1);
  uint32_t s = 0;
  for (size_t i = 0; i < ip.size(); i += 2) s += static_cast<uint32_t>(ip[i] << 8 | ip[i + 1]);
  while (s >> 16) s = (s & 0xffff) + (s >> 16);
  ip[10] = static_cast<uint8_t>(~s >> 8);
  ip[11] = static_cast<uint8_t>(~s);
  append(b, ip);
  const uint8_t udp[12] = {0x9c, 0x40, 0x9c, 0x41, 0, 12, 0, 0, 'p', 'i', 'n', 'g'};  // 40000 to 40001
  append(b, udp, sizeof udp);
  return b;
}

Bytes truncated(Bytes b, size_t n) {
  b.resize(n);
  return b;
}

// A SoftAP BSS 0 (own station 2) with two client stations, A (QoS) and B, and the
// host asleep.
struct Router : Net {
  explicit Router(sim::Chip& c) : Net(c, {3, 8}) {
    on([&] {
      bss(0).flags |= 1;
      bss(0).bssIdx = 0;
      bss(0).halBssPersona = 1;
      std::memcpy(bss(0).bssid, kMe, 6);
      std::memcpy(sta(kSelf).mac, kMe, 6);
      std::memcpy(sta(kClientA).mac, kMacA, 6);
      std::memcpy(sta(kClientB).mac, kMacB, 6);
      for (uint8_t s : {kClientA, kClientB, kSelf}) sta(s).bssIdx = 0;
      sta(kClientA).flags |= 0x10;
      sta(kClientB).flags &= static_cast<uint8_t>(~0x10);
      cliLogSetLevel(CLI_LOG_MODULE_OFFLOAD, 4);
    });
    gHalFwConfig.appsAwake = 0;
    tx.take();
    bmu().take_host_frames();
  }
  ~Router() {
    on([] { RouteOffloadBst_ClearTable(); });
  }
  void routes(const std::vector<Route>& r) {
    rig.send(route_msg(r));
    rig.apps.read_packets(rig.wlan);
  }
  // A frame of client A to the access point (To DS), as a QoS frame of TID 5.
  uint32_t from_a(const Bytes& body, bool group = false) { return from(kClientA, kMacA, 5, body, group); }
  // A QoS frame of TID `tid` from station `staIdx` (MAC `mac`) to the access point,
  // its TID also in the BD's word 4; `hdrLen` is the header length the receive unit
  // found (0: the 26 of a QoS header; more for an HT Control field and padding).
  uint32_t from(uint8_t staIdx, const uint8_t mac[6], uint8_t tid, const Bytes& body, bool group = false,
                uint32_t hdrLen = 0) {
    Bytes f(hdrLen ? hdrLen : 26, 0);
    f[0] = 0x88;
    f[1] = 0x01;
    std::memcpy(&f[4], kMe, 6);
    std::memcpy(&f[10], mac, 6);
    std::memcpy(&f[16], group ? kBcast : kMacB, 6);
    f[24] = tid;
    append(f, body);
    sim::RxFields rf;
    rf.tx_sta = staIdx;
    rf.rx_sta = kSelf;
    rf.group = f[16] & 1;
    rf.word0_bits = 0;
    rf.header_length = hdrLen;
    const uint32_t bd = offload_chain::lay_down(bmu(), rx, f, rf);
    if (!bd) return 0;
    bmu().bd_bytes(bd)[17] = static_cast<uint8_t>((bmu().bd_bytes(bd)[17] & 0xf0) | (tid & 0xf));
    if (stale) std::memset(bmu().bd_bytes(bd) + 64, stale, 12);  // words the receive unit left behind
    bmu().hw_push(SLM_FW_RX_WQ, bd);
    chip.run_until_idle();
    return bd;
  }
  // When non-zero, the received BD's bytes 64-75 (below the header) hold this value.
  uint8_t stale = 0;
  size_t to_host() { return bmu().take_host_frames().size(); }
  std::vector<sim::TxFrame> sent() {
    std::vector<sim::TxFrame> out;
    for (sim::TxFrame& f : tx.take())
      if (f.queue == 6) out.push_back(f);
    return out;
  }
};

// The descriptor word `n` (native order) of a sent frame.
uint32_t bd_word(const sim::TxFrame& f, uint32_t n) {
  uint32_t w = 0;
  std::memcpy(&w, &f.bd_bytes[4 * n], 4);
  return w;
}

FW_TEST(RouteOffload, ForwardsAClientFrameToTheOtherClient) {
  Router R(chip);
  R.on([&] {
    R.sta(kClientB).dpuIdx = 0x2b;
    R.sta(kClientB).signature = 0x35;
  });
  R.routes({{{192, 168, 43, 3}, {0x02, 0xbb, 0, 0, 0, 0x0b}}});
  EXPECT_EQ(R.rec().dpuRxRouting & 0x20, 0x20u) << "the host sleeps: the firmware takes the data path";
  R.stale = 0xEE;
  R.from_a(ipv4_udp(kIpB, 64));
  R.stale = 0;
  const std::vector<sim::TxFrame> out = R.sent();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(R.to_host(), 0u);
  const Bytes& f = out[0].frame;
  ASSERT_GE(f.size(), 24u + 8 + 20);
  EXPECT_EQ(f[0], 0x08) << "a Data frame to the non-QoS station";
  EXPECT_EQ(f[1], 0x02) << "From DS";
  EXPECT_EQ(dissect(f, "-e wlan.ra -e wlan.ta -e wlan.sa -e ip.ttl -e ip.checksum.status -e ip.dst -e udp.dstport"),
            "02:bb:00:00:00:0b,02:00:00:00:5b:01,02:aa:00:00:00:0a,63,1,192.168.43.3,40001");
  uint32_t w3 = 0, w5 = 0;
  std::memcpy(&w3, &out[0].bd_bytes[12], 4);
  std::memcpy(&w5, &out[0].bd_bytes[20], 4);
  EXPECT_EQ(w3 >> 24, 24u) << "header length";
  EXPECT_EQ(w5 >> 16 & 0xff, kClientB) << "destination station";
  EXPECT_EQ(w5 >> 7 & 0x1f, 8u) << "non-QoS queue";
  EXPECT_EQ(out[0].bd_bytes[0x17], 0x2b) << "the destination's DPU descriptor";
  EXPECT_EQ(out[0].bd_bytes[3], 0x19) << "BD type";
  EXPECT_EQ(bd_word(out[0], 0) >> 21 & 7, 5u) << "the destination's DPU signature";
  EXPECT_EQ(bd_word(out[0], 0) >> 3 & 3, 0u);
  const uint32_t w4 = bd_word(out[0], 4);
  EXPECT_EQ(w4 >> 12 & 3, 1u) << "a non-QoS destination";
  EXPECT_EQ(w4 >> 16, 66u - 26 + 24) << "the MPDU length under the new header";
  // The log names the data offset, the new header's offset and length and the new MPDU length.
  char line[80];
  std::snprintf(line, sizeof line, "HandleRxFrame : DO:%x HO:%x HL:%x DL:%x", 76u + 26, w3 >> 16 & 0xff, 24u,
                66u - 26 + 24);
  EXPECT_TRUE(slm_net::logged_any(line)) << line;
  // Between the new 44-byte descriptor and the new header the BD is cleared.
  ASSERT_GE(out[0].bd_bytes.size(), 76u);
  for (uint32_t i = 44; i < (w3 >> 16 & 0xff); ++i) EXPECT_EQ(out[0].bd_bytes[i], 0) << "BD byte " << i;
  EXPECT_EQ(R.bmu().check_ownership(), "");
}

// To a QoS client the frame keeps its TID and goes on the TID's queue (TIDs above 7 on
// queue 0); a received header longer than 26 bytes (HT Control and padding) still has
// the TTL and the checksum inside the BD, so it is forwarded too.
FW_TEST(RouteOffload, ForwardsToAQosClientOnTheQueueOfItsTid) {
  Router R(chip);
  R.on([&] {
    R.sta(kClientB).flags |= 0x10;
    R.sta(kClientB).dpuIdx = 0x2c;
  });
  struct Case {
    uint8_t tid;
    uint32_t queue, hdrLen;
  } cases[] = {{5, 5, 0}, {7, 7, 0}, {0, 0, 0}, {8, 0, 0}, {6, 6, 32}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "TID " << int{c.tid} << " header " << c.hdrLen);
    R.routes({{{192, 168, 43, 3}, {0x02, 0xbb, 0, 0, 0, 0x0b}}});
    const Bytes body = ipv4_udp(kIpB, 64);
    R.from(kClientA, kMacA, c.tid, body, false, c.hdrLen);
    const std::vector<sim::TxFrame> out = R.sent();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(R.to_host(), 0u);
    const Bytes& f = out[0].frame;
    EXPECT_EQ(f[0], 0x88) << "QoS Data";
    EXPECT_EQ(f[1], 0x02) << "From DS";
    EXPECT_EQ(dissect(f, "-e wlan.ra -e wlan.sa -e wlan.qos.tid -e ip.ttl -e ip.checksum.status -e udp.dstport"),
              "02:bb:00:00:00:0b,02:aa:00:00:00:0a," + std::to_string(c.tid) + ",63,1,40001");
    const uint32_t w3 = bd_word(out[0], 3), w4 = bd_word(out[0], 4), w5 = bd_word(out[0], 5);
    EXPECT_EQ(w3 >> 24, 26u) << "header length";
    EXPECT_EQ(w3 >> 7 & 0x1ff, 76u + (c.hdrLen ? c.hdrLen : 26)) << "the received data offset";
    EXPECT_EQ(w3 >> 16 & 0xff, (76u + (c.hdrLen ? c.hdrLen : 26) - 26) & ~3u) << "header offset";
    EXPECT_EQ(w4 >> 8 & 0xf, c.tid);
    EXPECT_EQ(w4 >> 12 & 3, 2u) << "a QoS destination";
    EXPECT_EQ(w4 >> 16, body.size() + 26) << "the MPDU length under the new header";
    EXPECT_EQ(w5 >> 7 & 0x1f, c.queue);
    EXPECT_EQ(w5 >> 16 & 0xff, kClientB);
    EXPECT_EQ(out[0].bd_bytes[0x17], 0x2c);
  }
  EXPECT_EQ(R.bmu().check_ownership(), "");
}

// Frames the offload leaves to the host, unchanged; beside the NULLs it leaves out, a
// data frame of another subtype is forwarded.
FW_TEST(RouteOffload, FramesThatGoToTheHost) {
  Router R(chip);
  const uint8_t other[4] = {192, 168, 43, 99};
  struct Case {
    const char* what;
    Bytes body;
    bool awake, group;
    bool noAddress = false;  // the frame ends before the destination address
  } cases[] = {
      {"host awake", ipv4_udp(kIpB, 64), true, false},
      {"unrouted address", ipv4_udp(other, 64), false, false},
      {"group-addressed", ipv4_udp(kIpB, 64), false, true},
      {"TTL 1", ipv4_udp(kIpB, 1), false, false},
      {"TTL 0", ipv4_udp(kIpB, 0), false, false},
      {"IHL 4", ipv4_udp(kIpB, 64, 4), false, false},
      {"IPv4 header past the frame", truncated(ipv4_udp(kIpB, 64, 15), 40), false, false},
      {"destination address past the frame", truncated(ipv4_udp(kIpB, 64), 8 + 18), false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    R.routes({{{192, 168, 43, 3}, {0x02, 0xbb, 0, 0, 0, 0x0b}}});
    gHalFwConfig.appsAwake = c.awake ? 1 : 0;
    auto no_ip = [] {
      uint32_t n = 0;
      for (uint32_t ring : {WLAN_LOG_RING_TASK, WLAN_LOG_RING_IRQ, WLAN_LOG_RING_FIQ})
        n += wlan_test::logged_count("HandleRxFrame: Could not locate destn IP", ring);
      return n;
    };
    const uint32_t noIp = no_ip();
    R.from_a(c.body, c.group);
    EXPECT_TRUE(R.sent().empty());
    EXPECT_EQ(R.to_host(), 1u);
    if (c.noAddress) {
      EXPECT_EQ(no_ip() - noIp, 1u);
    }
    gHalFwConfig.appsAwake = 0;
  }
  // A received header so long (36 bytes) that the IPv4 TTL and checksum lie past the
  // BD's 128 bytes, where they cannot be rewritten: the host routes it.
  R.routes({{{192, 168, 43, 3}, {0x02, 0xbb, 0, 0, 0, 0x0b}}});
  R.from(kClientA, kMacA, 5, ipv4_udp(kIpB, 64), false, 36);
  EXPECT_TRUE(R.sent().empty());
  EXPECT_EQ(R.to_host(), 1u);
  // A NULL frame of the client is not forwarded either.
  Bytes null(24, 0);
  null[0] = 0x48;
  null[1] = 0x01;
  std::memcpy(&null[4], kMe, 6);
  std::memcpy(&null[10], kMacA, 6);
  sim::RxFields rf;
  rf.tx_sta = kClientA;
  receive_on(R, null, rf);
  EXPECT_TRUE(R.sent().empty());
  // Only the two NULL subtypes (4 and 12) are left out: a data frame of subtype 5
  // (CF-Ack) that carries a routed datagram is forwarded.
  R.routes({{{192, 168, 43, 3}, {0x02, 0xbb, 0, 0, 0, 0x0b}}});
  Bytes carrying = null;
  carrying[0] = 0x58;
  std::memcpy(&carrying[16], kMacB, 6);
  append(carrying, ipv4_udp(kIpB, 64));
  rf.rx_sta = kSelf;
  rf.word0_bits = 0;
  receive_on(R, carrying, rf);
  EXPECT_EQ(R.sent().size(), 1u) << "subtype 5 forwarded";
  EXPECT_EQ(R.bmu().check_ownership(), "");
}

// A route whose station left is deleted by the first frame to it, which goes to the host.
FW_TEST(RouteOffload, ARouteToALeftStationIsDeleted) {
  Router R(chip);
  R.routes({{{192, 168, 43, 3}, {0x02, 0xbb, 0, 0, 0, 0x0b}}});
  R.on([&] { R.sta(kClientB).flags &= static_cast<uint8_t>(~1u); });
  R.from_a(ipv4_udp(kIpB, 64));
  EXPECT_TRUE(R.sent().empty());
  EXPECT_EQ(R.to_host(), 1u);
  EXPECT_TRUE(slm_net::logged_any("HandleRxFrame: sta:3 not valid, Fwd to host"));
  uint32_t inactive = 0;
  R.on([&] { inactive = slmRouteIsOffloadInactive(); });
  EXPECT_EQ(inactive, 1u) << "its only route went";
  R.on([&] { R.sta(kClientB).flags |= 1; });
}

// A route whose MAC names no station is left out with a line naming the MAC; the
// message's other routes are taken, and nothing past its count is read.
FW_TEST(RouteOffload, ARouteToAnUnknownMacIsIgnored) {
  Router R(chip);
  R.routes({{{192, 168, 43, 9}, {0x02, 0x11, 0x22, 0x33, 0x44, 0x55}}, {{192, 168, 43, 3}, {0x02, 0xbb, 0, 0, 0, 0x0b}}});
  EXPECT_TRUE(
      slm_net::logged_any("UpdateRouteTable: Couldn't find MAC 2:11:22:33:44:55 in STA Table, Ignore this route"));
  EXPECT_FALSE(slm_net::logged_any("Couldn't find MAC 0:0:0:0:0:0"));
  R.from_a(ipv4_udp(kIpB, 64));
  EXPECT_EQ(R.sent().size(), 1u) << "the known station's route is in the table";
}

// The table: sorted insertion, replacement, deletion, the message lengths and the bound of 50.
FW_TEST(RouteOffload, TheTable) {
  Router R(chip);
  R.on([&] {
    RouteOffloadBst_ClearTable();
    const uint8_t mac[6] = {2, 0, 0, 0, 0, 1};
    for (uint8_t k : {3, 1, 2}) {
      const uint8_t ip[4] = {k, 0, 0, 0};
      EXPECT_TRUE(RouteOffloadBst_AddRouteEntry(ip, mac, k));
    }
    EXPECT_EQ(gRouteBst.lastIdx, 2);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(gRouteBst.entries[i].key, i + 1) << i;
    // The key is the four wire-order bytes read as a little-endian word: every byte
    // counts, the first the least. The table holds them in ascending key order.
    RouteOffloadBst_ClearTable();
    const uint8_t addrs[][4] = {{10, 20, 30, 40}, {40, 30, 20, 10}, {10, 21, 30, 40}, {10, 20, 31, 40},
                                {10, 20, 30, 41}, {11, 20, 30, 40}, {9, 20, 30, 40},  {10, 20, 30, 39}};
    std::vector<uint32_t> keys;
    for (const auto& a : addrs) {
      EXPECT_TRUE(RouteOffloadBst_AddRouteEntry(a, mac, 1));
      uint32_t k = 0;
      std::memcpy(&k, a, 4);  // the host is little-endian too
      keys.push_back(k);
    }
    std::sort(keys.begin(), keys.end());
    ASSERT_EQ(gRouteBst.lastIdx, 7);
    for (uint32_t i = 0; i < keys.size(); ++i) EXPECT_EQ(gRouteBst.entries[i].key, keys[i]) << i;
    for (const auto& a : addrs) EXPECT_EQ(RouteOffloadBst_RetBst(a, nullptr, nullptr, nullptr), 1u);
    // The add and delete lines name the address, the MAC, the station and the place.
    const uint8_t ip5[4] = {0xa1, 0xb2, 0xc3, 0xd4}, mac5[6] = {0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc};
    RouteOffloadBst_AddRouteEntry(ip5, mac5, 0x1e);
    EXPECT_TRUE(wlan_test::logged(
        "RouteOffloadBst_AddRouteEntry: IP Addr a1:b2:c3:d4 MAC Addr:12:34:56:78:9a:bc StaIdx 1e BstIdx 8"));
    RouteOffloadBst_DelRouteEntry(ip5);
    EXPECT_TRUE(wlan_test::logged("RouteOffloadBst_DelRouteEntry: IP Addr a1:b2:c3:d4"));
    RouteOffloadBst_ClearTable();
    for (uint8_t k : {3, 1, 2}) {
      const uint8_t ip[4] = {k, 0, 0, 0};
      RouteOffloadBst_AddRouteEntry(ip, mac, k);
    }
    uint8_t sta = 0, at = 0;
    const uint8_t two[4] = {2, 0, 0, 0}, four[4] = {4, 0, 0, 0};
    EXPECT_EQ(RouteOffloadBst_RetBst(two, nullptr, &sta, &at), 1u);
    EXPECT_EQ(sta, 2);
    EXPECT_EQ(RouteOffloadBst_RetBst(four, nullptr, nullptr, &at), 0u);
    EXPECT_EQ(at, 3) << "the insertion point";
    const uint8_t mac2[6] = {2, 0, 0, 0, 0, 2};
    RouteOffloadBst_AddRouteEntry(two, mac2, 9);
    EXPECT_EQ(gRouteBst.lastIdx, 2) << "the same address is replaced";
    EXPECT_EQ(gRouteBst.entries[1].staIdx, 9);
    for (uint8_t k : {1, 2}) {
      const uint8_t ip[4] = {k, 0, 0, 0};
      RouteOffloadBst_DelRouteEntry(ip);
    }
    EXPECT_EQ(slmRouteIsOffloadInactive(), 0u);
    const uint8_t three[4] = {3, 0, 0, 0};
    RouteOffloadBst_DelRouteEntry(three);
    EXPECT_EQ(slmRouteIsOffloadInactive(), 1u) << "the last entry went";
  });
  // 60 routes to known stations (several addresses share a station): the first 50 stay.
  std::vector<Route> many;
  for (uint32_t i = 0; i < 60; ++i) {
    Route r{{10, 0, static_cast<uint8_t>(i / 256), static_cast<uint8_t>(i)}, {}};
    std::memcpy(r.mac, i % 2 ? kMacA : kMacB, 6);
    many.push_back(r);
  }
  R.routes(many);
  EXPECT_FALSE(wlan_test::logged("UpdateRouteTable: table full, route to 10.0.0.49 not kept"));
  for (const char* line : {"UpdateRouteTable: table full, route to 10.0.0.50 not kept",
                           "UpdateRouteTable: table full, route to 10.0.0.59 not kept"})
    EXPECT_TRUE(wlan_test::logged(line)) << line;
  R.on([&] {
    EXPECT_EQ(gRouteBst.lastIdx, 49);
    const uint8_t first[4] = {10, 0, 0, 0}, last[4] = {10, 0, 0, 49}, dropped[4] = {10, 0, 0, 50};
    EXPECT_EQ(RouteOffloadBst_RetBst(first, nullptr, nullptr, nullptr), 1u);
    EXPECT_EQ(RouteOffloadBst_RetBst(last, nullptr, nullptr, nullptr), 1u);
    EXPECT_EQ(RouteOffloadBst_RetBst(dropped, nullptr, nullptr, nullptr), 0u);
  });
  // Without a valid BSS an update is refused and the table stays.
  const uint8_t flags1 = hal_table::g_bss[1].flags;
  R.on([&] {
    R.bss(0).flags &= static_cast<uint8_t>(~1u);
    R.bss(1).flags &= static_cast<uint8_t>(~1u);
  });
  R.routes({});
  EXPECT_TRUE(wlan_test::logged("UpdateRouteTable: INVALID BSSIDX 2"));
  R.on([&] {
    R.bss(0).flags |= 1;
    R.bss(1).flags = flags1;
    EXPECT_EQ(gRouteBst.lastIdx, 49);
    EXPECT_EQ(slmRouteIsOffloadInactive(), 0u);
  });
  // A count that the length does not fit leaves the table; n = 0 needs 19 bytes and
  // clears the routing reason.
  std::vector<uint8_t> bad = route_msg({{{1, 2, 3, 4}, {2, 0xaa, 0, 0, 0, 0x0a}}});
  bad[8] = 2;
  R.rig.send(bad);
  R.rig.apps.read_packets(R.rig.wlan);
  R.on([&] { EXPECT_EQ(gRouteBst.lastIdx, 49); });
  std::vector<uint8_t> nine = wlan_test::hal_msg(232, 9);
  R.rig.send(nine);
  R.rig.apps.read_packets(R.rig.wlan);
  EXPECT_EQ(R.rec().dpuRxRouting & 0x20, 0x20u) << "9 bytes for n = 0 are refused";
  R.routes({});
  EXPECT_EQ(R.rec().dpuRxRouting & 0x20, 0u);
  uint32_t inactive = 0;
  R.on([&] { inactive = slmRouteIsOffloadInactive(); });
  EXPECT_EQ(inactive, 1u);
  // An unknown station's route is skipped; the known one is kept.
  R.routes({{{1, 1, 1, 1}, {2, 9, 9, 9, 9, 9}}, {{192, 168, 43, 3}, {0x02, 0xbb, 0, 0, 0, 0x0b}}});
  R.on([&] { EXPECT_EQ(gRouteBst.lastIdx, 0); });
}

}  // namespace
