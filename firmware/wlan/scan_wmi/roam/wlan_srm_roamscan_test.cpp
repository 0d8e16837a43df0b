// The roam-scan offload through the host port of a started image with a station
// connection made by the host's HAL messages (self station, BSS configuration): the
// host's RSO requests on "WLAN_CTRL", the HAL's real answers to the threshold
// requests, RSSI notifications handed to the manager as the HAL hands its
// indications, the roam scan's request read at its first event, beacons injected on
// the scan-result queue (18) while it visits a channel, and the frames it hands over
// read from the host queue (24).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "firmware_test.h"
#include "hal_clock.h"
#include "hal_chmove_test_support.h"
#include "hal_life_layouts.h"
#include "hal_msg.h"
#include "hal_ps.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "rf_channel.h"
#include "wlan_bal.h"
#include "wlan_srm_client_test_support.h"
#include "wlan_srm_rm.h"
#include "wlan_srm_roamscan.h"
#include "wlan_srm_scan_tap.h"

namespace {

using namespace client_test;
using wlan_test::hal_msg;

using chmove_test::config_bss;
using chmove_test::kSelf;
const uint8_t* const kAp = chmove_test::kBssid;  // the connected AP

struct Rso {
  uint32_t rso = 1;
  uint8_t cmd = 1;
  int8_t thr = -75, rxSens = 0;
  uint8_t rDiff = 10, cache = 1, reason = 0;
  std::vector<uint8_t> occupied = {1, 6, 11};
  std::vector<uint8_t> valid = {1, 6};
  std::string ssid = "home";
  uint16_t scanTmr = 100, refScanTmr = 500, empRefScanTmr = 0, maxDwell = 40, homeAway = 100;
  uint32_t auth = 1, enc = 1;
  uint32_t length = ROAM_RSO_REQ_LEN;
  int ssidLength = -1;  // the length byte when not the SSID's
  int numValid = -1;
};

Msg rso_req(const Rso& o) {
  Msg m = hal_msg(ROAM_MSG_RSO_REQ, std::max<uint32_t>(o.length, ROAM_RSO_REQ_LEN));
  put32(m, 8, o.rso);
  m[12] = static_cast<uint8_t>(o.thr);
  m[13] = o.rDiff;
  m[14] = o.cache;
  m[15] = o.cmd;
  m[16] = o.reason;
  put16(m, 17, o.scanTmr);
  put16(m, 19, o.refScanTmr);
  put16(m, 21, 20);
  put16(m, 23, o.maxDwell);
  put16(m, 25, o.empRefScanTmr);
  m[27] = static_cast<uint8_t>(o.numValid >= 0 ? o.numValid : static_cast<int>(o.valid.size()));
  std::copy(o.valid.begin(), o.valid.end(), m.begin() + 28);
  put16(m, 1009, o.homeAway);
  m[1023] = static_cast<uint8_t>(o.rxSens);
  m[1080] = static_cast<uint8_t>(o.ssidLength >= 0 ? o.ssidLength : static_cast<int>(o.ssid.size()));
  std::copy(o.ssid.begin(), o.ssid.end(), m.begin() + 1081);
  std::memcpy(&m[1113], kAp, 6);
  put32(m, 1119, o.auth);
  put32(m, 1123, o.enc);
  put32(m, 1127, o.enc);
  m[1131] = static_cast<uint8_t>(o.occupied.size());
  std::copy(o.occupied.begin(), o.occupied.end(), m.begin() + 1132);
  m.resize(o.length);
  if (o.length >= 8) put32(m, 4, o.length);
  return m;
}

// A beacon of access point `n`: open, or with the privacy bit and an RSN element of
// pairwise cipher suite `cipher` (4 CCMP, 2 TKIP) and PSK, padded with vendor
// elements to `size` bytes (at least to whole words).
Frame secured(Frame f, uint8_t cipher) {
  f[24 + 10] |= 0x10;
  f.insert(f.end(), {48, 20, 1, 0, 0, 0x0f, 0xac, 4, 1, 0, 0, 0x0f, 0xac, cipher, 1, 0, 0, 0x0f, 0xac, 2, 0, 0});
  return f;
}
Frame ap_beacon(uint32_t n, uint8_t channel, uint8_t cipher = 0, size_t size = 0, const std::string& ssid = "home") {
  uint8_t b[6];
  bssid_of(n, b);
  Frame f = beacon(b, ssid, channel);
  if (cipher) f = secured(f, cipher);
  if (size < f.size()) size = (f.size() + 2 + 3) & ~size_t{3};
  while (size >= f.size() + 2) {
    const size_t len = std::min<size_t>(255, size - f.size() - 2);
    f.push_back(221);
    f.push_back(static_cast<uint8_t>(len));
    for (size_t i = 0; i < len; ++i) f.push_back(static_cast<uint8_t>(i));
  }
  return f;
}

// Frames in the receive path's word-wise big-endian order and back (whole words).
Frame swapped(Frame f) {
  f.resize((f.size() + 3) & ~size_t{3});
  for (size_t i = 0; i < f.size(); i += 4) {
    std::swap(f[i], f[i + 3]);
    std::swap(f[i + 1], f[i + 2]);
  }
  return f;
}
uint32_t ld32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
void st32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
constexpr uint32_t kPduData = 124;

// A received frame as the receive path leaves it on the scan-result queue: a BD with
// the frame's first bytes behind the header offset and the rest in a PDU chain.
uint32_t inject_chain(sim::Chip& chip, sim::RxInjector& rx, const Frame& frame, int dbm, uint32_t channel) {
  sim::BmuModel& bmu = chip.wlan().bmu();
  sim::RxFields fields;
  fields.rssi = static_cast<uint8_t>(dbm + 100);
  fields.word0_bits = channel << 13;
  const uint32_t bd = rx.take_free_bd();
  if (!bd) return 0;
  rx.write(bd, frame, fields);
  const Frame w = swapped(frame);
  uint8_t* b = bmu.bd_bytes(bd);
  uint32_t head = 0, tail = 0, count = 0;
  uint8_t* prev = nullptr;
  for (size_t at = sim::kRxBdFrameBytes; at < w.size(); at += kPduData) {
    const uint32_t pdu = rx.take_free_bd();
    if (!pdu) return 0;
    uint8_t* p = bmu.bd_bytes(pdu);
    std::memset(p, 0, 128);
    std::memcpy(p, w.data() + at, std::min<size_t>(kPduData, w.size() - at));
    if (prev) st32(prev + kPduData, pdu);
    if (!head) head = pdu;
    tail = pdu;
    prev = p;
    ++count;
  }
  st32(b + 8, head << 16 | tail);
  b[12] = static_cast<uint8_t>((b[12] & 0x80) | count);
  bmu.hw_push(RXMGMT_SCAN_RESULT_WQ, bd);
  return bd;
}

// A frame the host queue took, with its PDUs (the host model keeps only the BD's part),
// in air order.
Frame host_air(sim::Chip& chip, const sim::WlanHostFrame& h) {
  const uint8_t* b = h.bd.data();
  const uint32_t hdrOff = ld32(b + 12) >> 16 & 0xff, len = ld32(b + 16) >> 16;
  Frame w(b + std::min<uint32_t>(hdrOff, 128), b + 128);
  uint32_t pdu = ld32(b + 8) >> 16, count = ld32(b + 12) & 0x7f;
  for (; pdu && count && w.size() < len; --count) {
    const uint8_t* p = chip.wlan().bmu().bd_bytes(pdu);
    w.insert(w.end(), p, p + kPduData);
    pdu = ld32(p + kPduData) & 0x7ff;
  }
  Frame air = swapped(w);
  air.resize(std::min<size_t>(air.size(), len));
  return air;
}

// What a scan hears: frames and their RSSI in dBm, by (scan number, channel number).
using Script = std::function<std::vector<std::pair<Frame, int>>(size_t scan, uint32_t channel)>;

struct RoamRig : ClientRig {
  explicit RoamRig(sim::Chip& c) : ClientRig(c, ROAM_SUB_REQUESTOR >> 24) {
    Msg self = hal_msg(125, HAL_ADD_STA_SELF_LEN);
    std::memcpy(self.data() + 8, kSelf, 6);
    EXPECT_EQ(of_type(request(self), 126).size(), 1u);
    const auto bss = of_type(request(config_bss()), 17);
    EXPECT_EQ(bss.size(), 1u);
    s.on([&] {
      EXPECT_EQ(halTable_FindBssidByAddr(s.pMac, kAp, &bssIdx), 0u);
      EXPECT_EQ(halTable_GetStaIndexForBss(s.pMac, bssIdx, &apSta), 0u);
      hal_table::g_bss[bssIdx].psParams.uPsFeatures |= PS_FEAT_RSSI_FILTER;
      tap.attach(s.scan, ROAM_SCAN_REQUESTOR);
    });
    tap.hook = [this](const ScanEventRecord& e) {
      if (e.event != WMI_SCAN_EVENT_FOREIGN_CHANNEL || !script) return;
      const uint32_t ch = rfGetChannelNumberByFreq(e.channel);
      for (const auto& [f, dbm] : script(tap.started.size() - 1, ch))
        EXPECT_NE(inject_chain(s.chip, rx, f, dbm, ch), 0u);
    };
    // The connection holds the scheduler for its set time.
    run(6000);
    chip().wlan().bmu().take_host_frames();
  }
  sim::Chip& chip() { return s.chip; }
  RoamScanView view() {
    RoamScanView v{};
    EXPECT_FALSE(s.chip.core().halted()) << s.chip.halt().message << " " << s.chip.halt().file << ":"
                                         << s.chip.halt().line;
    s.on([&] { v = WLANSRM_ROAM_TestView(); });
    return v;
  }
  // The status of the one RSO answer among `got` (0xDEAD when there is none).
  uint32_t rso_status(const std::vector<Msg>& got) {
    const auto m = of_type(got, ROAM_MSG_RSO_RSP);
    if (m.size() != 1 || m[0].size() != 12) return 0xDEAD;
    return get32(m[0], 8);
  }
  uint32_t rso(const Rso& o) {
    const std::vector<Msg> got = request(rso_req(o));
    EXPECT_TRUE(of_type(got, ROAM_MSG_SET_RSSI_THRESH_RSP).empty()) << "the HAL's answers are the roam scan's";
    return rso_status(got);
  }
  // The thresholds and flags the HAL holds for the BSS.
  std::vector<int> hal_thresholds() {
    std::vector<int> t;
    s.on([&] {
      const tHalBssPsParams& p = hal_table::g_bss[bssIdx].psParams;
      t = {static_cast<int8_t>(p.rssiThresholds[0]), static_cast<int8_t>(p.rssiThresholds[1]),
           static_cast<int8_t>(p.rssiThresholds[2]), p.rssiThresholdFlags};
    });
    return t;
  }
  // The HAL's RSSI notification of crossing `flag` (0..5) at `dbm`, naming the
  // thresholds the BSS holds (`length` bytes of it); what the host read in the 20 ms
  // after it.
  std::vector<Msg> rssi_ind(uint32_t flag, int dbm, uint32_t length = 16) {
    s.on([&] {
      const tHalBssPsParams& p = hal_table::g_bss[bssIdx].psParams;
      Msg m = hal_msg(ROAM_MSG_RSSI_NOTIFICATION_IND, 16);
      put32(m, 8, 1u << flag | static_cast<uint32_t>(-dbm) << 6 | uint32_t{bssIdx} << 14);
      std::memcpy(&m[12], p.rssiThresholds, 3);
      m.resize(length);
      put32(m, 4, length);
      hal_now(m);
    });
    s.run_ms(20);
    return read();
  }
  void hal_now(const Msg& m) {
    void* buf = nullptr;
    WCONN_Util_CommandBufferMalloc(static_cast<uint32_t>(m.size()), &buf);
    std::memcpy(buf, m.data(), m.size());
    WLANBAL_SendMsg(MSG_DIR_HAL2Host, buf, static_cast<uint32_t>(m.size()));
  }
  // Started, its lookup registration confirmed: state 1.
  void started(const Rso& o = {}) {
    ASSERT_EQ(rso(o), ROAM_STATUS_OK);
    ASSERT_EQ(view().state, ROAM_ST_ABOVE) << scan_test::log_text();
  }
  // The RSSI falls below the lookup threshold: the up registration, then a roam scan.
  void falls(int dbm = -80) {
    EXPECT_TRUE(rssi_ind(1, dbm).empty());
    EXPECT_GE(view().state, ROAM_ST_SCANNING);
    EXPECT_FALSE(tap.started.empty());
  }
  // Runs until the roam scan is no longer requested or running.
  void scan_done(uint64_t max_ms = 20000) {
    for (uint64_t t = 0; t < max_ms; t += 10) {
      const uint8_t sub = view().substate;
      if (sub != ROAM_SUB_SCAN_REQUESTED && sub != ROAM_SUB_SCAN_STARTED && sub != ROAM_SUB_ABORTING) break;
      s.run_ms(10);
    }
    s.run_ms(20);
  }
  // Configured with o, the RSSI falls below the threshold and the one scan it starts ends.
  // Started with a dwell of 1000 (the scan lasts seconds) and fallen below the lookup
  // threshold: a roam scan runs. Returns the options it started with.
  Rso scanning_slowly() {
    Rso slow;
    slow.maxDwell = 1000;
    started(slow);
    falls(-80);
    EXPECT_EQ(view().state, ROAM_ST_SCANNING);
    return slow;
  }
  void one_scan(const Rso& o) {
    ASSERT_EQ(rso(o), ROAM_STATUS_OK);
    falls(-80);
    scan_done();
    ASSERT_EQ(tap.started.size(), 1u) << scan_test::log_text();
  }
  std::vector<sim::WlanHostFrame> host_frames() { return chip().wlan().bmu().take_host_frames(); }
  std::vector<Frame> host_frames_air() {
    std::vector<Frame> out;
    for (const sim::WlanHostFrame& h : host_frames()) {
      EXPECT_EQ(h.queue, RXMGMT_HOST_WQ);
      const uint32_t w4 = ld32(h.bd.data() + 16);
      EXPECT_EQ(w4 >> 14 & 3, 2u) << "word 4: bit 15 set, bit 14 clear";
      out.push_back(host_air(chip(), h));
    }
    return out;
  }
  uint8_t bssIdx = 0, apSta = 0;
  scan_tap::Tap tap;
  Script script;
};

// A dwell shorter than the probe count (1 ms for the default 2 probes) sends one
// probe per ms: a repeat time of 1 and as many probes as the dwell has ms.
// The scan's time on air (from its start to its end, in us) is added to the on-time
// count: more than nothing, not more than the time that went by.
FW_TEST(SrmRoamScan, ADwellShorterThanTheProbeCountProbesEveryMillisecond) {
  RoamRig r(chip);
  Rso o;
  o.maxDwell = 1;
  const uint32_t on_before = on_time_roam_scan;
  const uint64_t ms_before = r.s.now_ms();
  ASSERT_NO_FATAL_FAILURE(r.one_scan(o));
  EXPECT_EQ(r.tap.started[0].params.repeat_probe_time, 1);
  EXPECT_EQ(r.tap.started[0].params.probe_max_count, 1);
  const uint32_t on = on_time_roam_scan - on_before;
  EXPECT_GT(on, 0u);
  EXPECT_LE(on, (r.s.now_ms() - ms_before) * 1000);
}

// With an empty-scan refresh period an empty scan arms the refresh timer for the rest
// of that period: the next scan follows without any new crossing.
FW_TEST(SrmRoamScan, AnEmptyScanWithARefreshPeriodScansAgainAfterIt) {
  RoamRig r(chip);
  Rso o;
  o.empRefScanTmr = 2000;
  ASSERT_NO_FATAL_FAILURE(r.one_scan(o));
  EXPECT_EQ(r.view().substate, ROAM_SUB_REF_RUNNING);
  r.run(2500);
  EXPECT_EQ(r.tap.started.size(), 2u) << scan_test::log_text();
}

FW_TEST(SrmRoamScan, MainRoadRegistersAndScansWhenTheRssiFalls) {
  RoamRig r(chip);
  ASSERT_EQ(r.rso({}), ROAM_STATUS_OK);
  EXPECT_EQ(r.hal_thresholds(), (std::vector<int>{-75, 0, 0, 0x02}));
  EXPECT_EQ(r.view().state, ROAM_ST_ABOVE);
  EXPECT_EQ(r.view().substate, ROAM_SUB_IDLE);
  r.falls(-80);
  // The up registration {-70, rising} went before the scan (the HAL's record of it is
  // overwritten when the scan ends empty).
  bool up_registered = false;
  for (const RoamHistoryEntry& e : gRoamHistory)
    up_registered |= e.event == ROAM_EV_UP_REG && e.data == static_cast<uint8_t>(-70);
  EXPECT_TRUE(up_registered);
  r.scan_done();
  ASSERT_EQ(r.tap.started.size(), 1u) << scan_test::log_text();
  const scan_tap::Started& st = r.tap.started[0];
  const ScanRequestParams& p = st.params;
  EXPECT_EQ(st.requestor, ROAM_SCAN_REQUESTOR);
  EXPECT_EQ(st.sub_requestor, 0x02000000u);
  EXPECT_EQ(st.priority, 3);
  EXPECT_EQ(scan_tap::channels(p), (std::vector<uint32_t>{2412, 2437, 2462}));
  EXPECT_EQ(std::vector<uint16_t>({p.min_active_dwell, p.max_active_dwell, p.min_passive_dwell, p.max_passive_dwell,
                                   p.min_rest_time, p.max_rest_time}),
            (std::vector<uint16_t>{40, 40, 120, 120, 100, 100}));
  EXPECT_EQ(p.flags, 0xECu);
  EXPECT_EQ(p.burst_duration, 100u);
  EXPECT_EQ(p.vdev_id, ROAM_TEMPLATE_REQUESTOR);
  EXPECT_EQ(p.repeat_probe_time, 20);
  EXPECT_EQ(p.probe_max_count, 2);
  ASSERT_EQ(p.num_ssids, 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.ssid_list[0].ssid), p.ssid_list[0].length), "home");
  ASSERT_EQ(p.num_bssid, 1);
  EXPECT_EQ(p.bssid_list[0][0], 0xff);
  // Nothing heard: the first empty scan lowers the lookup threshold and registers both.
  EXPECT_EQ(r.view().emptyScans, 1);
  EXPECT_EQ(r.view().curLookupThreshold, -78);
  EXPECT_EQ(r.hal_thresholds(), (std::vector<int>{-70, -78, 0, 0x09}));
  EXPECT_EQ(r.view().state, ROAM_ST_SCANNING);
  EXPECT_TRUE(r.read().empty());
  EXPECT_FALSE(chip.core().halted());
}

