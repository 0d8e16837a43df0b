// The scan engine end to end on the direct path: the test client's requests through
// the scheduler and the state machine, the HAL's init-scan and finish-scan requests
// with the link manager's answers, the PHY's channel changes, the probe requests on
// transmit queue 6 read back by the transmit reader, and the events on virtual time.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "firmware_test.h"
#include "hal_rxp.h"
#include "rf_channel.h"
#include "wlan_scan_test_support.h"

using namespace scan_test;

namespace {

// The HAL-to-link-manager messages of `id` since `from`.
std::vector<pending_slm_msg> slm_msgs(uint16_t id, uint32_t from) {
  std::vector<pending_slm_msg> v;
  for (uint32_t i = from; i < pending_hal_calls.slm_kept && i < PENDING_SLM_KEPT; ++i)
    if (pending_hal_calls.slm[i].id == id) v.push_back(pending_hal_calls.slm[i]);
  return v;
}

// The off-channel times the suspension requests carried (history records of the
// suspend entry), in order.
std::vector<uint32_t> suspend_durations() {
  std::vector<uint32_t> v;
  for (const ScanHistoryEntry& h : gScanHistory)
    if (h.code == 18 && h.extra != 0xff && h.ticks) v.push_back(h.extra);
  return v;
}

std::string hex(const std::vector<uint8_t>& b, size_t from, size_t n) {
  std::string s;
  char t[4];
  for (size_t i = from; i < from + n && i < b.size(); ++i) {
    std::snprintf(t, sizeof t, "%02x", b[i]);
    s += t;
  }
  return s;
}

// One element of a probe request's body (after the 24-byte header): its bytes, or
// empty when absent.
std::vector<uint8_t> element(const std::vector<uint8_t>& frame, uint8_t id) {
  for (size_t i = 24; i + 2 <= frame.size(); i += 2 + frame[i + 1])
    if (frame[i] == id) return std::vector<uint8_t>(frame.begin() + i + 2, frame.begin() + i + 2 + frame[i + 1]);
  return {};
}

}  // namespace

