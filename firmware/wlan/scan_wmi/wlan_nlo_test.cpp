// Network-list offload through "WLAN_CTRL" after the handshake and a STA vdev 0: the
// configuration command, the scan schedule on virtual time (NLO's scans seen by an
// observer of requestor 22), the match and scan-end indications on host queue 4, the
// matched frame on host queue 24, and the frame parser on bodies laid out as the
// receive buffers hold them.
#include <gtest/gtest.h>

#include "firmware_test.h"
#include "hal_ps.h"
#include "wlan_nlo.h"
#include "wlan_scan_test_support.h"
#include "wlan_scan_wmi_test_support.h"
#include "wlan_srm_client_test_support.h"
#include "wlan_srm_parser.h"
#include "wlan_srm_router.h"

namespace {

using namespace wmi_scan_test;

struct Net {
  std::string ssid;
  uint32_t auth_valid = 0, auth = 0, enc_valid = 0, enc = 0, valid = 1;
};
struct Config {
  uint32_t flags = 2, fast_cycles = 0, fast_period = 0, slow_period = 0, dwell = 0;
  uint32_t passive = 0xffffffff;  // the passive dwell, when not `dwell`
  uint32_t rest = 0, max_rest = 0;
  std::vector<Net> nets = {{"home"}};
  std::vector<uint32_t> chans = {2412};
  uint32_t num_nets = 0xffffffff;
  uint32_t num_chans = 0xffffffff;  // the channel count written, when not the list's size
  uint32_t vdev = 0;
  uint32_t delay = 0;  // ms before the first scan
};
Bytes nlo_config(const Config& c) {
  Bytes f = tlv(144, 56);
  put32(f, 4, c.flags);
  put32(f, 8, c.vdev);
  put32(f, 12, c.fast_cycles);
  put32(f, 16, c.dwell);
  put32(f, 20, c.passive == 0xffffffff ? c.dwell : c.passive);
  put32(f, 28, c.rest);
  put32(f, 32, c.max_rest);
  put32(f, 40, c.fast_period);
  put32(f, 44, c.slow_period);
  put32(f, 48, c.num_nets == 0xffffffff ? static_cast<uint32_t>(c.nets.size()) : c.num_nets);
  put32(f, 52, c.num_chans == 0xffffffff ? static_cast<uint32_t>(c.chans.size()) : c.num_chans);
  put32(f, 56, c.delay);
  Bytes nets = tlv(18, static_cast<uint32_t>(76 * c.nets.size()));
  for (size_t i = 0; i < c.nets.size(); ++i) {
    const size_t at = 4 + 76 * i;
    const Net& n = c.nets[i];
    put32(nets, at, 72u | 145u << 16);
    put32(nets, at + 4, n.valid);
    put32(nets, at + 8, static_cast<uint32_t>(n.ssid.size()));
    std::memcpy(nets.data() + at + 12, n.ssid.data(), std::min<size_t>(n.ssid.size(), 32));
    put32(nets, at + 44, n.enc_valid);
    put32(nets, at + 48, n.enc);
    put32(nets, at + 52, n.auth_valid);
    put32(nets, at + 56, n.auth);
  }
  Bytes ch = tlv(16, static_cast<uint32_t>(4 * c.chans.size()));
  for (size_t i = 0; i < c.chans.size(); ++i) put32(ch, 4 + 4 * i, c.chans[i]);
  return sim::wmi::command(0x18001, {f, nets, ch});
}

// NLO's scan events as requestor 22 delivers them, with their virtual times (ms); a
// hook runs inside the delivery of each FOREIGN_CHANNEL.
struct Observer {
  struct Seen {
    ScanEventRecord rec;
    uint64_t ms;
  };
  std::vector<Seen> seen;
  sim::Chip* chip = nullptr;
  std::function<void()> at_foreign;
  static void on_event(tHalMacContext*, const ScanEventRecord* e, void* arg) {
    auto* o = static_cast<Observer*>(arg);
    o->seen.push_back({*e, o->chip->clock().now() / kTicksPerMs});
    if (e->event == WMI_SCAN_EVENT_FOREIGN_CHANNEL && o->at_foreign) o->at_foreign();
  }
  std::vector<uint64_t> starts() const {
    std::vector<uint64_t> t;
    for (const Seen& s : seen)
      if (s.rec.event == WMI_SCAN_EVENT_STARTED) t.push_back(s.ms);
    return t;
  }
};

struct NloRig : Rig {
  Observer obs;
  explicit NloRig(sim::Chip& c) : Rig(c) {
    obs.chip = &c;
    send(chan_list({{2412}, {2437}}));
    on([&] { WLANSCAN_RegisterEventHandler(Rig::scan(), NLO_SCAN_REQUESTOR, Observer::on_event, 0xFF, &obs); });
    clear();
  }
  static NloContext* nlo() { return static_cast<NloContext*>(halGetMacContext()->hal.nloCtx); }
  void run_s(uint64_t s) {
    for (uint64_t i = 0; i < s; ++i) {
      chip.run_for(1000 * kTicksPerMs);
      collect();
    }
  }
  void inject_beacon(const client_test::Frame& f) {
    sim::RxFields fields;
    fields.word0_bits = 1u << 13;
    fields.chain = true;  // a beacon past the BD's 52 bytes goes on in PDUs
    EXPECT_NE(rx.inject(RXMGMT_SCAN_RESULT_WQ, f, fields), 0u);
  }
};

const uint8_t kAp[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};

// A beacon's body: capability, then the SSID, rates and more elements.
client_test::Frame beacon_with(const std::string& ssid, uint16_t capability, const Bytes& more = {}) {
  client_test::Frame f = client_test::beacon(kAp, ssid, 1);
  f[24 + 10] = static_cast<uint8_t>(capability);
  f[24 + 11] = static_cast<uint8_t>(capability >> 8);
  f.insert(f.end(), more.begin(), more.end());
  return f;
}

// The last log line that begins with `head`, or "" when there is none.
std::string last_line(const std::string& log, const std::string& head) {
  const size_t at = log.rfind(head);
  if (at == std::string::npos) return {};
  const size_t end = log.find('\n', at);
  return log.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

FW_TEST(Nlo, ScansFastThenSlow) {
  NloRig r(chip);
  Config cfg;
  const uint64_t asked = chip.clock().now() / kTicksPerMs;
  r.send(nlo_config(cfg));
  ASSERT_FALSE(r.obs.starts().empty());
  const uint64_t first = r.obs.starts()[0];
  EXPECT_NE(gHalFwConfig.flags & NLO_FW_CONFIG_ACTIVE, 0u);
  const ScanEventRecord& e = r.obs.seen[0].rec;
  EXPECT_EQ(e.sub_requestor, NLO_SUB_REQUESTOR);
  r.run_s(5 * 60 + 600 + 5);
  const std::vector<uint64_t> t = r.obs.starts();
  ASSERT_EQ(t.size(), 7u);
  std::vector<uint64_t> gaps;
  for (size_t i = 1; i < t.size(); ++i) gaps.push_back((t[i] - t[i - 1] + 500) / 1000);
  EXPECT_EQ(gaps, (std::vector<uint64_t>{60, 60, 60, 60, 60, 600}));
  EXPECT_LE(first - asked, 10u);  // the first scan at once
}

// A start delay puts the first scan that far after the configuration.
FW_TEST(Nlo, DelayedStart) {
  NloRig r(chip);
  Config cfg;
  cfg.delay = 5000;
  const uint64_t asked = chip.clock().now() / kTicksPerMs;
  r.send(nlo_config(cfg));
  EXPECT_TRUE(r.obs.starts().empty());
  r.run_s(4);
  EXPECT_TRUE(r.obs.starts().empty());
  r.run_s(2);
  const std::vector<uint64_t> t = r.obs.starts();
  ASSERT_EQ(t.size(), 1u);
  EXPECT_GE(t[0] - asked, 5000u);
  EXPECT_LE(t[0] - asked, 5010u);
}

FW_TEST(Nlo, TwoFastCyclesThenSlow) {
  NloRig r(chip);
  WLAN_LogSetMask(WLAN_MODULE_SRM, 6, 1);
  // Each scan's own line, read from the log as the scan reaches its first channel.
  std::vector<std::string> said;
  r.obs.at_foreign = [&] { said.push_back(last_line(scan_test::log_text(), "NLO: starting ")); };
  Config cfg;
  cfg.fast_cycles = 2;
  r.send(nlo_config(cfg));
  r.run_s(60 + 60 + 600 + 5);
  EXPECT_EQ(said, (std::vector<std::string>{"NLO: starting INITIAL scan", "NLO: starting #1 FAST scan",
                                            "NLO: starting #2 FAST scan", "NLO: starting #2 SLOW scan"}));
  const std::vector<uint64_t> t = r.obs.starts();
  ASSERT_EQ(t.size(), 4u);
  std::vector<uint64_t> gaps;
  for (size_t i = 1; i < t.size(); ++i) gaps.push_back((t[i] - t[i - 1] + 500) / 1000);
  EXPECT_EQ(gaps, (std::vector<uint64_t>{60, 60, 600}));
}

// A "home" beacon during a scan: the match indication and the frame, the scan-end
// indication when the scan ends; with every network found NLO stops.
FW_TEST(Nlo, MatchWakesTheHostAndNloStops) {
  NloRig r(chip);
  const client_test::Frame f = beacon_with("home", 0);
  r.obs.at_foreign = [&] { r.inject_beacon(f); };
  r.send(nlo_config(Config{}));
  r.run_ms(2000);
  ASSERT_EQ(r.htt.size(), 2u);
  EXPECT_EQ(r.htt[0], (Bytes{9, 0, 0, 0}));
  EXPECT_EQ(r.htt[1], (Bytes{10, 0, 0, 0}));
  ASSERT_EQ(r.frames.size(), 1u);
  const size_t whole = f.size() & ~size_t{3};
  EXPECT_EQ(air(r.frames[0], whole), Bytes(f.begin(), f.begin() + static_cast<long>(whole)));
  EXPECT_EQ(NloRig::nlo()->matchCounts[0], 1u);
  EXPECT_EQ(gHalFwConfig.flags & NLO_FW_CONFIG_ACTIVE, 0u);
  r.obs.seen.clear();
  r.run_s(70);
  EXPECT_TRUE(r.obs.starts().empty());
}

FW_TEST(Nlo, StopCancelsTheRunningScan) {
  NloRig r(chip);
  Config cfg;
  cfg.dwell = 3000;
  r.send(nlo_config(cfg));
  ASSERT_EQ(r.obs.starts().size(), 1u);
  const uint32_t id = r.obs.seen[0].rec.scan_id;
  Config stop;
  stop.flags = 1;
  WLAN_LogSetMask(WLAN_MODULE_SRM, 6, 1);
  r.send(nlo_config(stop));
  r.run_ms(100);
  // Taken by the common handling in SCAN, not passed on to SCAN's own events.
  const std::string log = scan_test::log_text();
  EXPECT_NE(log.find("Common Event Scan state=SCAN event=STOP_SM"), std::string::npos);
  EXPECT_EQ(log.find("event=STOP_SM not handled"), std::string::npos);
  ASSERT_FALSE(r.obs.seen.empty());
  const ScanEventRecord& last = r.obs.seen.back().rec;
  EXPECT_EQ(last.event, WMI_SCAN_EVENT_COMPLETED);
  EXPECT_EQ(last.reason, WMI_SCAN_REASON_CANCELLED);
  EXPECT_EQ(last.scan_id, id);
  EXPECT_EQ(gHalFwConfig.flags & NLO_FW_CONFIG_ACTIVE, 0u);
}

// Ending NLO between its scans: its context goes (slot cleared, NLO's flag off), no
// scan follows, a second end finds nothing (1); a new start runs again.
FW_TEST(Nlo, DeInitEndsTheScheduleAndAllowsANewStart) {
  NloRig r(chip);
  r.send(nlo_config(Config{}));
  r.run_s(2);
  ASSERT_EQ(r.obs.starts().size(), 1u);
  ASSERT_NE(NloRig::nlo(), nullptr);
  uint32_t rc[3] = {9, 9, 9};
  r.on([&] {
    rc[0] = WLANSCAN_NLO_DeInit(&halGetMacContext()->hal.nloCtx);
    rc[1] = WLANSCAN_NLO_DeInit(&halGetMacContext()->hal.nloCtx);
    rc[2] = WLANSCAN_NLO_DeInit(nullptr);
  });
  EXPECT_EQ(rc[0], 0u);
  EXPECT_EQ(rc[1], 1u);
  EXPECT_EQ(rc[2], 1u);
  EXPECT_EQ(NloRig::nlo(), nullptr);
  EXPECT_EQ(gHalFwConfig.flags & NLO_FW_CONFIG_ACTIVE, 0u);
  r.obs.seen.clear();
  r.run_s(130);
  EXPECT_TRUE(r.obs.starts().empty());
  // A start without a slot, or on a scan module without a frame router, makes nothing.
  void* none = nullptr;
  r.on([&] {
    rc[0] = WLANSCAN_NLO_Init(nullptr, halGetMacContext());
    ScanModule* scan = WLANSCAN_GetScanHandle(halGetMacContext());
    void* router = scan->pFrmHandle;
    scan->pFrmHandle = nullptr;
    rc[1] = WLANSCAN_NLO_Init(&none, halGetMacContext());
    scan->pFrmHandle = router;
  });
  EXPECT_EQ(rc[0], 1u);
  EXPECT_EQ(rc[1], 1u);
  EXPECT_EQ(none, nullptr);
  // Started again, a configuration schedules its scans as before; the new context
  // starts empty, whatever the old one held.
  r.on([&] { rc[0] = WLANSCAN_NLO_Init(&halGetMacContext()->hal.nloCtx, halGetMacContext()); });
  EXPECT_EQ(rc[0], 0u);
  ASSERT_NE(NloRig::nlo(), nullptr);
  EXPECT_EQ(NloRig::nlo()->configured, 0u);
  EXPECT_EQ(NloRig::nlo()->networkCount, 0u);
  EXPECT_EQ(NloRig::nlo()->ScanId, 0u);
  r.send(nlo_config(Config{}));
  r.run_s(61);
  EXPECT_EQ(r.obs.starts().size(), 2u);
  EXPECT_NE(gHalFwConfig.flags & NLO_FW_CONFIG_ACTIVE, 0u);
}

// The scan timer expires while a scan runs: the next scan starts when it ends.
FW_TEST(Nlo, TimerDuringAScanStartsTheNextAtItsEnd) {
  NloRig r(chip);
  Config cfg;
  cfg.dwell = 1000;
  cfg.fast_period = 300;
  r.send(nlo_config(cfg));
  r.run_ms(2500);
  ASSERT_GE(r.obs.seen.size(), 4u);
  uint64_t ended = 0;
  for (const Observer::Seen& s : r.obs.seen)
    if (s.rec.event == WMI_SCAN_EVENT_COMPLETED) {
      ended = s.ms;
      break;
    }
  ASSERT_NE(ended, 0u);
  const std::vector<uint64_t> t = r.obs.starts();
  ASSERT_GE(t.size(), 2u);
  EXPECT_GE(t[1], ended);
  EXPECT_LE(t[1] - ended, 20u);
  EXPECT_GT(t[1] - t[0], 900u);  // not the 300 ms period
}

struct Match {
  const char* what;
  std::vector<Net> nets;
  client_test::Frame frame;
  std::vector<uint32_t> counts;  // match counts of the networks
};

FW_TEST(Nlo, FrameMatching) {
  // An RSN element of PSK with CCMP.
  const Bytes rsn = {48, 20, 1, 0, 0, 0x0f, 0xac, 4, 1, 0, 0, 0x0f, 0xac, 4, 1, 0, 0, 0x0f, 0xac, 2, 0, 0};
  const std::vector<Match> cases = {
      {"hidden beacon", {{""}, {"home"}}, beacon_with("", 0), {0, 0}},
      {"same SSID twice: the first", {{"home"}, {"home"}}, beacon_with("home", 0), {1, 0}},
      {"authentication 0 takes any", {{"home"}}, beacon_with("home", 1u << 4, rsn), {1}},
      {"WEP asked, open heard", {{"home", 0, 0, 1, 1}}, beacon_with("home", 0), {0}},
      {"privacy without RSN is WEP", {{"home", 0, 0, 1, 1}}, beacon_with("home", 1u << 4), {1}},
      {"an SSID of the full 32 bytes", {{std::string(32, 'w')}}, beacon_with(std::string(32, 'w'), 0), {1}},
      {"31 of those 32 bytes", {{std::string(31, 'w')}}, beacon_with(std::string(32, 'w'), 0), {0}},
  };
  NloRig r(chip);
  for (const Match& c : cases) {
    r.obs.at_foreign = [&] { r.inject_beacon(c.frame); };
    Config cfg;
    cfg.nets = c.nets;
    r.send(nlo_config(cfg));
    r.run_ms(1500);
    for (size_t i = 0; i < c.counts.size(); ++i) EXPECT_EQ(NloRig::nlo()->matchCounts[i], c.counts[i]) << c.what << " " << i;
  }
}

// The parser on bodies as the receive buffers hold them (each 32-bit word's bytes
// reversed): the capability from bytes 10-11, the SSID element at 12 with its length
// bound by 32 and by the body, WEP for a privacy bit without RSN, and the body left as
// it came in every case.
FW_TEST(Nlo, ParserReadsTheBodyInItsWords) {
  NloRig r(chip);
  const Bytes rsn = {48, 20, 1, 0, 0, 0x0f, 0xac, 4, 1, 0, 0, 0x0f, 0xac, 4, 1, 0, 0, 0x0f, 0xac, 2, 0, 0};
  auto body = [](uint16_t cap, uint8_t id, const std::string& ssid, int len_byte, const Bytes& more) {
    Bytes b(12, 0);
    b[8] = 100;
    b[10] = static_cast<uint8_t>(cap);
    b[11] = static_cast<uint8_t>(cap >> 8);
    b.push_back(id);
    b.push_back(static_cast<uint8_t>(len_byte < 0 ? ssid.size() : static_cast<size_t>(len_byte)));
    b.insert(b.end(), ssid.begin(), ssid.end());
    b.insert(b.end(), more.begin(), more.end());
    return b;
  };
  const std::string s20 = "abcdefghijklmnopqrst", s32(32, 'q');
  // What follows the SSID in a beacon: the rates and the DS parameter set.
  const Bytes rates = {1, 4, 0x82, 0x84, 0x8b, 0x96, 3, 1, 6};
  // The rates, then vendor elements that bring a body with a 20-byte SSID to `total`.
  auto filled = [&](size_t total) {
    Bytes more = rates;
    for (size_t left = total - 12 - 2 - 20 - rates.size(); left > 0;) {
      const size_t len = std::min<size_t>(255, left - 2);
      more.push_back(221);
      more.push_back(static_cast<uint8_t>(len));
      more.insert(more.end(), len, 0x5a);
      left -= 2 + len;
    }
    return more;
  };
  struct Case {
    const char* what;
    Bytes air;
    uint32_t length;  // 0: the whole body
    uint32_t rc;
    uint16_t cap;
    uint32_t enc0;  // 0: not checked
  } cases[] = {
      {"privacy, no RSN: WEP", body(0x0411, 0, s20, -1, rates), 0, 1, 0x0411, 2},
      {"no privacy: open", body(0x0401, 0, s20, -1, rates), 0, 1, 0x0401, 1},
      {"32 bytes", body(0x0001, 0, s32, -1, rates), 0, 1, 0x0001, 1},
      {"32 bytes, body ending one byte into them", body(0x0001, 0, s32, -1, rates), 45, 0, 0, 0},
      {"33 bytes", body(0x0001, 0, s32 + "q", -1, rates), 0, 0, 0, 0},
      {"not an SSID element first", body(0x0001, 3, s20, -1, rates), 0, 0, 0, 0},
      {"12 bytes: no element", body(0x0001, 0, "", -1, {}), 12, 0, 0, 0},
      {"11 bytes", body(0x0001, 0, "", -1, {}), 11, 0, 0, 0},
      {"450 bytes: the longest body", body(0x0001, 0, s20, -1, filled(450)), 0, 1, 0x0001, 1},
      {"451 bytes", body(0x0001, 0, s20, -1, filled(451)), 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const uint32_t length = c.length ? c.length : static_cast<uint32_t>(c.air.size());
    std::vector<uint32_t> words(c.air.size() / 4 + 2, 0);
    auto* rx = reinterpret_cast<uint8_t*>(words.data());
    for (size_t i = 0; i < c.air.size(); ++i) rx[(i & ~size_t{3}) + 3 - (i & 3)] = c.air[i];
    const std::vector<uint32_t> before = words;
    uint8_t ssid[33] = {};
    uint8_t ssid_len = 0xFF;
    uint32_t auth[SRM_AUTH_COUNT] = {}, enc[SRM_CIPHER_COUNT] = {};
    uint16_t cap = 0;
    uint32_t rc = 9;
    r.on([&] { rc = WLANSCAN_NLO_ParseManagementFrame(rx, length, ssid, &ssid_len, auth, enc, &cap); });
    EXPECT_EQ(rc, c.rc) << c.what;
    EXPECT_EQ(words, before) << c.what;  // swapped back for the host
    if (c.rc != 1) continue;
    EXPECT_EQ(cap, c.cap) << c.what;
    const std::string want(reinterpret_cast<const char*>(c.air.data() + 14), c.air[13]);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ssid), ssid_len), want) << c.what;
    EXPECT_EQ(ssid[ssid_len], 0) << c.what;
    EXPECT_EQ(enc[0], c.enc0) << c.what;
  }
  // An SSID that ends the body is taken; the security parser then finds no rates.
  {
    const Bytes air = body(0x0001, 0, s32, -1, {});
    std::vector<uint32_t> words(air.size() / 4 + 2, 0);
    auto* rx = reinterpret_cast<uint8_t*>(words.data());
    for (size_t i = 0; i < air.size(); ++i) rx[(i & ~size_t{3}) + 3 - (i & 3)] = air[i];
    uint8_t ssid[33] = {}, ssid_len = 0xFF;
    uint32_t auth[SRM_AUTH_COUNT] = {}, enc[SRM_CIPHER_COUNT] = {};
    uint16_t cap = 0;
    uint32_t rc = 9;
    r.on([&] { rc = WLANSCAN_NLO_ParseManagementFrame(rx, static_cast<uint32_t>(air.size()), ssid, &ssid_len, auth, enc, &cap); });
    EXPECT_EQ(rc, 0u);
    EXPECT_EQ(ssid_len, 32);
    EXPECT_TRUE(wlan_test::logged("WLANSCAN_NLO_ParseManagementFrame: extracting security info failed"));
  }
  // Privacy with an RSN element: the element's cipher, not WEP.
  Bytes more = rates;
  more.insert(more.end(), rsn.begin(), rsn.end());
  const Bytes air = body(0x0411, 0, s20, -1, more);
  std::vector<uint32_t> words(air.size() / 4 + 2, 0);
  auto* rx = reinterpret_cast<uint8_t*>(words.data());
  for (size_t i = 0; i < air.size(); ++i) rx[(i & ~size_t{3}) + 3 - (i & 3)] = air[i];
  uint8_t ssid[33] = {}, ssid_len = 0;
  uint32_t auth[SRM_AUTH_COUNT] = {}, enc[SRM_CIPHER_COUNT] = {};
  uint16_t cap = 0;
  uint32_t rc = 9;
  r.on([&] { rc = WLANSCAN_NLO_ParseManagementFrame(rx, static_cast<uint32_t>(air.size()), ssid, &ssid_len, auth, enc, &cap); });
  EXPECT_EQ(rc, 1u);
  EXPECT_NE(enc[0], 1u);
  EXPECT_NE(enc[0], 2u);
}