FW_TEST(SrmRoamScan, CandidatesAreFilteredAndHandedOver) {
  RoamRig r(chip);
  const Frame kept = ap_beacon(1, 6, 4), big = ap_beacon(6, 11, 4, 600);
  // A probe response (subtype 5) is a candidate as a beacon is.
  Frame answer = ap_beacon(7, 11, 4);
  answer[0] = 5 << 4;
  std::memcpy(&answer[4], kSelf, 6);
  r.script = [&](size_t, uint32_t ch) -> std::vector<std::pair<Frame, int>> {
    if (ch == 6)
      return {{beacon(kAp, "home", 6), -40},           // the connected AP itself
              {secured(beacon(kAp, "home", 6), 4), -40},  // the connected AP, as a candidate would be
              {kept, -69},                             // 80 - 69 > 10: kept
              {ap_beacon(2, 6, 4), -70},               // 80 - 70 is not above 10
              {kept, -50},                             // already stored
              {ap_beacon(0x040506, 6, 4, 0, "away"), -50},  // another SSID
              {ap_beacon(0x070809, 6), -50},             // open: another authentication
              {ap_beacon(0x0a0b0c, 6, 2), -50}};         // TKIP: another cipher
    if (ch == 11) return {{big, -60}, {answer, -55}};
    return {};
  };
  Rso o;
  o.auth = 5;  // RSN with PSK
  o.enc = 4;   // CCMP
  r.started(o);
  r.falls(-80);
  r.scan_done();
  // The kept frames, then slot 0 once more, each as it was heard.
  EXPECT_EQ(r.host_frames_air(), (std::vector<Frame>{kept, big, answer, kept})) << scan_test::log_text();
  // The filter's comparison names the connected AP with |current RSSI| and the
  // candidate with its RSSI magnitude (the BD's byte is -69 + 100: |100 - 31| = 69).
  char line[96];
  std::snprintf(line, sizeof line, "cur=%02x%02x.%02x%02x.%02x%02x(80),cnd=0211.2200.0001(69)", kAp[0], kAp[1], kAp[2],
                kAp[3], kAp[4], kAp[5]);
  EXPECT_TRUE(wlan_test::logged(line)) << line;
  // Each refusal names the candidate (BSSIDs of six different bytes).
  EXPECT_TRUE(wlan_test::logged("neqSSID=away,cnd=0211.2204.0506"));
  EXPECT_TRUE(wlan_test::logged("},cnd=0211.2207.0809"));
  EXPECT_TRUE(wlan_test::logged("},cnd=0211.220a.0b0c"));
  EXPECT_EQ(r.view().state, ROAM_ST_REPORTED);
  EXPECT_EQ(r.view().substate, ROAM_SUB_IDLE);
  EXPECT_EQ(r.hal_thresholds(), (std::vector<int>{0, 0, 0, 0})) << "deregistered";
  // An update with start-scan reason 3 in state 4 stops nothing: answered at once, the
  // state kept.
  Rso update = o;
  update.cmd = 4;
  update.reason = 3;
  EXPECT_EQ(r.rso(update), ROAM_STATUS_OK);
  EXPECT_EQ(r.view().state, ROAM_ST_REPORTED);
  // A restart in state 4 registers the lookup threshold again.
  Rso restart;
  restart.cmd = 3;
  EXPECT_EQ(r.rso(restart), ROAM_STATUS_OK);
  EXPECT_EQ(r.view().state, ROAM_ST_ABOVE);
}

