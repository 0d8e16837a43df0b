// Wake decisions and the group-key rekey of a BSS in BMPS whose host sleeps, through
// the started firmware: frames into work queue 7, the wake indication (message 534
// and its reason), what reaches host queue 24 and message 2 on work queue 6.
#include "pwrsave_doze_test_support.h"
#include "pwrsave_offload_test_support.h"
#include "pwrsave_rxframes.h"
#include "slm_test_support.h"

using namespace offload_test;

namespace {

constexpr uint32_t kUff = 1u << 1, kNwf = 1u << 3, kMpf = 1u << 4, kEap = 1u << 13, k4Way = 1u << 14,
                   kGtk = 1u << 15;

struct Sleep : doze_test::Doze {
  explicit Sleep(sim::Chip& c) : Doze(c, 2) {
    on([&] {
      sta(kAp).bssIdx = 0;
      sta(kSelf).bssIdx = 0;
      std::memcpy(sta(kAp).bssid, kApMac, 6);
      PwrSave_GtkOffloadInitBss(&bss(0));
      cliLogSetLevel(CLI_LOG_MODULE_OFFLOAD, 4);
    });
    gHalFwConfig.appsAwake = 0;
    gHalPowerParams.bss[0].keyState[1] = 1;
    bmu().take_host_frames();
    tx.take();
  }
  PwrSaveOffloadBss& off() { return *PwrSave_GetOffloadBss(0); }
  uint32_t& flags() { return bss(0).psParams.uPsFeatures; }
  void pattern(uint32_t i, uint8_t start, const std::vector<uint8_t>& positions, const Bytes& values) {
    uint8_t* e = off().wowlPatterns[i];
    std::memset(e, 0, PWRSAVE_WOWL_ENTRY_LEN);
    e[1] = start;
    e[2] = static_cast<uint8_t>(positions.size());
    std::copy(positions.begin(), positions.end(), e + 4);
    std::copy(values.begin(), values.end(), e + 260);
    off().wowlActiveMask |= 1u << (8 + i);
  }
  // Receives the frame; the wake reason and argument (0, 0 when none) and the frames
  // that reached the host.
  struct Outcome {
    uint32_t reason, arg;
    std::vector<sim::WlanHostFrame> host;
  };
  Outcome rx_frame(const Bytes& frame, sim::RxFields f = {}) {
    eng().uWakeState = 0;
    std::memset(eng().wakeMsg, 0, 32);
    receive_on(*this, frame, f);
    ms(1);
    Outcome o{0, 0, bmu().take_host_frames()};
    if (eng().uWakeState & 1) {
      o.reason = eng().wakeMsg[8];
      o.arg = eng().wakeMsg[12];
    }
    return o;
  }
  std::vector<sim::TxFrame> sent() {
    std::vector<sim::TxFrame> out;
    for (sim::TxFrame& f : tx.take())
      if (f.queue == 6) out.push_back(f);
    return out;
  }
};

Bytes magic(const uint8_t* mac) {
  Bytes m(6, 0xff);
  for (int i = 0; i < 16; ++i) append(m, mac, 6);
  return m;
}
Bytes filler(size_t n, uint8_t seed = 0x30) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i % 7);
  return b;
}

}  // namespace