FW_TEST(Nlo, RefusedConfigurations) {
  NloRig r(chip);
  Config ssid;
  ssid.nets = {{std::string(33, 'x')}};
  Config chans;
  chans.chans.assign(49, 2412);
  for (const Config* c : {&ssid, &chans}) {
    r.send(nlo_config(*c));
    EXPECT_EQ(NloRig::nlo()->configured, 0u);
    EXPECT_EQ(gHalFwConfig.flags & NLO_FW_CONFIG_ACTIVE, 0u);
  }
  r.run_ms(100);
  EXPECT_TRUE(r.obs.starts().empty());
  // Seventeen networks: the seventeenth is ignored; an invalid one does not count.
  Config many;
  many.nets.clear();
  for (int i = 0; i < 17; ++i) many.nets.push_back({"n" + std::to_string(i)});
  many.nets[3].valid = 0;
  r.send(nlo_config(many));
  EXPECT_EQ(NloRig::nlo()->configured, 1u);
  EXPECT_EQ(NloRig::nlo()->networkCount, 15u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(NloRig::nlo()->networks[14].ssid.ssid), 3), "n15");
  // A channel or network count above the list that came with it, and a vdev without
  // a self station: refused, nothing kept.
  Config short_list;
  short_list.chans = {2412, 2437};
  short_list.num_chans = 3;
  Config empty_list;
  empty_list.chans.clear();
  empty_list.num_chans = 1;
  Config no_sta;
  no_sta.vdev = 5;
  Config short_nets;
  short_nets.nets = {{"a"}, {"b"}};
  short_nets.num_nets = 3;
  for (const Config* c : {&short_list, &empty_list, &no_sta, &short_nets}) {
    r.send(nlo_config(*c));
    EXPECT_EQ(NloRig::nlo()->configured, 0u);
    EXPECT_EQ(NloRig::nlo()->networkCount, 0u);
    EXPECT_EQ(NloRig::nlo()->params.num_chan, 0u);
  }
}