FW_TEST(SrmRoamScan, TenCandidatesGoAtOnceAndTheStoreStartsAgain) {
  RoamRig r(chip);
  std::vector<Frame> frames;
  for (uint32_t n = 1; n <= 11; ++n) frames.push_back(ap_beacon(n, 6));
  // Access point 2 again once the store was handed over: the store is empty, so it is
  // a new candidate.
  frames.push_back(ap_beacon(2, 6));
  r.script = [&](size_t, uint32_t ch) -> std::vector<std::pair<Frame, int>> {
    std::vector<std::pair<Frame, int>> h;
    if (ch == 6)
      for (const Frame& f : frames) h.push_back({f, -50});
    return h;
  };
  r.started();
  r.falls(-80);
  r.scan_done();
  // 1..10 and slot 0 again at the tenth; at the end the eleventh, 2, and the eleventh
  // (slot 0) again.
  std::vector<Frame> want(frames.begin(), frames.begin() + 10);
  want.push_back(frames[0]);
  want.push_back(frames[10]);
  want.push_back(frames[11]);
  want.push_back(frames[10]);
  EXPECT_EQ(r.host_frames_air(), want);
}

// A learned list (cache type 2) takes each channel a candidate of the network is heard
// on, once: an empty list scans the valid channels 1 and 6 and ends as {1, 6}.
FW_TEST(SrmRoamScan, ALearnedListAddsTheChannelsCandidatesAreHeardOn) {
  RoamRig r(chip);
  r.script = [&](size_t, uint32_t ch) -> std::vector<std::pair<Frame, int>> {
    if (ch == 1) return {{ap_beacon(1, 1), -50}};
    if (ch == 6) return {{ap_beacon(2, 6), -50}, {ap_beacon(3, 6), -50}};
    return {};
  };
  Rso o;
  o.cache = 2;
  o.occupied = {};
  r.started(o);
  r.falls(-80);
  r.scan_done();
  ASSERT_EQ(r.tap.started.size(), 1u);
  EXPECT_EQ(scan_tap::channels(r.tap.started[0].params), (std::vector<uint32_t>{2412, 2437}));
  std::vector<uint8_t> occupied;
  r.s.on([&] {
    const tRoamScanCtx* c = gRoamScan.ctx;
    occupied.assign(c->occupied, c->occupied + c->numOccupied);
  });
  EXPECT_EQ(occupied, (std::vector<uint8_t>{1, 6}));
  EXPECT_EQ(r.host_frames_air().size(), 4u);  // three candidates and slot 0 again
}