// An active scan of 2412 and 2437 MHz without a BSS: STARTED, a FOREIGN_CHANNEL per
// channel 40 ms apart, COMPLETED; one init-scan and one finish-scan; two probe
// requests per channel (SSID "abc", then the wildcard) with the rates checked by
// tshark from the pcap of the transmit reader.
FW_TEST(ScanEngine, DirectPathScanOfTwoChannels) {
  Rig S(chip);
  const uint32_t mark = pending_hal_calls.slm_kept;
  const uint32_t starts = slmScanAnswers.scanStarts, stops = slmScanAnswers.scanStops;
  ScanRequestParams p = params({2412, 2437}, {"abc"});
  const uint32_t id = S.start(p, 0, 7);
  ASSERT_NE(id, 0u);
  S.run_events(4);
  ASSERT_EQ(S.kinds(), (std::vector<uint32_t>{kStarted, kForeign, kForeign, kCompleted}));
  const auto& ev = S.client.events;
  for (const Event& e : ev) {
    EXPECT_EQ(e.rec.tlv_header, 0x240018u);
    EXPECT_EQ(e.rec.sub_requestor, 7u);
    EXPECT_EQ(e.rec.scan_id, id & 0xffff);
    EXPECT_EQ(e.rec.vdev_id, 0u);
  }
  EXPECT_EQ(ev[0].rec.reason, 0xFFu);
  EXPECT_EQ(ev[0].rec.channel, 0u);
  EXPECT_EQ(ev[1].rec.channel, 2412u);
  EXPECT_EQ(ev[2].rec.channel, 2437u);
  EXPECT_GE(ev[2].ms - ev[1].ms, 40u);
  EXPECT_LE(ev[2].ms - ev[1].ms, 45u);
  EXPECT_EQ(ev[3].rec.reason, 0u);
  EXPECT_EQ(ev[1].rec.reason, 0xFFu);

  // The HAL: one init (scan mode 2, the self MAC, no BSS) and one finish; the PHY on
  // channels 1 and 6.
  EXPECT_EQ(slmScanAnswers.scanStarts - starts, 1u);
  EXPECT_EQ(slmScanAnswers.scanStops - stops, 1u);
  const auto inits = slm_msgs(RWLANFW_HOST2FW_SCAN_START_REQ, mark);
  ASSERT_EQ(inits.size(), 1u);
  EXPECT_EQ(std::memcmp(inits[0].body + 8, kSelfMac, 6), 0);  // the self MAC of offset 12
  EXPECT_EQ(inits[0].body[14], 0);                             // notifyBss 0
  EXPECT_EQ(inits[0].body[17], 0);                             // scan mode 2 (not 4, 5 or 6)
  EXPECT_EQ(inits[0].body[48], 0);                             // no BSS
  EXPECT_EQ(suspend_durations(), (std::vector<uint32_t>{103}));
  std::vector<uint8_t> channels;
  for (const auto& m : slm_msgs(RWLANFW_HOST2FW_SET_CHANNEL_REQ, mark)) channels.push_back(m.body[8]);
  ASSERT_GE(channels.size(), 2u);
  EXPECT_EQ(channels[0], 1);
  EXPECT_EQ(channels[1], 6);

  // The air: two probe requests on each channel.
  std::vector<sim::TxFrame> probes;
  for (const auto& f : S.tx.frames())
    if (f.queue == 6) probes.push_back(f);
  ASSERT_EQ(probes.size(), 4u);
  for (size_t i = 0; i < probes.size(); ++i) {
    const auto& f = probes[i].frame;
    ASSERT_GE(f.size(), 24u);
    EXPECT_EQ(f[0], 0x40);
    EXPECT_EQ(hex(f, 4, 6), "ffffffffffff");
    EXPECT_EQ(hex(f, 16, 6), "ffffffffffff");
    EXPECT_EQ(std::memcmp(&f[10], kSelfMac, 6), 0);
    const std::vector<uint8_t> ssid = element(f, 0);
    EXPECT_EQ(std::string(ssid.begin(), ssid.end()), i % 2 == 0 ? "abc" : "") << i;
    EXPECT_EQ(element(f, 1), (std::vector<uint8_t>{0x02, 0x04, 0x0B, 0x16, 0x0C, 0x12, 0x18, 0x24}));
    EXPECT_EQ(element(f, 50), (std::vector<uint8_t>{0x30, 0x48, 0x60, 0x6C}));
  }
  // An outside dissector reads the same frames from the transmit reader's pcap.
  const std::string pcap = testing::TempDir() + "scan_probes.pcap";
  ASSERT_TRUE(S.tx.write_pcap(pcap));
  const std::string cmd = "tshark -r " + pcap +
                          " -Y wlan.fc.type_subtype==0x0004 -T fields -e wlan.fc.type_subtype -e wlan.ssid -e wlan.supported_rates"
                          " -e wlan.extended_supported_rates 2>/dev/null";
  FILE* pipe = popen(cmd.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string outp;
  char buf[512];
  while (std::fgets(buf, sizeof buf, pipe)) outp += buf;
  pclose(pipe);
  std::vector<std::string> lines;
  for (size_t at = 0; at < outp.size();) {
    const size_t nl = outp.find('\n', at);
    lines.push_back(outp.substr(at, nl - at));
    at = nl == std::string::npos ? outp.size() : nl + 1;
  }
  ASSERT_EQ(lines.size(), 4u) << outp;
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_NE(lines[i].find("0x0004"), std::string::npos) << lines[i];
    if (i % 2 == 0) {
      EXPECT_NE(lines[i].find("616263"), std::string::npos) << lines[i];
    }
    EXPECT_NE(lines[i].find("0x02,0x04,0x0b,0x16,0x0c,0x12,0x18,0x24"), std::string::npos) << lines[i];
    EXPECT_NE(lines[i].find("\t0x30,0x48,0x60,0x6c"), std::string::npos) << lines[i];
  }
}