// An accepted configuration as the offload's scans will use it: all 48 channels in
// the host's order, every valid network with its security codes, the broadcast BSSID.
FW_TEST(Nlo, AcceptedConfigurationIsKeptAsSent) {
  NloRig r(chip);
  Config cfg;
  cfg.chans.clear();
  for (uint32_t i = 0; i < NLO_MAX_CHANNELS; ++i) cfg.chans.push_back(5180 + 20 * i);
  cfg.nets = {{"alpha", 1, 4, 1, 2}, {"beta", 0, 4, 0, 2}, {"gamma", 1, 7, 1, 5}};
  r.send(nlo_config(cfg));
  const NloContext* c = NloRig::nlo();
  ASSERT_EQ(c->configured, 1u);
  ASSERT_EQ(c->params.num_chan, NLO_MAX_CHANNELS);
  for (uint32_t i = 0; i < NLO_MAX_CHANNELS; ++i) EXPECT_EQ(c->params.chan_list[i], 5180 + 20 * i) << i;
  ASSERT_EQ(c->networkCount, 3u);
  // Auth 4 is code 3, 7 is 5; encryption 2 is code 3, 5 is 2; a code the host marks
  // not valid is 0.
  const uint32_t auth[3] = {3, 0, 5}, enc[3] = {3, 0, 2};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(c->networks[i].auth, auth[i]) << i;
    EXPECT_EQ(c->networks[i].enc, enc[i]) << i;
  }
  EXPECT_EQ(c->params.num_ssids, 3u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(c->params.ssid_list[2].ssid), c->params.ssid_list[2].length),
            "gamma");
  EXPECT_EQ(c->params.num_bssid, 1u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(c->params.bssid_list[0][i], 0xffu) << i;
}

