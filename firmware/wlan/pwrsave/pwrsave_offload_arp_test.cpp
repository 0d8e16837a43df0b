// ARP and neighbour-discovery answers, router-advertisement de-duplication and the
// NAT-T keep-alive drop, through the receive dispatcher of a started firmware:
// frames go in on work queue 7, answers come out on work queue 6 (read back from the
// simulated air and checked with tshark where it is installed), the rest reaches
// host queue 24.
#include "pwrsave_offload_test_support.h"
#include "wlan_util_io.h"

using namespace offload_test;

namespace {

constexpr uint8_t kHostIp[4] = {192, 168, 1, 10};
constexpr uint8_t kOtherIp[4] = {192, 168, 1, 11};
constexpr uint8_t kRequesterIp[4] = {192, 168, 1, 1};
constexpr uint8_t kZeroMac[6] = {};
constexpr uint32_t kHostIpValue = 192u << 24 | 168u << 16 | 1u << 8 | 10u;

void arp_on(Offload& N) {
  N.off().arpMode = 1;
  N.off().arpIpv4 = kHostIpValue;
}

Bytes who_has(const uint8_t* tpa, uint16_t op = 1) {
  return data_frame(kBcast, kRequester, arp(op, kRequester, kRequesterIp, kZeroMac, tpa));
}

}  // namespace

// A who-has for the host's address is answered on queue 6: an ARP reply from the own
// address to the requester, To DS, Address 1 the BSSID, Protected once the keys are
// installed; nothing reaches the host.
FW_TEST(PwrSaveOffloadArp, RequestForTheHostAddressIsAnswered) {
  Offload N(chip);
  arp_on(N);
  N.keys_installed(true);
  N.receive(who_has(kHostIp));
  EXPECT_EQ(N.to_host(), 0u);
  std::vector<sim::TxFrame> sent = N.sent();
  ASSERT_EQ(sent.size(), 1u);
  const Bytes& f = sent[0].frame;
  ASSERT_EQ(f.size(), 60u);
  EXPECT_EQ(f[0], 0x08);
  EXPECT_EQ(f[1], 0x41) << "To DS and Protected";
  EXPECT_TRUE(std::equal(f.begin() + 4, f.begin() + 10, kApMac));
  EXPECT_TRUE(std::equal(f.begin() + 10, f.begin() + 16, kMe));
  EXPECT_TRUE(std::equal(f.begin() + 16, f.begin() + 22, kRequester));
  if (p2p_test::have_tshark()) {
    EXPECT_EQ(dissect(f, "-e arp.opcode -e arp.src.hw_mac -e arp.src.proto_ipv4 -e arp.dst.hw_mac -e arp.dst.proto_ipv4"),
              "2,02:00:00:00:5b:01,192.168.1.10,02:11:22:33:44:55,192.168.1.1");
  }
  EXPECT_EQ(N.bmu().check_ownership(), "");
}

// A QoS access point station: the reply's descriptor has a 26-byte header and data
// offset 72, and a QoS data subtype; a QoS request is parsed 2 bytes further on.
FW_TEST(PwrSaveOffloadArp, QosPeerGetsAQosReply) {
  Offload N(chip);
  arp_on(N);
  N.sta(kAp).flags |= 0x10;
  sim::RxFields qos;
  qos.header_length = 24;  // the descriptor counts 24; the frame has the QoS field
  N.receive(data_frame(kBcast, kRequester, arp(1, kRequester, kRequesterIp, kZeroMac, kHostIp), true), qos);
  std::vector<sim::TxFrame> sent = N.sent();
  ASSERT_EQ(sent.size(), 1u);
  uint32_t w3 = 0;
  std::memcpy(&w3, sent[0].bd_bytes.data() + 12, 4);
  EXPECT_EQ(w3 >> 24, 26u) << "header length";
  EXPECT_EQ(w3 >> 7 & 0x1ff, 72u) << "data offset";
  EXPECT_EQ(sent[0].frame[0], 0x88);
  EXPECT_EQ(N.bmu().check_ownership(), "");
}