// A split scan with one connected station BSS: home between the channels, two
// suspend and resume pairs, each init-scan naming the BSS with 59 ms off channel.
FW_TEST(ScanEngine, SplitScanReturnsHomeBetweenChannels) {
  Rig S(chip);
  S.connect_bss();
  const uint32_t mark = pending_hal_calls.slm_kept;
  const uint32_t starts = slmScanAnswers.scanStarts, stops = slmScanAnswers.scanStops;
  ScanRequestParams p = params({2412, 2437}, {"abc"});
  p.min_rest_time = 50;
  p.max_rest_time = 100;
  ASSERT_NE(S.start(p), 0u);
  S.run_events(5);
  ASSERT_EQ(S.kinds(), (std::vector<uint32_t>{kStarted, kForeign, kBss, kForeign, kCompleted})) << log_text();
  const auto& ev = S.client.events;
  EXPECT_EQ(ev[1].rec.channel, 2412u);
  EXPECT_EQ(ev[3].rec.channel, 2437u);
  EXPECT_EQ(ev[4].rec.reason, 0u);
  // At least the minimum rest at home.
  EXPECT_GE(ev[3].ms - ev[2].ms, 50u);
  EXPECT_EQ(slmScanAnswers.scanStarts - starts, 2u);
  EXPECT_EQ(slmScanAnswers.scanStops - stops, 2u);
  EXPECT_EQ(suspend_durations(), (std::vector<uint32_t>{59, 59}));
  const auto inits = slm_msgs(RWLANFW_HOST2FW_SCAN_START_REQ, mark);
  ASSERT_EQ(inits.size(), 2u);
  for (const auto& m : inits) {
    EXPECT_EQ(m.body[14], 1);  // notifyBss
    EXPECT_EQ(m.body[48], 1);  // one BSS
  }
}

// The timing table: the off-channel time of three channels without split, the dwell
// decision without repeat probes, the probe delay, BT coexistence on a PHY-mode-1
// channel, and a passive channel without probes.
FW_TEST(ScanEngine, TimingTable) {
  Rig S(chip);
  auto probes = [&] {
    size_t n = 0;
    for (const auto& f : S.tx.frames()) n += f.queue == 6;
    return n;
  };
  // Three 40 ms channels, no split: 40 + 11 + 2 x (40 + 4) + 8.
  ASSERT_NE(S.start(params({2412, 2437, 2462}, {"abc"})), 0u);
  S.run_events(5);
  ASSERT_EQ(S.kinds(), (std::vector<uint32_t>{kStarted, kForeign, kForeign, kForeign, kCompleted}));
  EXPECT_EQ(suspend_durations(), (std::vector<uint32_t>{147}));
  // min 20 / max 40 without repeat probes: the channel is left after 40 ms.
  for (size_t i = 2; i < 4; ++i) {
    EXPECT_GE(S.client.events[i].ms - S.client.events[i - 1].ms, 40u);
    EXPECT_LE(S.client.events[i].ms - S.client.events[i - 1].ms, 45u);
  }

  // Probe delay 10: nothing on arrival, the first probe 10 ms later (the history
  // ring's times of the channel's entry and of the probe-delay event).
  S.client.events.clear();
  ScanRequestParams d = params({2412}, {"abc"});
  d.probe_delay = 10;
  const size_t before = probes();
  size_t at_arrival = 99;
  S.client.hook_at = 2;
  S.client.hook = [&] { at_arrival = probes(); };
  ASSERT_NE(S.start(d), 0u);
  S.run_events(3);
  S.client.hook = nullptr;
  ASSERT_EQ(S.kinds(), (std::vector<uint32_t>{kStarted, kForeign, kCompleted}));
  EXPECT_EQ(at_arrival, before);
  EXPECT_EQ(probes(), before + 2);
  uint64_t entry = 0, delay = 0;
  for (uint32_t i = 1; i <= SCAN_HISTORY_ENTRIES; ++i) {
    const ScanHistoryEntry& h = gScanHistory[(gScanHistoryIndex + i) % SCAN_HISTORY_ENTRIES];
    if (h.code == 20 && h.extra == 1) entry = h.ticks;  // FOREIGN_CHANNEL entry on channel 1
    if (h.code == SCAN_EV_PROBEDELAY_EXPIRE && h.state == SCAN_SM_FOREIGN_CHANNEL) delay = h.ticks;
  }
  ASSERT_NE(entry, 0u);
  ASSERT_NE(delay, 0u);
  EXPECT_GE((delay - entry) / kTicksPerMs, 9u);
  EXPECT_LE((delay - entry) / kTicksPerMs, 11u);

  // BT coexistence on 2412 (PHY mode 1): dwell 20/30 becomes 60/90, probe max 2 becomes 6.
  S.client.events.clear();
  S.on([&] { WLANWMI_Scan_BtCoexIndication(S.pMac, 1); });
  ScanRequestParams b = params({2412}, {"abc"});
  b.max_active_dwell = 30;
  ASSERT_NE(S.start(b), 0u);
  S.run_events(3);
  EXPECT_EQ(S.scan->min_dwell, 60u);
  EXPECT_EQ(S.scan->max_dwell, 90u);
  EXPECT_EQ(S.scan->probe_max, 6u);
  EXPECT_GE(S.client.events[2].ms - S.client.events[1].ms, 90u);
  S.on([&] { WLANWMI_Scan_BtCoexIndication(S.pMac, 0); });

  // A passive (DFS) channel: no probe request.
  S.client.events.clear();
  const size_t passive_before = probes();
  ASSERT_NE(S.start(params({5260}, {"abc"})), 0u);
  S.run_events(3);
  ASSERT_EQ(S.kinds(), (std::vector<uint32_t>{kStarted, kForeign, kCompleted}));
  EXPECT_EQ(S.client.events[1].rec.channel, 5260u);
  EXPECT_EQ(probes(), passive_before);
  EXPECT_GE(S.client.events[2].ms - S.client.events[1].ms, 60u);
}