// The request's times: each field as the host gave it, or its default when 0; the
// fixed values beside them.
FW_TEST(Nlo, TheScanTimesTakeTheHostsValuesOrTheDefaults) {
  NloRig r(chip);
  struct Row {
    const char* what;
    uint32_t dwell, passive, rest, max_rest;
    std::vector<uint32_t> want;  // active, passive dwell, min and max rest
  };
  const Row rows[] = {
      {"all given", 31, 47, 33, 77, {31, 47, 33, 77}},
      {"none given", 0, 0, 0, 0, {500, 500, 100, 500}},
  };
  for (const Row& w : rows) {
    Config cfg;
    cfg.dwell = w.dwell;
    cfg.passive = w.passive;
    cfg.rest = w.rest;
    cfg.max_rest = w.max_rest;
    r.send(nlo_config(cfg));
    const ScanRequestParams& p = NloRig::nlo()->params;
    ASSERT_EQ(NloRig::nlo()->configured, 1u) << w.what;
    EXPECT_EQ(std::vector<uint32_t>({p.min_active_dwell, p.min_passive_dwell, p.min_rest_time, p.max_rest_time}),
              w.want)
        << w.what;
    EXPECT_EQ(p.max_active_dwell, w.want[0]) << w.what;
    EXPECT_EQ(p.max_passive_dwell, w.want[1]) << w.what;
    EXPECT_EQ(std::vector<uint32_t>({p.idle_time, p.max_scan_time, p.probe_max_count, p.flags}),
              (std::vector<uint32_t>{200, 50000, 2, 0xAC}))
        << w.what;
  }
}