// What is not answered: another target is consumed silently; an ARP reply and any ARP
// while the host is awake go to the host; without a free BD the request is consumed
// and nothing is sent.
FW_TEST(PwrSaveOffloadArp, OtherCasesTable) {
  Offload N(chip);
  arp_on(N);
  struct Case {
    const char* what;
    Bytes frame;
    uint32_t awake;
    bool drainPool;
    size_t sent, host;
  } cases[] = {
      {"another target", who_has(kOtherIp), 0, false, 0, 0},
      {"an ARP reply", who_has(kHostIp, 2), 0, false, 0, 1},
      {"host awake", who_has(kHostIp), 1, false, 0, 1},
      {"no free BD", who_has(kHostIp), 0, true, 0, 0},
  };
  for (const Case& c : cases) {
    gHalFwConfig.appsAwake = c.awake;
    std::vector<uint32_t> held;
    if (c.drainPool) {
      // The request's own BD stays; the reply finds none.
      N.on([&] {
        for (uint32_t b; (b = WLAN_Util_RegRead(0xFB81082C) & 0x7ff) != 0;) held.push_back(b);
      });
      // Give one back for the request itself.
      N.bmu().hw_release(held.back());
      held.pop_back();
    }
    N.receive(c.frame);
    EXPECT_EQ(N.sent().size(), c.sent) << c.what;
    EXPECT_EQ(N.to_host(), c.host) << c.what;
    for (uint32_t b : held) N.bmu().hw_release(b);
    EXPECT_EQ(N.bmu().check_ownership(), "") << c.what;
  }
  gHalFwConfig.appsAwake = 0;
}

// --- Neighbour discovery -------------------------------------------------------------------
namespace {

const uint8_t kTarget[16] = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0a};
const uint8_t kOtherTarget[16] = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0b};
const uint8_t kSolicitor[16] = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01};
const uint8_t kUnspecified[16] = {};
const uint8_t kSlotMac[6] = {0x02, 0, 0, 0, 0x5b, 0x01};

void slot(Offload& N, uint32_t i, const uint8_t* target, const uint8_t* mac) {
  uint8_t* s = N.off().nsSlots[i];
  std::memset(s, 0, PWRSAVE_NS_SLOT_LEN);
  std::memcpy(s + 32, target, 16);
  std::memcpy(s + 64, mac, 6);
  s[70] = PWRSAVE_NS_TARGET1;
}
Bytes solicitation(const uint8_t* src, const uint8_t* target, bool option = true, bool bad = false) {
  return data_frame(kMe, kRequester, ns(src, target, option ? kRequester : nullptr, bad));
}

}  // namespace

// A solicitation for a slot's target is answered with an advertisement that tshark
// reads with a good checksum, Solicited and Override, the target and the slot's MAC in
// the target link-layer option; consecutive answers carry consecutive sequence
// numbers, 4095 wrapping to 0.
FW_TEST(PwrSaveOffloadNs, SolicitationIsAnsweredWithAnAdvertisement) {
  Offload N(chip);
  N.off().nsMode = 1;
  slot(N, 0, kTarget, kSlotMac);
  gPwrSaveOffloadSeq = 4095;
  N.receive(solicitation(kSolicitor, kTarget));
  N.receive(solicitation(kSolicitor, kTarget));
  EXPECT_EQ(N.to_host(), 0u);
  std::vector<sim::TxFrame> sent = N.sent();
  ASSERT_EQ(sent.size(), 2u);
  const Bytes& f = sent[0].frame;
  ASSERT_EQ(f.size(), 104u) << "the whole advertisement, BD and PDU";
  EXPECT_EQ(f[1] & 0x03, 0x01) << "To DS";
  EXPECT_TRUE(std::equal(f.begin() + 16, f.begin() + 22, kRequester)) << "Address 3: the option's address";
  EXPECT_EQ((f[22] | f[23] << 8) >> 4, 4095);
  EXPECT_EQ((sent[1].frame[22] | sent[1].frame[23] << 8) >> 4, 0) << "wrapped";
  // The advertisement's flag word (24 header + 8 LLC/SNAP + 40 IPv6 + 4 bytes in):
  // Solicited and Override, not Router, the reserved bits 0.
  EXPECT_EQ(f[76], 0x60);
  EXPECT_EQ(f[77] | f[78] | f[79], 0);
  // Its descriptor: BD type 0x19, word 0 bit 4, option fields 2 and 0, queue 9, header
  // offset 44 and length 24, data offset 68, the BSS's peer station.
  auto w = [&](uint32_t n) {
    uint32_t v = 0;
    std::memcpy(&v, sent[0].bd_bytes.data() + 4 * n, 4);
    return v;
  };
  EXPECT_EQ(sent[0].bd_bytes[3], 0x19);
  EXPECT_EQ(w(0) >> 3 & 3, 2u) << "bit 4 set, bit 3 clear";
  EXPECT_EQ(w(4) >> 12 & 3, 2u);
  EXPECT_EQ(w(5) >> 7 & 0x1f, 9u) << "queue";
  EXPECT_EQ(w(5) >> 12 & 3, 0u);
  EXPECT_EQ(w(3) >> 16 & 0xff, 44u) << "header offset";
  EXPECT_EQ(w(3) >> 24, 24u) << "header length";
  EXPECT_EQ(w(3) >> 7 & 0x1ff, 68u) << "data offset";
  EXPECT_EQ(w(5) >> 16 & 0xff, N.bss(0).peerStaIdx);
  if (p2p_test::have_tshark()) {
    EXPECT_EQ(dissect(f, "-e icmpv6.type -e icmpv6.checksum.status -e icmpv6.nd.na.flag.s -e icmpv6.nd.na.flag.o "
                         "-e icmpv6.nd.na.target_address -e icmpv6.opt.linkaddr -e ipv6.dst"),
              "136,1,1,1,fe80::a,02:00:00:00:5b:01,fe80::1");
  }
  EXPECT_EQ(N.bmu().check_ownership(), "");
}