// Patterns: a broadcast frame holding pattern 3 wakes with reason 2 and goes to the
// host; the same bytes in a unicast frame without UFF are dropped; with MPF only, a
// 300-byte unicast frame with the magic sequence at offset 60 wakes with reason 1,
// argument 22; a QoS frame matches like the plain one and is forwarded unchanged; a
// pattern reaching past the end of a short frame does not match even though the
// buffer still holds the longer frame's bytes there.
FW_TEST(PwrSaveOffloadWake, PatternsAndTheMagicPacket) {
  Sleep N(chip);
  const Bytes sig = {0xde, 0xad, 0xbe, 0xef};
  N.pattern(3, 10, {30, 31, 32, 33}, sig);
  N.flags() |= kNwf;
  Bytes body = filler(40);
  std::copy(sig.begin(), sig.end(), body.begin() + 20);  // frame bytes 44-47
  Sleep::Outcome o = N.rx_frame(data_frame(kBcast, kApMac, body));
  EXPECT_EQ(o.reason, 2u);
  EXPECT_EQ(o.arg, 3u);
  EXPECT_EQ(o.host.size(), 1u);
  o = N.rx_frame(data_frame(kMe, kApMac, body));
  EXPECT_EQ(o.reason, 0u) << "unicast without UFF";
  EXPECT_TRUE(o.host.empty());
  N.flags() |= kUff;
  EXPECT_EQ(N.rx_frame(data_frame(kMe, kApMac, body)).reason, 2u) << "unicast with UFF";
  // QoS: the same pattern, the frame forwarded with its frame control.
  sim::RxFields qos;
  qos.header_length = 26;
  o = N.rx_frame(data_frame(kBcast, kApMac, body, true), qos);
  EXPECT_EQ(o.reason, 2u) << "QoS frame";
  ASSERT_EQ(o.host.size(), 1u);
  EXPECT_EQ(o.host[0].frame.at(3), 0x88) << "frame control unchanged (stored order)";
  // Past the end: a pattern at 30..33 cannot match a 40-byte frame whose buffer still
  // holds the earlier frame's bytes there.
  o = N.rx_frame(data_frame(kBcast, kApMac, filler(16)));
  EXPECT_EQ(o.reason, 0u) << "short frame";
  EXPECT_TRUE(o.host.empty());
  // The magic packet with MPF only.
  N.flags() &= ~(kNwf | kUff);
  N.flags() |= kMpf;
  N.pattern(PWRSAVE_WOWL_MAGIC, 0, [] {
    std::vector<uint8_t> p;
    for (int i = 0; i < 102; ++i) p.push_back(static_cast<uint8_t>(i));
    return p;
  }(), magic(kMe));
  Bytes big = filler(276);
  const Bytes m = magic(kMe);
  std::copy(m.begin(), m.end(), big.begin() + 36);  // frame offset 60
  ASSERT_EQ(data_frame(kMe, kApMac, big).size(), 300u);
  o = N.rx_frame(data_frame(kMe, kApMac, big));
  EXPECT_EQ(o.reason, 1u);
  EXPECT_EQ(o.arg, 22u);
  EXPECT_EQ(o.host.size(), 1u);
  EXPECT_EQ(N.rx_frame(data_frame(kBcast, kApMac, body)).reason, 0u) << "MPF only: patterns are not tried";
  EXPECT_EQ(N.bmu().check_ownership(), "");
}

// EAPOL wake reasons: EAP Identity with EAP set gives reason 3 (body length 4 does
// not); pairwise message 1 with 4WAY gives reason 4.
FW_TEST(PwrSaveOffloadWake, EapolWakeReasons) {
  Sleep N(chip);
  N.flags() |= kEap | k4Way;
  // EAP Request, Identity; the body length field as given.
  auto eap = [](uint16_t len) {
    Bytes body = snap(0x888e);
    body.insert(body.end(), {1, 0});
    put16(body, len);
    body.insert(body.end(), {1, 1, 0, 5, 1});
    return data_frame(kMe, kApMac, body);
  };
  Sleep::Outcome o = N.rx_frame(eap(5));
  EXPECT_EQ(o.reason, 3u);
  EXPECT_EQ(o.host.size(), 1u);
  o = N.rx_frame(eap(4));
  EXPECT_EQ(o.reason, 0u) << "body length 4";
  EXPECT_TRUE(o.host.empty());
  const GtkKeys k = test_keys();
  M1 pw;
  pw.info = 0x008a;  // version 2, pairwise, Key Ack
  o = N.rx_frame(eapol_frame(eapol_m1(k, pw)));
  EXPECT_EQ(o.reason, 4u);
  EXPECT_EQ(o.host.size(), 1u);
  EXPECT_EQ(N.bmu().check_ownership(), "");
}

// --- The group-key rekey -------------------------------------------------------------------
namespace {
constexpr uint64_t kCounter = 41;

void configure(Sleep& N, const GtkKeys& k) {
  const Bytes cfg = gtk_config(k, kCounter);
  N.on([&] { PwrSave_GtkOffloadConfigure(cfg.data(), 0); });
}
Bytes rsn_plain(const GtkKeys& k) { return gtk_kde(1, 1, k.gtk, 16); }
}  // namespace