TEST(NloParser, SecurityCodes) {
  struct Row {
    uint32_t host, auth, enc;
  };
  for (const Row& r : {Row{0, 0, 1}, Row{1, 1, 2}, Row{2, 0, 3}, Row{3, 2, 0}, Row{4, 3, 4}, Row{5, 0, 2},
                       Row{6, 4, 0}, Row{7, 5, 0}, Row{8, 0, 0}}) {
    EXPECT_EQ(WLANSCAN_NLO_AuthCode(r.host), r.auth) << r.host;
    EXPECT_EQ(WLANSCAN_NLO_EncCode(r.host), r.enc) << r.host;
  }
}

// The engine's event names, the last for every number from 10 on.
TEST(NloStateMachine, EventNames) {
  const char* const want[] = {"WLAN_SCAN_EVENT_NONE", "ENABLE_NLO", "DISABLE_NLO", "START_SM",
                              "STOP_SM",              "SYS_SUSPEND", "SYS_RESUME", "START_SCAN",
                              "SCAN_COMPLETE",        "DELAYED_START", "UNKNOWN"};
  for (uint32_t e = 0; e < 11; ++e) EXPECT_STREQ(WLANSCAN_NLOSM_EventName(e), want[e]) << e;
  for (const uint32_t e : {11u, 200u, 0xFFFFFFFFu}) EXPECT_STREQ(WLANSCAN_NLOSM_EventName(e), "UNKNOWN") << e;
}