FW_TEST(PwrSaveOffloadNs, CasesTable) {
  Offload N(chip);
  N.off().nsMode = 1;
  const uint8_t macs[6][6] = {{2, 0, 0, 0, 0, 0}, {2, 0, 0, 0, 0, 1}, {2, 0, 0, 0, 0, 2},
                              {2, 0, 0, 0, 0, 3}, {2, 0, 0, 0, 0, 4}, {2, 0, 0, 0, 0, 5}};
  for (uint32_t i = 0; i < 5; ++i) slot(N, i, kOtherTarget, macs[i]);
  slot(N, 5, kTarget, macs[5]);
  struct Case {
    const char* what;
    Bytes frame;
    size_t sent, host;
  } cases[] = {
      {"wrong checksum: consumed", solicitation(kSolicitor, kTarget, true, true), 0, 0},
      {"another target: consumed", solicitation(kSolicitor, kSolicitor), 0, 0},
      {"slot 5 after five others", solicitation(kSolicitor, kTarget), 1, 0},
      {"no source link-layer option: answered", solicitation(kSolicitor, kTarget, false), 1, 0},
      {"duplicate address detection: to the host", solicitation(kUnspecified, kTarget, false), 0, 1},
  };
  for (const Case& c : cases) {
    N.receive(c.frame);
    std::vector<sim::TxFrame> sent = N.sent();
    EXPECT_EQ(sent.size(), c.sent) << c.what;
    EXPECT_EQ(N.to_host(), c.host) << c.what;
    if (!sent.empty()) {
      const Bytes& f = sent[0].frame;
      ASSERT_EQ(f.size(), 104u) << c.what;
      EXPECT_TRUE(std::equal(f.begin() + 98, f.begin() + 104, macs[5])) << c.what << ": slot 5's MAC";
      EXPECT_TRUE(std::equal(f.begin() + 16, f.begin() + 22, kRequester)) << c.what << ": Address 3";
      if (p2p_test::have_tshark()) {
        EXPECT_EQ(dissect(f, "-e icmpv6.checksum.status"), "1") << c.what;
      }
    }
    EXPECT_EQ(N.bmu().check_ownership(), "") << c.what;
  }
}