// A descriptor channel above 14 is a 5 GHz channel code: the learned list takes the
// channel it names (code 15 is the table's 15th entry, 124), not the code.
FW_TEST(SrmRoamScan, ALearnedListTakesTheChannelOfAFiveGigahertzCode) {
  RoamRig r(chip);
  const auto heard = r.tap.hook;
  bool sent = false;
  r.tap.hook = [&](const ScanEventRecord& e) {
    heard(e);
    if (e.event != WMI_SCAN_EVENT_FOREIGN_CHANNEL || sent) return;
    sent = true;
    EXPECT_NE(inject_chain(r.chip(), r.rx, ap_beacon(4, 124), -50, 15), 0u);
  };
  Rso o;
  o.cache = 2;
  o.occupied = {};
  r.started(o);
  r.falls(-80);
  r.scan_done();
  ASSERT_TRUE(sent);
  std::vector<uint8_t> occupied;
  r.s.on([&] {
    const tRoamScanCtx* c = gRoamScan.ctx;
    occupied.assign(c->occupied, c->occupied + c->numOccupied);
  });
  EXPECT_EQ(occupied, (std::vector<uint8_t>{124})) << scan_test::log_text();
}

// With the roam scan's debug logging on, each push of the hand-over is bracketed by
// two readings of the queue and the MAC registers, the second 5 ms after the first.
FW_TEST(SrmRoamScan, TheHandOverIsReadAroundEachPushWhenDebugging) {
  RoamRig r(chip);
  r.script = [&](size_t, uint32_t ch) -> std::vector<std::pair<Frame, int>> {
    if (ch == 6) return {{ap_beacon(2, 6), -50}, {ap_beacon(3, 6), -50}};
    return {};
  };
  r.started();
  r.falls(-80);
  const uint8_t mask = WLAN_LogGetMask(WLAN_MODULE_SRM);
  WLAN_LogSetMask(WLAN_MODULE_SRM, 4, 1);
  r.scan_done();
  WLAN_LogSetMask(WLAN_MODULE_SRM, 4, mask >> 4 & 1);
  ASSERT_EQ(r.host_frames_air().size(), 3u);  // two candidates and slot 0 again
  const std::string all = scan_test::log_text();
  ASSERT_NE(all.rfind("FWD 2"), std::string::npos);
  const std::string text = all.substr(all.rfind("FWD 2"));
  std::vector<uint64_t> stamps;
  for (size_t at = text.find("ADURx="); at != std::string::npos; at = text.find("ADURx=", at + 1)) {
    const size_t open = text.rfind('[', text.rfind("][", at));
    stamps.push_back(std::stoull(text.substr(open + 1, 16), nullptr, 16));
  }
  ASSERT_EQ(stamps.size(), 6u) << text;
  for (size_t i = 0; i < 6; i += 2) {
    uint32_t us = 0;
    r.s.on([&] { us = halSysTimerTicksToUs(stamps[i + 1] - stamps[i]); });
    EXPECT_GE(us, 5000u) << i;
  }
}