// Between two scans (WAIT): the one timed event, replaced by a second, cancelled, or
// coming due with nothing set; the scan IDs' 14-bit sequence that skips 0; NLO's scans
// asked at priority 0 of requestor 22.
FW_TEST(Nlo, TimedEventsAndScanIdsBetweenScans) {
  NloRig r(chip);
  uint8_t prio_at_start = 9;
  uint32_t word_at_start = 0;
  r.obs.at_foreign = [&] {
    const ScanModule* m = WLANSCAN_GetScanHandle(halGetMacContext());
    prio_at_start = WLANSCANSCHED_GetCurrentPriority(m->sched);
    word_at_start = m->caller_word;
  };
  r.send(nlo_config(Config{}));
  r.run_s(2);
  ASSERT_EQ(r.obs.starts().size(), 1u);
  EXPECT_EQ(prio_at_start, 0u);
  EXPECT_EQ(word_at_start, 0xFFu);
  NloContext* c = NloRig::nlo();
  ASSERT_EQ(wlan_sm_get_state(&c->smState), NLO_SM_WAIT);
  EXPECT_EQ(c->ScanId, 0u);  // cleared by the scan's end
  // A second event replaces the first: the scan comes at 3 s, not at 1 s.
  WLAN_LogSetMask(WLAN_MODULE_SRM, 6, 1);
  r.obs.seen.clear();
  uint64_t asked = 0;
  r.on([&] {
    asked = chip.clock().now() / kTicksPerMs;
    WLANSCAN_NLOSM_ScheduleTimedEvent(c, 1000, NLO_EV_START_SCAN);
    WLANSCAN_NLOSM_ScheduleTimedEvent(c, 3000, NLO_EV_START_SCAN);
  });
  EXPECT_EQ(c->timedEvent, NLO_EV_START_SCAN);
  EXPECT_EQ(last_line(scan_test::log_text(), "WLANSCAN_NLOSM_ScheduleTimedEvent: Timer already set"),
            "WLANSCAN_NLOSM_ScheduleTimedEvent: Timer already set. Event: current=7 new=7");
  r.run_s(2);
  EXPECT_TRUE(r.obs.starts().empty());
  r.run_s(2);
  ASSERT_EQ(r.obs.starts().size(), 1u);
  EXPECT_GE(r.obs.starts()[0] - asked, 3000u);
  EXPECT_LE(r.obs.starts()[0] - asked, 3010u);
  EXPECT_EQ(c->timedEvent, NLO_EV_NONE);
  ASSERT_EQ(wlan_sm_get_state(&c->smState), NLO_SM_WAIT);
  // Cancelled, nothing comes and the timer does not come due at all; a timeout with no
  // event set posts nothing, and says so.
  WLAN_LogSetMask(WLAN_MODULE_SRM, 6, 1);
  const std::string kNone = "attempting to post event=WLAN_SCAN_EVENT_NONE";
  r.obs.seen.clear();
  r.on([&] {
    WLANSCAN_NLOSM_ScheduleTimedEvent(c, 500, NLO_EV_START_SCAN);
    WLANSCAN_NLOSM_CancelTimedEvent(c);
  });
  EXPECT_EQ(c->timedEvent, NLO_EV_NONE);
  r.run_s(2);
  EXPECT_EQ(scan_test::log_text().find(kNone), std::string::npos);
  r.on([&] { WLANSCAN_NLOSM_GenericTimerTimeout(c, nullptr); });
  EXPECT_NE(scan_test::log_text().find("WLANSCAN_NLOSM_GenericTimerTimeout state=WAIT " + kNone), std::string::npos);
  r.run_s(2);
  EXPECT_TRUE(r.obs.starts().empty());
  EXPECT_EQ(wlan_sm_get_state(&c->smState), NLO_SM_WAIT);
  // An event set when the timer comes due is posted and cleared.
  r.on([&] {
    c->timedEvent = NLO_EV_START_SCAN;
    WLANSCAN_NLOSM_GenericTimerTimeout(c, nullptr);
  });
  EXPECT_EQ(c->timedEvent, NLO_EV_NONE);
  r.run_s(1);
  ASSERT_EQ(r.obs.starts().size(), 1u);
  // The sequence: 16382 -> 16383, then 16384 wraps to 0, which is skipped for 1 (not
  // left to the scheduler, whose own sequence is put far from 1 here).
  using P = std::pair<uint32_t, uint32_t>;
  for (const auto& [before, want] : {P{16382, 16383}, P{16383, 1}, P{0, 1}}) {
    r.obs.seen.clear();
    r.on([&, before = before] {
      c->scanSeq = before;
      WLANSCAN_GetScanHandle(halGetMacContext())->sched->seq = 100;
      WLANSCAN_NLOSM_PostEvent(c, NLO_EV_START_SCAN);
    });
    r.run_s(1);
    ASSERT_EQ(r.obs.starts().size(), 1u) << before;
    EXPECT_EQ(r.obs.seen[0].rec.scan_id & 0xffff, want) << before;
    EXPECT_EQ(r.obs.seen[0].rec.sub_requestor, NLO_SUB_REQUESTOR);
  }
  // An event no state of NLO takes (a system suspend, between scans) is logged as not
  // handled by NLO and by the state engine; NLO's events carry no data, so the engine
  // never finds them inconsistent.
  ASSERT_EQ(wlan_sm_get_state(&c->smState), NLO_SM_WAIT);
  WLAN_LogSetMask(WLAN_MODULE_HAL, 3, 1);
  r.on([&] { WLANSCAN_NLOSM_PostEvent(c, NLO_EV_SYS_SUSPEND); });
  r.run_s(1);
  const std::string log = scan_test::log_text();
  EXPECT_NE(log.find("state=WAIT event=SYS_SUSPEND not handled"), std::string::npos);
  EXPECT_NE(log.find("SM 22: event=0005 not handled in state=01 (WAIT)"), std::string::npos);
  EXPECT_EQ(log.find("inconsistent event data"), std::string::npos);
  EXPECT_EQ(wlan_sm_get_state(&c->smState), NLO_SM_WAIT);
}