// Repeated probes on one active channel (min dwell 20, max 40): a round at arrival,
// then one every repeat time less 1 ms (a repeat time of 1 stays 1) while fewer than
// probe-max rounds went out and the channel may not be left yet (the dwell is under
// its minimum).
FW_TEST(ScanEngine, ProbeRoundsRepeatUntilTheProbeMaxOrTheMinimumDwell) {
  Rig S(chip);
  auto probes = [&] {
    size_t n = 0;
    for (const auto& f : S.tx.frames()) n += f.queue == 6;
    return n;
  };
  struct Case {
    uint32_t repeat, probe_max, rounds;
  } cases[] = {{0, 3, 1}, {10, 3, 3}, {10, 2, 2}, {25, 3, 1}, {1, 3, 3}};
  size_t per_round = 0;
  for (const Case& c : cases) {
    S.client.events.clear();
    ScanRequestParams p = params({2412}, {"abc"});
    p.repeat_probe_time = static_cast<uint16_t>(c.repeat);
    p.probe_max_count = c.probe_max;
    const size_t before = probes();
    ASSERT_NE(S.start(p), 0u);
    S.run_events(3);
    ASSERT_EQ(S.kinds(), (std::vector<uint32_t>{kStarted, kForeign, kCompleted}));
    for (const auto& e : S.client.events) EXPECT_EQ(e.rec.sub_requestor, 1u);  // as started
    const size_t sent = probes() - before;
    if (c.repeat == 0) per_round = sent;  // the first row: one round
    ASSERT_NE(per_round, 0u);
    EXPECT_EQ(sent, per_round * c.rounds) << "repeat " << c.repeat << " probe max " << c.probe_max;
  }
}