FW_TEST(SrmRoamScan, EmptyScansBackOff) {
  RoamRig r(chip);
  Rso o;
  o.refScanTmr = 5000;
  o.cache = 2;  // a learned list: a static one is always scanned
  r.started(o);
  r.falls(-80);
  r.scan_done();
  EXPECT_EQ(r.view().emptyScans, 1);
  EXPECT_EQ(r.hal_thresholds(), (std::vector<int>{-70, -78, 0, 0x09}));
  // Threshold 2 (the lowered lookup) falls: the second scan, then at once a third on
  // the valid channels.
  EXPECT_TRUE(r.rssi_ind(3, -80).empty());
  r.scan_done();
  r.scan_done();
  ASSERT_EQ(r.tap.started.size(), 3u) << scan_test::log_text();
  EXPECT_EQ(scan_tap::channels(r.tap.started[1].params), (std::vector<uint32_t>{2412, 2437, 2462}));
  EXPECT_EQ(scan_tap::channels(r.tap.started[2].params), (std::vector<uint32_t>{2412, 2437}));
  EXPECT_EQ(r.view().emptyScans, 3);
  EXPECT_EQ(r.view().substate, ROAM_SUB_REF_RUNNING);
  // A falling notification now belongs to no step: noted, the back-off goes on.
  EXPECT_TRUE(r.rssi_ind(3, -82).empty());
  EXPECT_EQ(r.view().substate, ROAM_SUB_REF_RUNNING);
  // The refresh timer's scan is the fourth: scanning stops until the zone changes.
  for (int i = 0; i < 700 && r.view().substate == ROAM_SUB_REF_RUNNING; ++i) r.s.run_ms(10);
  r.scan_done(60000);
  EXPECT_EQ(r.view().substate, ROAM_SUB_EMPTY_LIMIT) << scan_test::log_text();
  EXPECT_EQ(r.view().emptyScans, 0);
  const size_t scans = r.tap.events.size();
  r.run(5000);
  EXPECT_EQ(r.tap.events.size(), scans);
  EXPECT_FALSE(chip.core().halted());
}

FW_TEST(SrmRoamScan, EmptyScansLowerTheThresholdTowardsTheSensitivity) {
  RoamRig r(chip);
  Rso o;
  o.rxSens = -85;
  r.started(o);
  r.falls(-80);
  std::vector<int> thresholds;
  std::vector<int> counts;
  for (int i = 0; i < 3; ++i) {
    r.scan_done();
    thresholds.push_back(r.view().curLookupThreshold);
    counts.push_back(r.view().emptyScans);
    EXPECT_EQ(r.hal_thresholds()[1], thresholds.back());
    if (i < 2) {
      EXPECT_TRUE(r.rssi_ind(3, -90).empty());
    }
  }
  EXPECT_EQ(thresholds, (std::vector<int>{-78, -81, -84}));
  EXPECT_EQ(counts, (std::vector<int>{0, 0, 1}));
}