// Stopping NLO: during a delayed start the delayed scan never comes; the flag, the
// rescan request and the scan ID are cleared, and a start of a context not enabled
// does nothing.
FW_TEST(Nlo, StopDuringADelayedStartAndStartsRefused) {
  NloRig r(chip);
  Config cfg;
  cfg.delay = 3000;
  r.send(nlo_config(cfg));
  NloContext* c = NloRig::nlo();
  EXPECT_EQ(c->timedEvent, NLO_EV_DELAYED_START);
  r.run_s(1);
  r.on([&] {
    c->rescanPending = 1;
    WLANSCAN_NLO_Stop(c);
  });
  EXPECT_EQ(c->rescanPending, 0u);
  EXPECT_EQ(c->timedEvent, NLO_EV_NONE);
  EXPECT_EQ(gHalFwConfig.flags & NLO_FW_CONFIG_ACTIVE, 0u);
  r.run_s(5);
  EXPECT_TRUE(r.obs.starts().empty());
  EXPECT_EQ(wlan_sm_get_state(&c->smState), NLO_SM_IDLE);
  // Configured but not enabled, or enabled but not configured: nothing starts.
  using Q = std::pair<uint8_t, uint8_t>;
  for (const auto& [configured, enabled] : {Q{1, 0}, Q{0, 1}}) {
    r.on([&, configured = configured, enabled = enabled] {
      c->configured = configured;
      c->enabled = enabled;
      WLANSCAN_NLO_Start(c);
    });
    r.run_s(4);
    EXPECT_EQ(gHalFwConfig.flags & NLO_FW_CONFIG_ACTIVE, 0u) << int(configured);
    EXPECT_TRUE(r.obs.starts().empty()) << int(configured);
  }
  // Both: it starts again (delay 3 s).
  r.on([&] {
    c->configured = c->enabled = 1;
    WLANSCAN_NLO_Start(c);
  });
  EXPECT_NE(gHalFwConfig.flags & NLO_FW_CONFIG_ACTIVE, 0u);
  r.run_s(4);
  EXPECT_EQ(r.obs.starts().size(), 1u);
  // Cancelling with a request but no scan ID yet stops nothing and clears the request.
  r.on([&] {
    c->scanRequested = 1;
    c->scanRunning = 0;
    c->ScanId = 0;
    WLANSCAN_NLO_CancelScan(c);
  });
  EXPECT_EQ(c->scanRequested, 0u);
}