// A (priority 0, ten channels) is preempted at position 5 by B (priority 4): B runs
// whole, then A restarts at position 5's frequency.
FW_TEST(ScanEngine, PreemptionResumesAtTheInterruptedChannel) {
  Rig S(chip);
  const std::vector<uint32_t> ten = {2412, 2437, 2462, 2442, 2417, 2422, 2427, 2432, 2447, 2452};
  uint32_t b = 0;
  const ScanRequestParams pb = params({2457}, {"abc"});
  // B arrives while position 5 is being scanned (STARTED and six FOREIGN_CHANNEL).
  S.client.hook_at = 7;
  S.client.hook = [&] { WLANSCAN_Start(S.scan, &pb, 0, kClient, 2, 4, &b); };
  const uint32_t a = S.start(params(ten, {"abc"}), 0, 1);
  ASSERT_NE(a, 0u);
  S.run_events(7 + 6);
  ASSERT_NE(b, 0u);
  EXPECT_EQ(S.client.events[6].rec.channel, ten[5]);
  std::vector<uint32_t> got;
  for (size_t i = 7; i < S.client.events.size(); ++i) got.push_back(S.client.events[i].rec.event);
  ASSERT_GE(got.size(), 6u);
  EXPECT_EQ(got[0], kPreempted);
  EXPECT_EQ(S.client.events[7].rec.scan_id, a & 0xffff);
  EXPECT_EQ(got[1], kStarted);
  EXPECT_EQ(S.client.events[8].rec.scan_id, b & 0xffff);
  EXPECT_EQ(got[2], kForeign);
  EXPECT_EQ(got[3], kCompleted);
  EXPECT_EQ(S.client.events[10].rec.scan_id, b & 0xffff);
  EXPECT_EQ(got[4], kRestarted);
  EXPECT_EQ(S.client.events[11].rec.scan_id, a & 0xffff);
  EXPECT_EQ(got[5], kForeign);
  EXPECT_EQ(S.client.events[12].rec.channel, ten[5]) << log_text();
  // A then finishes the rest of its channels.
  S.run_events(13 + 4 + 1);
  EXPECT_EQ(S.client.events.back().rec.event, kCompleted);
  EXPECT_EQ(S.client.events.back().rec.scan_id, a & 0xffff);
  EXPECT_EQ(S.client.events.back().rec.reason, 0u);
}

namespace {
uint32_t g_held_switches;
void hold_completion(tHalMacContext*, uint32_t, uint32_t, uint16_t) { ++g_held_switches; }
}  // namespace

// A cancel while the channel switch waits for the PHY is deferred; the switch's
// completion then ends the scan through the resumption, COMPLETED with CANCELLED.
// A suspension of 4,294,968 ms is 704 us past 2^32 us on the engine's timer device: it
// must not end within seconds.
FW_TEST(ScanEngine, ALongSuspensionIsNotWrappedToMicroseconds) {
  Rig S(chip);
  S.on([&] { WLANSCAN_DisableScanScheduler(S.scan, kClient, 4294968); });
  S.run_ms(3000);
  EXPECT_EQ(S.kinds(), (std::vector<uint32_t>{kDisabled}));
  S.on([&] { WLANSCAN_EnableScanScheduler(S.scan, kClient); });
  S.run_ms(10);
  EXPECT_EQ(S.kinds(), (std::vector<uint32_t>{kDisabled, kEnabled}));
}

FW_TEST(ScanEngine, CancelDuringAChannelSwitchIsDeferred) {
  Rig S(chip);
  const uint32_t stops = slmScanAnswers.scanStops;
  gScanChannelCompletion = hold_completion;
  const uint32_t id = S.start(params({2412, 2437}, {"abc"}));
  ASSERT_NE(id, 0u);
  chip.run_until([] { return g_held_switches > 0; }, 1000 * kTicksPerMs);
  ASSERT_EQ(g_held_switches, 1u);
  S.run_ms(2);
  S.stop(id);
  S.run_ms(2);
  EXPECT_TRUE(wlan_test::logged("Defer cancellation"));
  EXPECT_EQ(S.kinds(), (std::vector<uint32_t>{kStarted}));
  gScanChannelCompletion = HalSetChannelComplete;
  S.on([&] { HalSetChannelComplete(S.pMac, 0, 0, 0); });
  S.run_events(2, 1000);
  ASSERT_EQ(S.kinds(), (std::vector<uint32_t>{kStarted, kCompleted}));
  EXPECT_EQ(S.client.events[1].rec.reason, WMI_SCAN_REASON_CANCELLED);
  EXPECT_EQ(slmScanAnswers.scanStops - stops, 1u);  // the resumption came first
}