FW_TEST(SrmRoamScan, HostRequestsRefusedAndAnswered) {
  RoamRig r(chip);
  struct Case {
    const char* what;
    Rso o;
  };
  std::vector<Case> refused(6);
  refused[0] = {"RSO disabled", {}};
  refused[0].o.rso = 0;
  refused[1] = {"lookup not above the sensitivity", {}};
  refused[1].o.thr = -80;
  refused[1].o.rxSens = -79;
  refused[2] = {"command 7", {}};
  refused[2].o.cmd = 7;
  refused[3] = {"SSID of 33", {}};
  refused[3].o.ssidLength = 33;
  refused[4] = {"81 valid channels", {}};
  refused[4].o.numValid = 81;
  refused[5] = {"1000 bytes", {}};
  refused[5].o.length = 1000;
  for (const Case& c : refused) {
    EXPECT_EQ(r.rso(c.o), ROAM_STATUS_REFUSED) << c.what;
    EXPECT_EQ(r.view().state, ROAM_ST_IDLE) << c.what;
    EXPECT_EQ(r.view().registered, 0) << c.what;
  }
  r.started();
  EXPECT_EQ(r.rso({}), ROAM_STATUS_REFUSED) << "start in state 1";
  // While registered, the host's threshold request is answered here and never reaches the HAL.
  const std::vector<int> before = r.hal_thresholds();
  Msg th = hal_msg(ROAM_MSG_SET_RSSI_THRESH_REQ, 12);
  th[8] = static_cast<uint8_t>(-50);
  th[11] = 0x3F;
  const auto got = of_type(r.request(th), ROAM_MSG_SET_RSSI_THRESH_RSP);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(get32(got[0], 8), 0u);
  EXPECT_EQ(r.hal_thresholds(), before);
  // An update with start-scan reason 3 stops and re-arms the lookup registration.
  Rso update;
  update.cmd = 4;
  update.reason = 3;
  update.thr = -72;
  EXPECT_EQ(r.rso(update), ROAM_STATUS_OK);
  EXPECT_EQ(r.hal_thresholds(), (std::vector<int>{-72, 0, 0, 0x02}));
  EXPECT_EQ(r.view().state, ROAM_ST_ABOVE);
  // A stop with RSO still enabled is refused; with RSO disabled outside a scan it is answered at once.
  Rso stop;
  stop.cmd = 2;
  EXPECT_EQ(r.rso(stop), ROAM_STATUS_REFUSED);
  stop.rso = 0;
  // (The answer to its deregistration comes when the roam scan no longer owns the
  // thresholds: it goes on to the host.)
  EXPECT_EQ(r.rso_status(r.request(rso_req(stop))), ROAM_STATUS_OK);
  EXPECT_EQ(r.view().registered, 0);
  EXPECT_EQ(r.hal_thresholds(), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_FALSE(chip.core().halted());
}

// The occupied channels by the request's cache type: 1 and 2 replace, 3 empties, 4
// appends the new ones up to the first 0, others keep the list.
FW_TEST(SrmRoamScan, OccupiedChannelsFollowTheCacheType) {
  RoamRig r(chip);
  r.started();
  auto occupied = [&] {
    std::vector<uint8_t> v;
    r.s.on([&] {
      const tRoamScanCtx* c = gRoamScan.ctx;
      v.assign(c->occupied, c->occupied + c->numOccupied);
    });
    return v;
  };
  EXPECT_EQ(occupied(), (std::vector<uint8_t>{1, 6, 11}));
  struct Step {
    uint8_t cache;
    std::vector<uint8_t> sent, want;
  };
  const Step steps[] = {
      {4, {6, 36, 0, 40}, {1, 6, 11, 36}},
      {0, {149}, {1, 6, 11, 36}},
      {9, {149}, {1, 6, 11, 36}},
      {3, {149}, {}},
      {2, {149, 153}, {149, 153}},
      {1, {44}, {44}},
  };
  for (const Step& st : steps) {
    Rso update;
    update.cmd = 4;
    update.cache = st.cache;
    update.occupied = st.sent;
    EXPECT_EQ(r.rso(update), ROAM_STATUS_OK) << int(st.cache);
    EXPECT_EQ(occupied(), st.want) << int(st.cache);
  }
}

FW_TEST(SrmRoamScan, AStopDuringAScanWaitsForTheAbort) {
  RoamRig r(chip);
  Rso slow;
  slow.maxDwell = 1000;  // the scan lasts seconds
  r.started(slow);
  // A Delete STA for another station passes at once (the HAL answers it).
  Msg other = hal_msg(ROAM_MSG_DELETE_STA_REQ, 9);
  other[8] = 9;
  r.falls(-80);
  EXPECT_EQ(of_type(r.request(other), 15).size(), 1u);
  ASSERT_EQ(r.view().state, ROAM_ST_SCANNING);
  EXPECT_EQ(r.rso(slow), ROAM_STATUS_REFUSED) << "start in state 3";
  Rso stop;
  stop.cmd = 2;
  stop.rso = 0;
  r.s.rig.apps.write_packet(r.s.rig.wlan, rso_req(stop).data(), static_cast<uint32_t>(rso_req(stop).size()));
  Msg del = hal_msg(ROAM_MSG_DELETE_STA_REQ, 9);
  del[8] = r.apSta;
  r.s.rig.apps.write_packet(r.s.rig.wlan, del.data(), static_cast<uint32_t>(del.size()));
  r.scan_done();
  std::vector<Msg> got;
  for (Msg& m : r.read()) got.push_back(std::move(m));
  // The abort done: the stop's answer, then the held Delete STA reaches the HAL.
  std::vector<uint16_t> types;
  for (const Msg& m : got)
    if (type_of(m) != ROAM_MSG_SET_RSSI_THRESH_RSP) types.push_back(type_of(m));
  EXPECT_EQ(types, (std::vector<uint16_t>{ROAM_MSG_RSO_RSP, 15})) << scan_test::log_text();
  EXPECT_EQ(r.rso_status(got), ROAM_STATUS_OK);
  // The stop went through the abort, and both reasons were its own.
  bool aborted = false;
  for (const RoamHistoryEntry& e : gRoamHistory)
    aborted |= e.event == ROAM_EV_STOP && e.newSubstate == ROAM_SUB_ABORTING && e.data == ROAM_STOP_HOST;
  EXPECT_TRUE(aborted);
  EXPECT_TRUE(wlan_test::logged("stop-abort inprog"));
  EXPECT_EQ(r.view().registered, 0);
  EXPECT_EQ(r.view().state, ROAM_ST_SCANNING);
  EXPECT_EQ(r.view().substate, ROAM_SUB_IDLE);
}

// An update with start-scan reason 3 while a scan runs is answered once the abort it
// starts has ended, and the lookup registration is made again: confirmed, state 1.
FW_TEST(SrmRoamScan, AnUpdateDuringAScanIsAnsweredWhenTheAbortEnds) {
  RoamRig r(chip);
  Rso slow;
  ASSERT_NO_FATAL_FAILURE(slow = r.scanning_slowly());
  ASSERT_EQ(r.view().state, ROAM_ST_SCANNING);
  Rso update = slow;
  update.cmd = 4;
  update.reason = 3;
  std::vector<Msg> got = r.request(rso_req(update));
  r.scan_done();
  for (Msg& m : r.run(200)) got.push_back(std::move(m));
  EXPECT_TRUE(wlan_test::logged("cmpl-uR=0x8"));
  EXPECT_EQ(r.rso_status(got), ROAM_STATUS_OK);
  EXPECT_EQ(r.view().state, ROAM_ST_ABOVE);
  EXPECT_EQ(r.hal_thresholds(), (std::vector<int>{-75, 0, 0, 0x02}));
}

FW_TEST(SrmRoamScan, OutOfOrderMessagesDoNotStopTheFirmware) {
  RoamRig r(chip);
  // A falling notification in state 0: the HAL holds back its answer to the start's
  // registration (a tap takes the HAL's messages meanwhile).
  r.s.on([&] {
    const WLANBAL_HalCbacks held = {nullptr, [](void*, uint32_t, void* m, uint32_t) {
                                      WCONN_Util_CommandBufferFree(m);
                                      return 0;
                                    },
                                    nullptr, nullptr};
    WLANBAL_RegisterHalCbacks(&held);
  });
  EXPECT_EQ(r.rso({}), ROAM_STATUS_OK);
  EXPECT_EQ(r.view().state, ROAM_ST_IDLE);
  EXPECT_EQ(r.view().substate, ROAM_SUB_THR_WAIT);
  EXPECT_TRUE(r.rssi_ind(1, -80).empty());
  EXPECT_TRUE(wlan_test::logged("-IND: wrong roam scan state"));
  EXPECT_EQ(r.view().state, ROAM_ST_IDLE);
  r.s.on([&] {
    const WLANBAL_HalCbacks hal = {r.s.pMac, WLANHAL_BalRxMsgCback, r.s.pMac, WLANHAL_BalTxErrCback};
    WLANBAL_RegisterHalCbacks(&hal);
    r.hal_now(hal_msg(ROAM_MSG_SET_RSSI_THRESH_RSP, 12));
  });
  r.run(100);
  EXPECT_EQ(r.view().state, ROAM_ST_ABOVE);
  // A threshold answer nobody waits for (substate 0): noted, consumed.
  r.s.on([&] {
    Msg rsp = hal_msg(ROAM_MSG_SET_RSSI_THRESH_RSP, 12);
    r.hal_now(rsp);
  });
  EXPECT_TRUE(of_type(r.run(100), ROAM_MSG_SET_RSSI_THRESH_RSP).empty());
  EXPECT_TRUE(wlan_test::logged("ThRsp: wrong roam scan state"));
  EXPECT_EQ(r.view().state, ROAM_ST_ABOVE);
  // An event of an old scan id changes nothing; every event writes one history record,
  // and the ring's index wraps from 255 to 0.
  const RoamScanView v = r.view();
  r.s.on([&] {
    for (uint32_t i = 0; i < 300; ++i) {
      ScanEventRecord e{};
      e.event = WMI_SCAN_EVENT_COMPLETED;
      e.scan_id = static_cast<uint16_t>(v.scanId + 7);
      WLANSRM_ROAM_ScanEventHandler(r.s.pMac, &e, nullptr);
    }
  });
  const RoamScanView after = r.view();
  EXPECT_EQ(after.state, v.state);
  EXPECT_EQ(after.substate, v.substate);
  EXPECT_EQ(after.historyIndex, (v.historyIndex + 300) % 256);
  EXPECT_EQ(gRoamHistory[0].event, ROAM_EV_SCAN_COMPLETE);
  // The firmware still answers.
  Rso restart;
  restart.cmd = 3;
  EXPECT_EQ(r.rso(restart), ROAM_STATUS_REFUSED);
  EXPECT_FALSE(chip.core().halted());
}

FW_TEST(SrmRoamScan, AScanEngineThatNeverAnswersEndsTheScanAfterTenSeconds) {
  RoamRig r(chip);
  r.started();
  // A long scan of the test client holds the engine: the roam scan waits behind it.
  ScanRequestParams longer = scan_test::params({2412, 2417, 2422, 2427, 2432, 2437, 2442, 2447, 2452, 2457, 2462});
  longer.flags = SCAN_FLAG_PASSIVE;
  longer.min_passive_dwell = longer.max_passive_dwell = 2000;
  ASSERT_NE(r.s.start(longer, 4), 0u);
  r.s.run_ms(10);
  EXPECT_TRUE(r.rssi_ind(1, -80).empty());
  EXPECT_EQ(r.view().substate, ROAM_SUB_SCAN_REQUESTED);
  r.run(9000);
  EXPECT_EQ(r.view().substate, ROAM_SUB_SCAN_REQUESTED);
  EXPECT_FALSE(wlan_test::logged("scan engine response timeout"));
  r.run(1500);
  EXPECT_TRUE(wlan_test::logged("scan engine response timeout"));
  EXPECT_NE(r.view().substate, ROAM_SUB_SCAN_REQUESTED);
  EXPECT_EQ(r.view().emptyScans, 1) << "completed without candidates";
  EXPECT_TRUE(r.tap.started.empty());
  EXPECT_EQ(r.tap.kinds(), (std::vector<uint32_t>{WMI_SCAN_EVENT_DEQUEUED})) << "the cancelled request's end";
  EXPECT_FALSE(chip.core().halted());
}

// The host's request read at its offsets, and refused when it is shorter than 1215
// bytes or its SSID or either channel list overruns its array.
FW_TEST(SrmRoamScan, RequestFieldsAndBounds) {
  auto request = [](uint8_t ssid_len, uint8_t n_valid, uint8_t n_occ) {
    Msg m = hal_msg(191, ROAM_RSO_REQ_LEN);
    put32(m, 8, 0x01020304);
    m[12] = static_cast<uint8_t>(-70);
    m[13] = 0x13;
    m[14] = 0x14;
    m[15] = 0x15;
    m[16] = 0x16;
    put16(m, 17, 0x1718);
    put16(m, 19, 0x1920);
    put16(m, 21, 0x2122);
    put16(m, 23, 0x2324);
    put16(m, 25, 0x2526);
    m[27] = n_valid;
    for (size_t i = 0; i < 80; ++i) m[28 + i] = static_cast<uint8_t>(100 + i);
    m[108] = 0x08;
    put16(m, 1009, 0x1009);
    put32(m, 1011, 0x10111213);
    m[1016] = 0x16;
    m[1023] = static_cast<uint8_t>(-90);
    m[1024] = 0x24;
    m[1057] = 0x57;
    m[1058] = 0x58;
    m[1059] = 0x59;
    m[1080] = ssid_len;
    for (size_t i = 0; i < 32; ++i) m[1081 + i] = static_cast<uint8_t>('A' + i);
    for (size_t i = 0; i < 6; ++i) m[1113 + i] = static_cast<uint8_t>(0xb0 + i);
    put32(m, 1119, 0x11191119);
    put32(m, 1123, 0x11231123);
    put32(m, 1127, 0x11271127);
    m[1131] = n_occ;
    for (size_t i = 0; i < 80; ++i) m[1132 + i] = static_cast<uint8_t>(1 + i);
    m[1212] = 0x12;
    put16(m, 1213, 0x1213);
    return m;
  };
  Msg m = request(5, 3, 2);
  RsoRequest r;
  std::memset(&r, 0xaa, sizeof r);
  ASSERT_EQ(WLANSRM_ROAM_DecodeRsoReq(m.data(), static_cast<uint32_t>(m.size()), &r), ROAM_STATUS_OK);
  EXPECT_EQ(r.rsoEnable, 0x01020304u);
  EXPECT_EQ(r.lookupThreshold, -70);
  EXPECT_EQ(r.rssiDiff, 0x13);
  EXPECT_EQ(r.cacheType, 0x14);
  EXPECT_EQ(r.command, 0x15);
  EXPECT_EQ(r.reason, 0x16);
  EXPECT_EQ(r.scanTimer, 0x1718);
  EXPECT_EQ(r.refreshTimer, 0x1920);
  EXPECT_EQ(r.minDwell, 0x2122);
  EXPECT_EQ(r.maxDwell, 0x2324);
  EXPECT_EQ(r.emptyRefreshTimer, 0x2526);
  EXPECT_EQ(r.numValid, 3);
  EXPECT_EQ(std::vector<uint8_t>(r.valid, r.valid + 4), (std::vector<uint8_t>{100, 101, 102, 0}));
  EXPECT_EQ(r.ese, 0x08);
  EXPECT_EQ(r.homeAwayTime, 0x1009);
  EXPECT_EQ(r.mawcEnabled, 0x10111213u);
  EXPECT_EQ(r.numProbes, 0x16);
  EXPECT_EQ(r.rxSensitivity, -90);
  EXPECT_EQ(r.roamOffload, 0x24);
  EXPECT_EQ(r.prefer5GHz, 0x57);
  EXPECT_EQ(r.rssiCatGap, 0x58);
  EXPECT_EQ(r.select5GHzMargin, 0x59);
  EXPECT_EQ(r.ssidLength, 5);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.ssid), 6), std::string("ABCDE\0", 6));
  EXPECT_EQ(std::vector<uint8_t>(r.bssid, r.bssid + 6), (std::vector<uint8_t>{0xb0, 0xb1, 0xb2, 0xb3, 0xb4, 0xb5}));
  EXPECT_EQ(r.auth, 0x11191119u);
  EXPECT_EQ(r.ucast, 0x11231123u);
  EXPECT_EQ(r.mcast, 0x11271127u);
  EXPECT_EQ(r.numOccupied, 2);
  EXPECT_EQ(std::vector<uint8_t>(r.occupied, r.occupied + 3), (std::vector<uint8_t>{1, 2, 0}));
  EXPECT_EQ(r.mdiePresent, 0x12);
  EXPECT_EQ(r.mdid, 0x1213);

  // The bounds: 32 SSID bytes and 80 channels in each list are read whole.
  struct Bound {
    const char* what;
    uint8_t ssid, valid, occ;
    size_t length;
    uint32_t status;
  };
  const Bound bounds[] = {
      {"full lists", 32, 80, 80, ROAM_RSO_REQ_LEN, ROAM_STATUS_OK},
      {"33-byte SSID", 33, 1, 1, ROAM_RSO_REQ_LEN, ROAM_STATUS_REFUSED},
      {"81 valid channels", 1, 81, 1, ROAM_RSO_REQ_LEN, ROAM_STATUS_REFUSED},
      {"81 occupied channels", 1, 1, 81, ROAM_RSO_REQ_LEN, ROAM_STATUS_REFUSED},
      {"1214 bytes", 1, 1, 1, ROAM_RSO_REQ_LEN - 1, ROAM_STATUS_REFUSED},
      {"a longer request", 1, 1, 1, ROAM_RSO_REQ_LEN + 3, ROAM_STATUS_OK},
  };
  for (const Bound& b : bounds) {
    Msg x = request(b.ssid, b.valid, b.occ);
    x.resize(b.length);
    RsoRequest got{};
    EXPECT_EQ(WLANSRM_ROAM_DecodeRsoReq(x.data(), static_cast<uint32_t>(x.size()), &got), b.status) << b.what;
    if (b.status != ROAM_STATUS_OK || b.ssid != 32) continue;
    EXPECT_EQ(got.ssid[31], 'A' + 31);
    EXPECT_EQ(got.valid[79], 179);
    EXPECT_EQ(got.occupied[79], 80);
  }
  EXPECT_EQ(WLANSRM_ROAM_DecodeRsoReq(nullptr, ROAM_RSO_REQ_LEN, &r), ROAM_STATUS_REFUSED);
  EXPECT_EQ(WLANSRM_ROAM_DecodeRsoReq(m.data(), static_cast<uint32_t>(m.size()), nullptr), ROAM_STATUS_REFUSED);
}