// The fixture message 1 (RSN, counter r + 1, GTK index 1): the keys go to the HAL in
// message 537, message 2 goes out on queue 6 with key information 0x0302, key-data
// length 0, EAPOL body 95 and a MIC that OpenSSL recomputes; nothing reaches the
// host and the statistics count one message 2 and one install.
FW_TEST(PwrSaveOffloadGtk, MessageOneIsAnswered) {
  Sleep N(chip);
  const GtkKeys k = test_keys();
  configure(N, k);
  EXPECT_TRUE(N.rec().dpuRxRouting & 0x10) << "the firmware sees the BSS's data frames";
  M1 m;
  m.counter = kCounter + 1;
  m.plain = rsn_plain(k);
  const uint32_t mark = slm_test::history_mark();
  Sleep::Outcome o = N.rx_frame(eapol_frame(eapol_m1(k, m)));
  EXPECT_EQ(o.reason, 0u);
  EXPECT_TRUE(o.host.empty()) << "answered by the firmware";
  const std::vector<uint32_t> toHal = slm_test::history_since(mark, HAL_MSG_HISTORY_SLM);
  EXPECT_EQ(std::count(toHal.begin(), toHal.end(), PWRSAVE_INSTALL_KEYS_MSG), 1);
  const GtkOffloadState& g = N.off().gtk;
  EXPECT_EQ(g.uLastStatus, 0u);
  EXPECT_EQ(g.gtkKeyId, 1);
  EXPECT_EQ(g.gtkKeyLen, 16);
  EXPECT_TRUE(std::equal(k.gtk, k.gtk + 16, g.aGtk));
  std::vector<sim::TxFrame> sent = N.sent();
  ASSERT_EQ(sent.size(), 1u);
  const Bytes& f = sent[0].frame;
  ASSERT_EQ(f.size(), 24u + 107u);
  EXPECT_EQ(f[1] & 0x41, 0x41) << "To DS, Protected";
  EXPECT_TRUE(std::equal(f.begin() + 4, f.begin() + 10, kApMac));
  const Bytes eapol(f.begin() + 32, f.end());
  EXPECT_EQ(eapol[2] << 8 | eapol[3], 95);
  EXPECT_EQ(eapol[5] << 8 | eapol[6], 0x0302);
  EXPECT_EQ(eapol[97] << 8 | eapol[98], 0) << "key-data length";
  EXPECT_EQ(Bytes(eapol.begin() + 81, eapol.begin() + 97), key_mic(k.kck, eapol, 2));
  if (p2p_test::have_tshark()) {
    EXPECT_EQ(dissect(f, "-e wlan_rsna_eapol.keydes.key_info -e wlan_rsna_eapol.keydes.data_len -e eapol.len -e wlan_rsna_eapol.keydes.msgnr"), "0x0302,0,95,2");
  }
  uint8_t info[32];
  N.on([&] { PwrSave_GtkOffloadGetInfo(info, 0); });
  uint64_t rc;
  uint32_t m2s, installs;
  std::memcpy(&rc, info + 8, 8);
  std::memcpy(&m2s, info + 16, 4);
  std::memcpy(&installs, info + 20, 4);
  EXPECT_EQ(rc, kCounter + 1);
  EXPECT_EQ(m2s, 1u);
  EXPECT_EQ(installs, 1u);
  EXPECT_EQ(N.bmu().check_ownership(), "");
}

// A replay with the GTK wake flag wakes the host with reason 6, argument 4, and the
// frame goes to the host; with other wake flags only it is dropped.
FW_TEST(PwrSaveOffloadGtk, ReplayWakesOnlyWithTheGtkFlag) {
  Sleep N(chip);
  const GtkKeys k = test_keys();
  configure(N, k);
  M1 m;
  m.counter = kCounter;
  m.plain = rsn_plain(k);
  N.flags() |= kGtk;
  Sleep::Outcome o = N.rx_frame(eapol_frame(eapol_m1(k, m)));
  EXPECT_EQ(o.reason, 6u);
  EXPECT_EQ(o.arg, 4u);
  EXPECT_EQ(o.host.size(), 1u);
  N.flags() = (N.flags() & ~kGtk) | kEap;
  o = N.rx_frame(eapol_frame(eapol_m1(k, m)));
  EXPECT_EQ(o.reason, 0u);
  EXPECT_TRUE(o.host.empty());
  EXPECT_EQ(N.off().gtk.uLastStatus, 4u);
  EXPECT_EQ(N.bmu().check_ownership(), "");
}