// The direct form's init-scan and finish-scan requests as the link manager receives
// them: the self MAC, frame type 2, the connected BSS (index 1 here: its self and peer
// station indexes) with notifyBss 1, scan mode 5 (bit 17 of the start) for the special
// suspension and 2 otherwise; the finish goes back to the channel the radio left.
namespace {
void direct_form_requests(sim::Chip& chip, uint32_t flags, uint8_t start_mode_bit) {
  Rig S(chip);
  S.on([&] {
    tHalBssEntry& b = hal_table::g_bss[1];
    b.flags |= 1;
    b.systemRole = 2;
    b.halBssPersona = 0;
    b.channel = 6;
    b.selfStaIdx = 3;
    b.peerStaIdx = 4;
  });
  {
    uint8_t home = 0;
    S.on([&] { home = static_cast<uint8_t>(S.pMac->hphy.curChannel); });
    const uint32_t mark = pending_hal_calls.slm_kept;
    ScanRequestParams p = params({2462}, {"abc"});
    p.flags |= flags;
    p.max_active_dwell = 300;  // long enough to look at the receive path while away
    ASSERT_NE(S.start(p), 0u);
    // Scan modes 2 and 5 both put the receive path in scan mode while away.
    S.run_events(2);
    ASSERT_EQ(S.kinds(), (std::vector<uint32_t>{kStarted, kForeign})) << log_text();
    EXPECT_NE(chip.memory().hw_value(HAL_RXP_CHANNEL) & (1u << 12), 0u);
    // The switch's completion put the receive filter in its system mode 1.
    EXPECT_EQ(S.pMac->hal.rxp.systemMode, 1u);
    S.run_events(3);
    ASSERT_EQ(S.kinds(), (std::vector<uint32_t>{kStarted, kForeign, kCompleted})) << log_text();
    EXPECT_EQ(chip.memory().hw_value(HAL_RXP_CHANNEL) & (1u << 12), 0u);
    const auto inits = slm_msgs(RWLANFW_HOST2FW_SCAN_START_REQ, mark);
    const auto finishes = slm_msgs(RWLANFW_HOST2FW_SCAN_STOP_REQ, mark);
    ASSERT_EQ(inits.size(), 1u);
    ASSERT_EQ(finishes.size(), 1u);
    for (const auto* m : {&inits[0], &finishes[0]}) {
      const bool start = m == &inits[0];
      EXPECT_EQ(std::memcmp(m->body + 8, kSelfMac, 6), 0) << start;
      EXPECT_EQ(m->body[14], 1) << start;  // notifyBss
      EXPECT_EQ(m->body[15], 0) << start;  // no frame
      EXPECT_EQ(m->body[16], 1) << start;  // frame type 2
      EXPECT_EQ(m->body[17], start ? start_mode_bit : 0) << start;
      EXPECT_EQ(m->body[44], 3) << start;
      EXPECT_EQ(m->body[45], 4) << start;
      EXPECT_EQ(m->body[48], 1) << start;
    }
    // The switch to channel 11 and, with the finish, back home.
    std::vector<uint8_t> channels;
    const auto switches = slm_msgs(RWLANFW_HOST2FW_SET_CHANNEL_REQ, mark);
    for (const auto& m : switches) channels.push_back(m.body[8]);
    ASSERT_FALSE(channels.empty());
    EXPECT_EQ(channels.front(), 11);
    // The scan's switch: no channel bonding, requester code 2 and word 8.
    EXPECT_EQ(switches.front().body[12], 0);
    EXPECT_EQ(switches.front().body[16], 2);
    EXPECT_EQ(switches.front().body[20] | switches.front().body[21] << 8 | switches.front().body[22] << 16 |
                  switches.front().body[23] << 24,
              8);
    uint8_t now = 0;
    S.on([&] { now = static_cast<uint8_t>(S.pMac->hphy.curChannel); });
    EXPECT_EQ(now, home);
    EXPECT_NE(home, 11);
    EXPECT_EQ(S.client.events[2].rec.channel, rfGetFreqByChannelNumber(home));
  }
}
}  // namespace

FW_TEST(ScanEngine, DirectFormRequestsCarryTheConnectedBss) { direct_form_requests(chip, 0, 0); }
FW_TEST(ScanEngine, DirectFormRequestsOfTheSpecialSuspension) {
  direct_form_requests(chip, SCAN_FLAG_SPECIAL_SUSPEND, 1);
}