// A slot's flags choose what is compared: its first target (bytes 32-47), its second
// (48-63), and with the source match also the solicitation's source (bytes 0-15). A
// solicitation that no slot matches is consumed unanswered.
FW_TEST(PwrSaveOffloadNs, SlotFlagsChooseTheAddressesCompared) {
  Offload N(chip);
  N.off().nsMode = 1;
  struct Case {
    const char* what;
    uint8_t flags;
    uint32_t targetAt;
    const uint8_t* source;  // bytes 0-15 of the slot
    size_t sent;
  } cases[] = {
      {"second target", PWRSAVE_NS_TARGET2, 48, kUnspecified, 1},
      {"the second target is not compared without its flag", PWRSAVE_NS_TARGET1, 48, kUnspecified, 0},
      {"the first target is not compared without its flag", PWRSAVE_NS_TARGET2, 32, kUnspecified, 0},
      {"source matches", PWRSAVE_NS_TARGET1 | PWRSAVE_NS_SRC_MATCH, 32, kSolicitor, 1},
      {"another source", PWRSAVE_NS_TARGET1 | PWRSAVE_NS_SRC_MATCH, 32, kOtherTarget, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint8_t* sl = N.off().nsSlots[0];
    std::memset(sl, 0, PWRSAVE_NS_SLOT_LEN);
    std::memcpy(sl, c.source, 16);
    std::memcpy(sl + c.targetAt, kTarget, 16);
    std::memcpy(sl + 64, kSlotMac, 6);
    sl[70] = c.flags;
    N.receive(solicitation(kSolicitor, kTarget));
    EXPECT_EQ(N.sent().size(), c.sent);
    EXPECT_EQ(N.to_host(), 0u);
    EXPECT_EQ(N.bmu().check_ownership(), "");
  }
}

// --- Router advertisements ---------------------------------------------------------------
namespace {
constexpr uint8_t kRouterA[6] = {0x02, 0xaa, 0, 0, 0, 1}, kRouterB[6] = {0x02, 0xbb, 0, 0, 0, 2},
                  kRouterC[6] = {0x02, 0xcc, 0, 0, 0, 3};
const uint8_t kRouterIp[16] = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xfe};
const uint8_t kAllNodes[6] = {0x33, 0x33, 0, 0, 0, 1};

}  // namespace

// The RA check on a listed multicast address: the same RA twice within T with a
// lifetime above 3T drops the second; lifetime 3T forwards it; RAs that differ only
// after byte 128 are both forwarded; a third router's RA is always forwarded.
FW_TEST(PwrSaveOffloadRa, RepeatedAdvertisementsAreDropped) {
  Offload N(chip);
  gPwrSaveRaFilter.enable = 1;
  gPwrSaveRaFilter.intervalS = 10;
  // Each RA is laid into a held BD chain and checked where the multicast filter asks.
  auto check = [&](const uint8_t* router, uint16_t lifetime, uint64_t tsf, uint32_t pad = 0, uint8_t padByte = 0) {
    N.set_tsf(tsf);
    const Bytes frame = data_frame(kAllNodes, router, ra(kRouterIp, lifetime, pad, padByte));
    uint32_t result = 99;
    // Queue it, take it back off the queue before the dispatcher runs (the check is
    // a callee of the multicast filter, which is not built yet).
    sim::RxFields f;
    f.tx_sta = kAp;
    f.group = true;
    std::vector<uint32_t> units;
    const uint32_t bd = offload_chain::lay_down(N.bmu(), N.rx, frame, f, &units);
    N.on([&] { result = PwrSave_HandledAsDuplicateRa(bd, 0x86dd); });
    for (uint32_t u : units) N.bmu().hw_release(u);
    return result;
  };
  const uint64_t t0 = 100000000, second = 1000000;
  EXPECT_EQ(check(kRouterA, 31, t0), 0u) << "first RA of router A";
  EXPECT_EQ(check(kRouterA, 31, t0 + 5 * second), 1u) << "repeated within T, lifetime above 3T";
  EXPECT_EQ(check(kRouterA, 30, t0 + 6 * second), 0u) << "lifetime 3T";
  EXPECT_EQ(check(kRouterA, 30, t0 + 7 * second), 0u) << "lifetime 3T again";
  EXPECT_EQ(check(kRouterA, 31, t0 + 30 * second), 0u) << "after T";
  // Two RAs of router B that differ only after byte 128 of the frame.
  EXPECT_EQ(check(kRouterB, 31, t0, 56, 0x11), 0u);
  EXPECT_EQ(check(kRouterB, 31, t0 + second, 56, 0x22), 0u) << "differs after byte 128";
  EXPECT_EQ(check(kRouterB, 31, t0 + 2 * second, 56, 0x22), 1u) << "now identical";
  EXPECT_EQ(check(kRouterC, 31, t0), 0u) << "a third router";
  EXPECT_EQ(check(kRouterC, 31, t0 + second), 0u) << "a third router is never tracked";
  EXPECT_EQ(N.bmu().check_ownership(), "");
  gPwrSaveRaFilter = {};
}