// The result codes of message 1, each case on its own configured offload.
FW_TEST(PwrSaveOffloadGtk, ResultCodesTable) {
  Sleep N(chip);
  const GtkKeys k = test_keys();
  const uint8_t igtk[16] = {9, 9, 9};
  Bytes both = rsn_plain(k);
  Bytes ig = {0xdd, 0, 0x00, 0x0f, 0xac, 9, 4, 0, 0, 0, 0, 0, 0, 0};
  append(ig, igtk, 16);
  ig[1] = static_cast<uint8_t>(ig.size() - 2);
  append(both, ig);
  both.push_back(0xdd);  // padding
  while (both.size() % 8) both.push_back(0);
  Bytes big(300, 0x5a);
  struct Case {
    const char* what;
    M1 m;
    bool keys;
    uint32_t result;
  };
  auto m1 = [&](uint8_t type, uint64_t counter, Bytes plain) {
    M1 m;
    m.type = type;
    m.counter = counter;
    m.plain = std::move(plain);
    return m;
  };
  std::vector<Case> cases;
  cases.push_back({"genuine", m1(2, kCounter + 1, rsn_plain(k)), true, 0});
  cases.push_back({"same counter again", m1(2, kCounter, rsn_plain(k)), true, 4});
  {
    M1 m = m1(2, kCounter + 5, rsn_plain(k));
    m.badMic = true;
    cases.push_back({"wrong MIC", m, true, 2});
  }
  cases.push_back({"after a forged high counter, the genuine next one", m1(2, kCounter + 1, rsn_plain(k)), true, 0});
  cases.push_back({"keys not yet installed", m1(2, kCounter + 1, rsn_plain(k)), false, 1});
  cases.push_back({"WPA, RC4 and HMAC-MD5", m1(254, kCounter + 1, Bytes(k.gtk, k.gtk + 16)), true, 0});
  cases.push_back({"GTK and IGTK KDEs", m1(2, kCounter + 1, both), true, 0});
  {
    M1 m = m1(2, kCounter + 1, rsn_plain(k));
    m.corruptWrap = true;
    cases.push_back({"a corrupted wrap", m, true, 3});
  }
  {
    M1 m = m1(2, kCounter + 1, {});
    m.rawKeyData = big;
    cases.push_back({"key-data length 300: 44 bytes unwrapped", m, true, 3});
  }
  {
    M1 m = m1(2, kCounter + 1, rsn_plain(k));
    m.kdLen = 200;
    cases.push_back({"key-data length past the frame", m, true, 10});
  }
  {
    M1 m = m1(2, kCounter + 1, rsn_plain(k));
    m.info = 0x038a;
    cases.push_back({"pairwise bit set", m, true, 11});
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    // The forged message of "wrong MIC" must not have moved the counter: the case
    // after it runs on the same configuration.
    if (i != 3) configure(N, k);
    gHalPowerParams.bss[0].keyState[1] = c.keys ? 1 : 0;
    const Bytes eapol = eapol_m1(k, c.m);
    uint32_t result = 99;
    uint32_t installs = 0, igtk = 0;
    N.on([&] {
      result = PwrSave_HandleGroupKeyM1(kApMac, kApMac, eapol.data(), eapol.data() + 4,
                                        static_cast<uint32_t>(eapol.size() - 4), &N.bss(0));
      installs = N.off().gtk.uGtkInstallCnt;
      igtk = N.off().gtk.uIgtkInstallCnt;
    });
    EXPECT_EQ(result, c.result) << c.what;
    if (c.result == 0) {
      EXPECT_EQ(installs, 1u) << c.what;
      EXPECT_EQ(igtk, 0u) << c.what << ": the IGTK is not installed";
      EXPECT_EQ(N.sent().size(), 1u) << c.what << ": message 2";
    } else {
      EXPECT_EQ(N.sent().size(), 0u) << c.what;
    }
  }
  gHalPowerParams.bss[0].keyState[1] = 1;
  EXPECT_EQ(N.bmu().check_ownership(), "");
}