// The host's suspend and resume are recorded; the scans go on through both.
FW_TEST(Nlo, HostSuspendAndResumeAreRecordedAndScansGoOn) {
  NloRig r(chip);
  r.send(nlo_config(Config{}));
  r.run_s(2);
  ASSERT_EQ(r.obs.starts().size(), 1u);
  NloContext* c = NloRig::nlo();
  r.on([&] { WLANSCAN_NLO_HostSuspend(c); });
  EXPECT_EQ(c->hostSuspended, 1u);
  r.run_s(60);
  EXPECT_EQ(r.obs.starts().size(), 2u);
  r.on([&] { WLANSCAN_NLO_HostResume(c); });
  EXPECT_EQ(c->hostSuspended, 0u);
  r.run_s(60);
  EXPECT_EQ(r.obs.starts().size(), 3u);
}

// The frame filter's verdict is always 0, whatever becomes of the frame: no frame or
// context, a flat beacon whose body does not start on a word, and a matched beacon,
// whose copy to the host succeeds.
FW_TEST(Nlo, TheFilterAnswersZeroOnEveryPath) {
  NloRig r(chip);
  r.on([&] {
    RxMgmtFrameInfo none{};
    EXPECT_EQ(WLANSCAN_NLO_RxFrFilterProxy(nullptr, nullptr, NloRig::nlo()), 0u);
    EXPECT_EQ(WLANSCAN_NLO_RxFrFilterProxy(nullptr, &none, nullptr), 0u);
    alignas(4) static uint8_t buf[256] = {};
    buf[76 + 3] = 0x80;  // a beacon's frame control, word-wise reversed
    RxMgmtFrameInfo f{};
    f.InFlatBuffer = 1;
    f.pFrBuf = f.pRxBd = buf;
    f.pMacHdr = buf + 76;
    f.pMpdu = buf + 101;  // not on a word
    f.hdrToBody = 25;
    f.mpduLength = 60;
    f.uPayLoadLength = 35;
    EXPECT_EQ(WLANSCAN_NLO_RxFrFilterProxy(nullptr, &f, NloRig::nlo()), 0u);
    EXPECT_TRUE(wlan_test::logged("WLANSCAN_NLO_RxFrFilterProxy: frame of 60 bytes at 76 outside the flat buffer"));
    // On a word, but a body of zeros: an empty SSID and no rates after it.
    f.pMpdu = buf + 100;
    f.hdrToBody = 24;
    f.uPayLoadLength = 36;
    EXPECT_EQ(WLANSCAN_NLO_RxFrFilterProxy(nullptr, &f, NloRig::nlo()), 0u);
    EXPECT_TRUE(wlan_test::logged("Frame parse error"));
  });
  r.obs.at_foreign = [&] { r.inject_beacon(beacon_with("home", 0)); };
  Config cfg;
  cfg.nets = {{"home"}};
  r.send(nlo_config(cfg));
  r.run_ms(1500);
  EXPECT_EQ(NloRig::nlo()->matchCounts[0], 1u);
  EXPECT_FALSE(wlan_test::logged("frame copy to the host failed"));
}

}  // namespace