// --- NAT-T keep-alives ---------------------------------------------------------------------
FW_TEST(PwrSaveOffloadNat, KeepAlivesAreDroppedTable) {
  Offload N(chip);
  N.off().hostSuspend = 1;
  struct Case {
    const char* what;
    Bytes body;
    bool dropped;
  } cases[] = {
      {"keep-alive: length 9, checksum 0, payload FF", udp4(4500, 4500, {0xff}, 0), true},
      {"IPv4 options: found by the header length", udp4(4500, 4500, {0xff}, 0, 3), true},
      {"non-zero checksum", udp4(4500, 4500, {0xff}, 0x1234), false},
      {"2-byte payload", udp4(4500, 4500, {0xff, 0xff}, 0), false},
      {"other port", udp4(4500, 500, {0xff}, 0), false},
      {"payload not FF", udp4(4500, 4500, {0x00}, 0), false},
  };
  for (const Case& c : cases) {
    N.receive(data_frame(kMe, kRequester, c.body));
    EXPECT_EQ(N.to_host(), c.dropped ? 0u : 1u) << c.what;
    EXPECT_EQ(N.sent().size(), 0u) << c.what;
    EXPECT_EQ(N.bmu().check_ownership(), "") << c.what;
  }
  // The header in the BD alone (no PDU): the frame is shorter than it says.
  sim::RxFields f;
  f.tx_sta = kAp;
  const Bytes k = data_frame(kMe, kRequester, udp4(4500, 4500, {0xff}, 0));
  N.inject(SLM_FW_RX_WQ, k, f);
  EXPECT_EQ(N.to_host(), 1u) << "header not in a PDU";
  EXPECT_EQ(N.bmu().check_ownership(), "");
}

// --- The link manager's offload messages ---------------------------------------------------
namespace {

Bytes slm_msg(uint16_t id, Bytes body) {
  Bytes m = {static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8), 0, 0, 0, 0, 0, 0};
  append(m, body);
  m[2] = static_cast<uint8_t>(m.size());
  m[3] = static_cast<uint8_t>(m.size() >> 8);
  return m;
}
// A pattern record: id, start, the pattern bytes and a mask selecting `selected` of them.
Bytes pattern_record(uint8_t id, uint8_t start, uint32_t size, uint32_t selected) {
  Bytes r = {id, start, static_cast<uint8_t>(size), static_cast<uint8_t>((size + 7) / 8)};
  for (uint32_t i = 0; i < size; ++i) r.push_back(static_cast<uint8_t>(i));
  for (uint32_t b = 0; b < (size + 7) / 8; ++b) {
    uint8_t mask = 0;
    for (uint32_t k = 0; k < 8; ++k)
      if (b * 8 + k < selected) mask = static_cast<uint8_t>(mask | 1u << k);
    r.push_back(mask);
  }
  return r;
}
Bytes add_patterns(const std::vector<Bytes>& records) {
  Bytes body = {0, static_cast<uint8_t>(records.size()), 0, 0};
  for (const Bytes& r : records) append(body, r);
  return slm_msg(0x118, body);
}

}  // namespace