// A rising crossing while scanning (flag 0: the upper threshold; flag 2: the second
// threshold, checked against the HAL's second one) stops the roam scan and registers
// the falling crossing of the lookup threshold again: confirmed, state 1.
void rising_stops_scanning(sim::Chip& chip, uint32_t flag) {
  RoamRig r(chip);
  r.started();
  r.falls(-80);
  r.scan_done();
  ASSERT_EQ(r.view().state, ROAM_ST_SCANNING);
  const size_t scans = r.tap.started.size();
  EXPECT_TRUE(r.rssi_ind(flag, -65).empty());
  r.run(200);
  EXPECT_EQ(r.view().state, ROAM_ST_ABOVE) << scan_test::log_text();
  const std::vector<int> t = r.hal_thresholds();
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[0], r.view().curLookupThreshold);
  EXPECT_EQ(t[3], 0x02) << "threshold 1 falling only";
  bool stopped_rising = false;
  for (const RoamHistoryEntry& e : gRoamHistory) stopped_rising |= e.event == ROAM_EV_RSSI_UP;
  EXPECT_TRUE(stopped_rising);
  // No more roam scans while the RSSI stays above the lookup threshold.
  r.run(20000);
  EXPECT_EQ(r.tap.started.size(), scans);
}
FW_TEST(SrmRoamScan, ARisingUpperCrossingStopsScanning) { rising_stops_scanning(chip, 0); }
FW_TEST(SrmRoamScan, ARisingSecondThresholdCrossingStopsScanning) { rising_stops_scanning(chip, 2); }