// Add and remove patterns through the link manager's dispatcher: a stored id is
// skipped and the next record kept; more than 128 compared bytes answers 20 and leaves
// the slot unmarked; the magic packet takes slot 22 and is never counted; removing id
// 22 frees slot 22 only. Host offload: ARP option 3 sets mode 3 and the drop-broadcast
// byte; an NS slot 0 request after slots 0-3 clears them. GTK get info answers 536.
FW_TEST(PwrSaveOffloadMsgs, PatternsHostOffloadAndGtkInfo) {
  Offload N(chip);
  auto dispatch = [&](Bytes m) {
    uint32_t rc = 99;
    N.on([&] {
      uint8_t handled = 0;
      const uint16_t id = static_cast<uint16_t>(m[0] | m[1] << 8);
      uint32_t (*h)(void*, uint32_t, uint8_t*) = id == 0x118   ? slmPsAddMatchPtrnMsgHandler
                                                 : id == 0x119 ? slmPsRemMatchPtrnMsgHandler
                                                 : id == 0x11A ? slmPsHostOffloadMsgHandler
                                                               : slmPsGtkOffloadGetInfoMsgHandler;
      rc = h(m.data(), static_cast<uint32_t>(m.size()), &handled);
    });
    return rc;
  };
  PwrSaveOffloadBss& o = N.off();
  EXPECT_EQ(dispatch(add_patterns({pattern_record(5, 0, 8, 8), pattern_record(5, 0, 8, 8), pattern_record(6, 2, 4, 3)})),
            0u);
  EXPECT_EQ(o.wowlActiveMask, 2u | 1u << 8 | 1u << 9) << "two patterns in slots 0 and 1";
  EXPECT_EQ(o.wowlPatterns[1][0], 6);
  EXPECT_EQ(o.wowlPatterns[1][2], 3) << "three compared bytes";
  EXPECT_EQ(dispatch(add_patterns({pattern_record(7, 0, 200, 129)})), 20u) << "129 compared bytes";
  EXPECT_EQ(o.wowlActiveMask, 2u | 1u << 8 | 1u << 9) << "slot 2 left unmarked";
  EXPECT_EQ(dispatch(add_patterns({pattern_record(22, 0, 102, 102)})), 0u);
  EXPECT_EQ(o.wowlActiveMask, 2u | 1u << 8 | 1u << 9 | 1u << 30) << "the magic packet: slot 22, not counted";
  EXPECT_EQ(dispatch(slm_msg(0x119, {0, 1, 0, 0, 22})), 0u);
  EXPECT_EQ(o.wowlActiveMask, 2u | 1u << 8 | 1u << 9);
  EXPECT_EQ(dispatch(slm_msg(0x119, {0, 1, 0, 0, 5})), 0u);
  EXPECT_EQ(o.wowlActiveMask, 1u | 1u << 9);
  Bytes truncated = add_patterns({pattern_record(8, 0, 16, 16)});
  truncated.resize(truncated.size() - 3);
  EXPECT_EQ(dispatch(truncated), 7u) << "a record longer than the message";
  // Host offload: ARP with option 3.
  Bytes arpBody(96, 0);
  arpBody[6] = 3;  // enable word at +14: on, drop broadcast
  const uint8_t ip[4] = {10, 1, 168, 192};
  std::memcpy(&arpBody[8], ip, 4);
  EXPECT_EQ(dispatch(slm_msg(0x11A, arpBody)), 0u);
  EXPECT_EQ(o.arpMode, 3);
  EXPECT_EQ(o.arpIpv4, kHostIpValue);
  EXPECT_EQ(PwrSave_GetBssPsInfo(0)->ucSwBcFilter, 1);
  EXPECT_TRUE(N.rec().dpuRxRouting & 0x10);
  auto ns_slot = [&](uint8_t slotIdx) {
    Bytes b(96, 0);
    b[4] = 2;  // type NS at +12
    b[6] = 1;
    b[56] = static_cast<uint8_t>(0xa0 + slotIdx);  // target 1 at +64
    b[94] = PWRSAVE_NS_TARGET1;                    // flags at +102
    b[95] = slotIdx;                               // slot at +103
    return slm_msg(0x11A, b);
  };
  for (uint8_t i = 0; i < 4; ++i) dispatch(ns_slot(i));
  EXPECT_EQ(o.nsSlots[3][32], 0xa3);
  dispatch(ns_slot(0));
  EXPECT_EQ(o.nsSlots[0][32], 0xa0);
  for (uint32_t i = 1; i < 4; ++i) EXPECT_EQ(o.nsSlots[i][70], 0) << "slot " << i << " cleared";
  // GTK get info: message 536 to the HAL.
  const uint32_t mark = slm_test::history_mark();
  EXPECT_EQ(dispatch(slm_msg(0x130, {0})), 0u);
  const std::vector<uint32_t> toHal = slm_test::history_since(mark, HAL_MSG_HISTORY_SLM);
  EXPECT_EQ(std::count(toHal.begin(), toHal.end(), 536u), 1);
}