// What every request configures, whatever its command: the category gap of 0 is 5, the
// 15 category bytes are their indexes unless the 5 GHz margin is 0, when they count
// down from 30 + 14 x gap to 30; a sensitivity of 0 is the lookup threshold - 4, the
// upper threshold is the lookup + 5 and a probe count of 0 is 2. The SSID is logged
// by itself.
FW_TEST(SrmRoamScan, EveryRequestAppliesItsConfiguration) {
  RoamRig r(chip);
  Rso o;
  o.ssid = "roamhome";
  struct Row {
    uint8_t gap, margin;
    uint8_t stored_gap;
    bool counted_down;
  };
  for (const Row& row : {Row{0, 0, 5, true}, Row{3, 7, 3, false}, Row{4, 0, 4, true}}) {
    SCOPED_TRACE(int(row.gap) * 100 + row.margin);
    Msg m = rso_req(o);
    m[1058] = row.gap;
    m[1059] = row.margin;
    m[1016] = 0;
    EXPECT_EQ(r.rso_status(r.request(m)), ROAM_STATUS_OK);
    o.cmd = 4;  // after the first start: updates
    r.s.on([&] {
      const tRoamScanCtx* c = gRoamScan.ctx;
      EXPECT_EQ(c->rssiCatGap, row.stored_gap);
      for (uint32_t i = 0; i < ROAM_CATEGORY_BYTES; ++i) {
        const uint32_t want = row.counted_down ? 30 + (ROAM_CATEGORY_BYTES - 1 - i) * row.stored_gap : i;
        EXPECT_EQ(c->category[i], want) << i;
      }
      EXPECT_EQ(c->rxSensThreshold, -75 - 4);
      EXPECT_EQ(c->upThreshold, -75 + 5);
      EXPECT_EQ(c->numProbes, 2);
    });
  }
  EXPECT_TRUE(wlan_test::logged("roamhome\n")) << scan_test::log_text();
}

// The scan ID counts up per scan and skips 0 when it wraps: after 0xFFFF comes 1.
FW_TEST(SrmRoamScan, TheScanIdSkipsZeroWhenItWraps) {
  RoamRig r(chip);
  r.started();
  // The scheduler's own sequence is put far from 1: an ID of 0 would take it.
  r.s.on([] {
    gRoamScan.ctx->scanId = 0xFFFF;
    WLANSCAN_GetScanHandle(halGetMacContext())->sched->seq = 100;
  });
  r.falls(-80);
  r.scan_done();
  ASSERT_EQ(r.tap.started.size(), 1u) << scan_test::log_text();
  EXPECT_EQ(r.tap.started[0].scan_id & 0xffff, 1u);
  EXPECT_EQ(r.view().scanId, 1u);
}

// The RSSI falling below the lookup threshold in state 1 is one history record: event 4,
// the state it came in, and substate 1 as the new substate.
FW_TEST(SrmRoamScan, AFallWritesItsHistoryRecord) {
  RoamRig r(chip);
  Rso slow;
  slow.maxDwell = 1000;  // the scan lasts seconds: the up registration stays meanwhile
  r.started(slow);
  r.s.on([] { std::memset(gRoamHistory, 0, sizeof gRoamHistory); });
  // A notification must hold the three thresholds (bytes 12-14): one of 14 bytes is
  // taken and ignored, one of 15 is read.
  EXPECT_TRUE(r.rssi_ind(1, -80, 14).empty());
  EXPECT_EQ(r.view().state, ROAM_ST_ABOVE);
  EXPECT_TRUE(r.rssi_ind(1, -80, 15).empty());
  EXPECT_GE(r.view().state, ROAM_ST_SCANNING);
  // The HAL now holds the up registration: threshold 1 at the lookup + 5, rising only.
  EXPECT_EQ(r.hal_thresholds(), (std::vector<int>{-75 + 5, 0, 0, 0x01}));
  uint32_t falls = 0;
  for (const RoamHistoryEntry& e : gRoamHistory)
    if (e.event == ROAM_EV_RSSI_DOWN) {
      ++falls;
      EXPECT_EQ(e.state, ROAM_ST_ABOVE);
      EXPECT_EQ(e.newState, ROAM_UNCHANGED);
      EXPECT_EQ(e.newSubstate, ROAM_SUB_THR_WAIT);
    }
  EXPECT_EQ(falls, 1u);
}

// A Delete BSS of the connected AP's BSS (its index at byte 8, 9 bytes) while a roam
// scan runs stops the scan with the disconnection reason; the request reaches the HAL
// once the abort is done.
FW_TEST(SrmRoamScan, ADeleteBssOfTheApStopsTheScan) {
  RoamRig r(chip);
  ASSERT_NO_FATAL_FAILURE(r.scanning_slowly());
  ASSERT_EQ(r.view().state, ROAM_ST_SCANNING);
  Msg del = hal_msg(ROAM_MSG_DELETE_BSS_REQ, 9);
  del[8] = r.bssIdx;
  r.s.rig.apps.write_packet(r.s.rig.wlan, del.data(), static_cast<uint32_t>(del.size()));
  r.scan_done();
  EXPECT_EQ(of_type(r.read(), ROAM_MSG_DELETE_BSS_REQ + 1).size(), 1u) << "the HAL's answer";
  bool stopped = false;
  for (const RoamHistoryEntry& e : gRoamHistory)
    stopped |= e.event == ROAM_EV_STOP && e.newSubstate == ROAM_SUB_ABORTING && e.data == ROAM_STOP_DISCONNECT;
  EXPECT_TRUE(stopped);
  const std::string line = "DISCONN:{3,7} staIdx=" + std::to_string(r.apSta) + "\n";
  EXPECT_TRUE(wlan_test::logged(line.c_str()));
}

}  // namespace
