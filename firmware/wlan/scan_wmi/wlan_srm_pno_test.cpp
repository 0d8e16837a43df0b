// Preferred-network offload end to end: host messages through the host port (the
// manager hands them to PNO), PNO's scans watched by an observer of requestor 27's
// events, beacons injected onto the scan-result queue (18) during its channel visit,
// and the responses and indications read at the host's end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "chip.h"
#include "chip_wlan_air.h"
#include "firmware_test.h"
#include "wconn_util.h"
#include "wlan_bal.h"
#include "wlan_scan_test_support.h"
#include "wlan_srm_pno.h"
#include "wlan_srm_rm.h"
#include "wlan_srm_router.h"
#include "wlan_srm_scan_tap.h"

namespace {

using Msg = std::vector<uint8_t>;
using wlan_test::hal_msg;

void put16(Msg& m, size_t off, uint32_t v) {
  m[off] = static_cast<uint8_t>(v);
  m[off + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(Msg& m, size_t off, uint32_t v) {
  put16(m, off, v);
  put16(m, off + 2, v >> 16);
}
uint32_t get32(const Msg& m, size_t off) {
  return m[off] | m[off + 1] << 8 | m[off + 2] << 16 | static_cast<uint32_t>(m[off + 3]) << 24;
}
uint16_t type_of(const Msg& m) { return static_cast<uint16_t>(m[0] | m[1] << 8); }

Msg update_req(std::vector<uint8_t> channels, uint32_t length = PNO_UPDATE_REQ_LEN,
               std::vector<uint16_t> dwell = {20, 40, 60, 110}) {
  Msg m = hal_msg(PNO_MSG_UPDATE_SCAN_PARAM_REQ, length);
  if (length < PNO_UPDATE_REQ_LEN) return m;
  m[10] = static_cast<uint8_t>(channels.size());
  for (size_t i = 0; i < channels.size() && i < 60; ++i) m[11 + i] = channels[i];
  for (size_t i = 0; i < 4; ++i) put16(m, 71 + 2 * i, dwell[i]);
  return m;
}

struct Net {
  std::string ssid;
  std::vector<uint8_t> channels;
  uint32_t auth = 1, enc = 1, extra = 0;
  uint8_t threshold = 0;
};
struct Timer {
  uint32_t interval, repeat;
};
// A preferred-network request; `old_form` lays it out in the 2653-byte form.
Msg pref_req(uint32_t enable, uint32_t mode, const std::vector<Net>& nets, const std::vector<Timer>& timers = {},
             bool old_form = false, uint32_t count = 0xFFFFFFFF) {
  const uint32_t len = old_form ? PNO_PREF_REQ_OLD_LEN : PNO_PREF_REQ_LEN;
  const uint32_t entry = old_form ? PNO_NET_ENTRY_OLD_LEN : PNO_NET_ENTRY_LEN;
  const uint32_t shift = old_form ? 0 : 4;  // the word at 41 of the current form
  Msg m = hal_msg(PNO_MSG_SET_PREF_NETWORK_REQ, len);
  put32(m, 8, enable);
  put32(m, 12, mode);
  put32(m, 16, count == 0xFFFFFFFF ? static_cast<uint32_t>(nets.size()) : count);
  for (size_t i = 0; i < nets.size() && i < 16; ++i) {
    const size_t e = 20 + i * entry;
    const Net& n = nets[i];
    m[e] = static_cast<uint8_t>(n.ssid.size());
    std::memcpy(&m[e + 1], n.ssid.data(), std::min<size_t>(n.ssid.size(), 32));
    put32(m, e + 33, n.auth);
    put32(m, e + 37, n.enc);
    if (!old_form) put32(m, e + 41, n.extra);
    m[e + 41 + shift] = static_cast<uint8_t>(n.channels.size());
    for (size_t k = 0; k < n.channels.size() && k < 60; ++k) m[e + 42 + shift + k] = n.channels[k];
    m[e + 102 + shift] = n.threshold;
  }
  const size_t t = 20 + 16 * entry;
  m[t] = static_cast<uint8_t>(timers.size());
  for (size_t i = 0; i < timers.size() && i < 10; ++i) {
    put32(m, t + 1 + 8 * i, timers[i].interval);
    put32(m, t + 5 + 8 * i, timers[i].repeat);
  }
  return m;
}

// A beacon of `ssid` with supported rates and the DS channel, 47 bytes for "abc" (one BD).
Msg beacon(const std::string& ssid, uint8_t ds_channel, uint16_t capability = 0x0001) {
  Msg f(24, 0);
  f[0] = 0x80;
  std::memset(&f[4], 0xff, 6);
  const uint8_t sa[6] = {0x02, 0x00, 0x00, 0x00, 0x7a, 0x01};
  std::memcpy(&f[10], sa, 6);
  std::memcpy(&f[16], sa, 6);
  for (int i = 0; i < 8; ++i) f.push_back(static_cast<uint8_t>(i + 1));  // timestamp
  f.insert(f.end(), {0x64, 0x00, static_cast<uint8_t>(capability), static_cast<uint8_t>(capability >> 8)});
  f.push_back(0);
  f.push_back(static_cast<uint8_t>(ssid.size()));
  f.insert(f.end(), ssid.begin(), ssid.end());
  f.insert(f.end(), {1, 1, 0x82, 3, 1, ds_channel});
  return f;
}

// Host messages at the HAL: a tap in place of the HAL's receive callback.
struct AtHal {
  uint16_t type;
  uint64_t ms;
};
std::vector<AtHal> g_hal;
sim::Chip* g_chip;
int hal_tap(void*, uint32_t, void* data, uint32_t) {
  g_hal.push_back({type_of(Msg(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + 2)),
                   g_chip->clock().now() / scan_test::kTicksPerMs});
  WCONN_Util_CommandBufferFree(data);
  return 0;
}

struct Observed {
  ScanEventRecord rec;
  uint64_t ms;
};

// A host message handed to the manager from the current context (inside a scan event).
void host_now(const Msg& m) {
  void* buf = nullptr;
  WCONN_Util_CommandBufferMalloc(static_cast<uint32_t>(m.size()), &buf);
  std::memcpy(buf, m.data(), m.size());
  WLANSRM_RM_RxMsgCback(nullptr, MSG_DIR_Host2HAL, buf, static_cast<uint32_t>(m.size()));
}

struct PnoRig {
  explicit PnoRig(sim::Chip& c) : s(c), rx(c) {
    g_chip = &c;
    // The host's self station first, as a host adds it before it asks for scans: the
    // probes carry its address.
    Msg self = wlan_test::hal_msg(125, 22);
    const uint8_t mac[6] = {0x02, 0x00, 0x00, 0x00, 0x50, 0x01};
    std::memcpy(self.data() + 8, mac, 6);
    s.rig.send(self);
    s.rig.apps.read_packets(s.rig.wlan);
    g_hal.clear();
    s.on([&] {
      const WLANBAL_HalCbacks cb = {nullptr, hal_tap, nullptr, nullptr};
      WLANBAL_RegisterHalCbacks(&cb);
      EXPECT_EQ(WLANSCAN_RegisterEventHandler(s.scan, PNO_SCAN_REQUESTOR, on_event, 0xFF, this), 0u);
    });
  }
  static void on_event(tHalMacContext*, const ScanEventRecord* e, void* arg) {
    auto* r = static_cast<PnoRig*>(arg);
    r->events.push_back({*e, g_chip->clock().now() / scan_test::kTicksPerMs});
    if (r->hook) r->hook(*e);
  }
  void send(const Msg& m) { s.rig.send(m); }
  // What the host received since the last read.
  std::vector<Msg> host() {
    std::vector<Msg> out = s.rig.apps.read_packets(s.rig.wlan);
    s.chip.run_until_idle();
    return out;
  }
  std::vector<uint16_t> host_types() {
    std::vector<uint16_t> t;
    for (const Msg& m : host()) t.push_back(type_of(m));
    return t;
  }
  // The single status response of `type` the host received.
  uint32_t status_of(uint16_t type) {
    const std::vector<Msg> got = host();
    EXPECT_EQ(got.size(), 1u);
    if (got.size() != 1 || type_of(got[0]) != type || got[0].size() != 12) return 0xDEAD;
    EXPECT_EQ(get32(got[0], 4), 12u);
    return get32(got[0], 8);
  }
  std::vector<uint32_t> kinds() const {
    std::vector<uint32_t> k;
    for (const Observed& o : events) k.push_back(o.rec.event);
    return k;
  }
  std::vector<uint64_t> start_times() const {
    std::vector<uint64_t> t;
    for (const Observed& o : events)
      if (o.rec.event == WMI_SCAN_EVENT_STARTED) t.push_back(o.ms);
    return t;
  }
  uint32_t inject(const Msg& f, uint8_t rssi_byte) {
    sim::RxFields fields;
    fields.rssi = rssi_byte;
    return rx.inject(RXMGMT_SCAN_RESULT_WQ, f, fields);
  }
  // The host's allowed channels.
  void allow(const std::vector<uint8_t>& channels = {6}) {
    send(update_req(channels));
    EXPECT_EQ(status_of(PNO_MSG_UPDATE_SCAN_PARAM_RSP), PNO_UPDATE_RSP_FLAG);
  }
  // Channel 6 allowed and an enable for "abc" on it.
  void enable_abc(uint32_t mode = 0) {
    allow();
    send(pref_req(1, mode, {{"abc", {6}}}));
  }
  // No scan of PNO's starts for `ms`.
  void expect_no_scans(uint64_t ms) {
    const size_t n = events.size();
    s.run_ms(ms);
    EXPECT_EQ(events.size(), n);
  }
  scan_test::Rig s;
  sim::RxInjector rx;
  std::vector<Observed> events;
  std::function<void(const ScanEventRecord&)> hook;
};

FW_TEST(SrmPno, UpdateScanParamsAnswersBySize) {
  PnoRig r(chip);
  Msg update = update_req({6}, PNO_UPDATE_REQ_LEN, {21, 41, 61, 0x111});
  update[8] = 0x5a;  // the two flag bytes are kept as they came
  update[9] = 0xa5;
  r.send(update);
  EXPECT_EQ(r.status_of(PNO_MSG_UPDATE_SCAN_PARAM_RSP), 0x8000u);
  EXPECT_EQ(std::vector<uint8_t>(gPnoCtx.updateFlags, gPnoCtx.updateFlags + 2), (std::vector<uint8_t>{0x5a, 0xa5}));
  EXPECT_EQ(gPnoCtx.allowedCount, 1);
  EXPECT_EQ(gPnoCtx.params.min_active_dwell, 21);
  EXPECT_EQ(gPnoCtx.params.max_passive_dwell, 0x111);
  for (uint32_t len : {82u, 84u, 12u}) {
    r.send(update_req({1}, len));
    EXPECT_EQ(r.status_of(PNO_MSG_UPDATE_SCAN_PARAM_RSP), 0x8004u) << len;
  }
  // 61 channels do not fit the allowed list.
  r.send(update_req(std::vector<uint8_t>(61, 1)));
  EXPECT_EQ(r.status_of(PNO_MSG_UPDATE_SCAN_PARAM_RSP), 0x8004u);
  EXPECT_EQ(gPnoCtx.allowedCount, 1);
  EXPECT_TRUE(g_hal.empty()) << "PNO's requests never reach the HAL";
  EXPECT_TRUE(wlan_test::pools_full());
}

FW_TEST(SrmPno, ThePreparedRequestBeforeAnyUpdate) {
  PnoRig r(chip);
  const ScanRequestParams& p = gPnoCtx.params;
  r.s.on([] { WLANSRM_PNO_PrepareScanParams(&gPnoCtx); });
  EXPECT_EQ(p.vdev_id, 0xFACEu);
  EXPECT_EQ(p.bss_type, 3);
  EXPECT_EQ(p.self_sta_idx, 1);
  EXPECT_EQ(std::vector<uint16_t>({p.min_active_dwell, p.max_active_dwell, p.min_passive_dwell, p.max_passive_dwell}),
            (std::vector<uint16_t>{20, 40, 60, 110}));
  EXPECT_EQ(std::vector<uint16_t>({p.min_rest_time, p.max_rest_time, p.repeat_probe_time, p.idle_time,
                                   p.max_scan_time, p.probe_max_count}),
            (std::vector<uint16_t>{110, 220, 20, 200, 30000, 2}));
  EXPECT_EQ(p.flags, 0x2Eu);
  EXPECT_EQ(p.burst_duration, 240u);
  // The start-up found both timers, both handles and its registrations.
  for (const char* failure : {"PNO:apScanTmr alloc fail", "PNO:seRspTmr alloc fail", "PNO:NULL scanHandle",
                              "PNO:NULL frmHandle"})
    EXPECT_FALSE(wlan_test::logged(failure)) << failure;
  EXPECT_EQ(gPnoCtx.scanRegistered, 1u);
}

FW_TEST(SrmPno, ImmediateEnableScansChannel6AndAnswersAtTheFirstEvent) {
  PnoRig r(chip);
  r.allow();
  // The observer sees each event after PNO: the first one found the answer sent.
  uint8_t state_at_first_event = 0;
  r.hook = [&](const ScanEventRecord&) {
    if (r.events.size() == 1) state_at_first_event = gPnoCtx.state;
  };
  // Handed to the manager directly: until the first event the answer is not sent.
  r.s.on([&] {
    host_now(pref_req(1, 0, {{"abc", {6}}}));
    EXPECT_EQ(gPnoCtx.scanRunning, 1);
    if (r.events.empty()) {
      EXPECT_EQ(gPnoCtx.state, PNO_STATE_STARTING);
    }
  });
  chip.run_until_idle();
  EXPECT_EQ(state_at_first_event, PNO_STATE_ACTIVE);
  EXPECT_EQ(r.status_of(PNO_MSG_SET_PREF_NETWORK_RSP), PNO_STATUS_OK);
  ASSERT_FALSE(r.events.empty()) << scan_test::log_text();
  EXPECT_EQ(r.events[0].rec.event, WMI_SCAN_EVENT_STARTED);
  for (const Observed& o : r.events) {
    EXPECT_EQ(o.rec.sub_requestor, PNO_SUB_REQUESTOR);
    EXPECT_EQ(o.rec.scan_id & 0xFFFF, gPnoCtx.scanId);
  }
  bool foreign_2437 = false;
  for (const Observed& o : r.events) foreign_2437 |= o.rec.event == WMI_SCAN_EVENT_FOREIGN_CHANNEL && o.rec.channel == 2437;
  EXPECT_TRUE(foreign_2437);
  EXPECT_EQ(r.events.back().rec.event, WMI_SCAN_EVENT_COMPLETED);
  EXPECT_EQ(gPnoCtx.state, PNO_STATE_ACTIVE);
  EXPECT_EQ(gWlanSrmScanOffloadStatus & PNO_SO_STATUS_ACTIVE, PNO_SO_STATUS_ACTIVE);
  // Nothing heard: the schedule's default entry (5 s) brings the next scan.
  const uint64_t done = r.events.back().ms;
  r.s.run_ms(6000);
  const std::vector<uint64_t> starts = r.start_times();
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_GE(starts[1] - done, 5000u);
  EXPECT_LT(starts[1] - done, 5100u);
  // A second enable is refused; the disable with no scan running answers at once.
  r.send(pref_req(1, 0, {{"abc", {6}}}));
  EXPECT_EQ(r.status_of(PNO_MSG_SET_PREF_NETWORK_RSP), PNO_STATUS_FAIL);
  r.s.run_ms(1000);
  r.send(pref_req(0, 0, {}));
  EXPECT_EQ(r.status_of(PNO_MSG_SET_PREF_NETWORK_RSP), PNO_STATUS_OK);
  EXPECT_EQ(gPnoCtx.state, PNO_STATE_IDLE);
  EXPECT_EQ(gWlanSrmScanOffloadStatus & PNO_SO_STATUS_ACTIVE, 0u);
  EXPECT_TRUE(wlan_test::pools_full());
}

FW_TEST(SrmPno, ProximityModeIsNeverAnswered) {
  PnoRig r(chip);
  r.enable_abc(4);
  ASSERT_FALSE(r.events.empty());
  EXPECT_TRUE(r.host_types().empty());
  EXPECT_EQ(gPnoCtx.state, PNO_STATE_STARTING);
  // Mode 4 counts the schedule in half-seconds: the default 5 is 2.5 s.
  const uint64_t done = r.events.back().ms;
  r.s.run_ms(3000);
  const std::vector<uint64_t> starts = r.start_times();
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_GE(starts[1] - done, 2500u);
  EXPECT_LT(starts[1] - done, 2600u);
  EXPECT_TRUE(r.host_types().empty());
  r.s.on([] { EXPECT_EQ(WLANSRM_PNO_ScanEventHandler(0u), 1u); });
  // Modes 2 and 5 start nothing and get no answer either.
  r.send(pref_req(0, 0, {}));
  EXPECT_EQ(r.status_of(PNO_MSG_SET_PREF_NETWORK_RSP), PNO_STATUS_OK);
  r.s.on([] { EXPECT_EQ(WLANSRM_PNO_ScanEventHandler(0u), 0u); });
  for (uint32_t mode : {2u, 5u}) {
    const size_t before = r.events.size();
    r.send(pref_req(1, mode, {{"abc", {6}}}));
    r.s.run_ms(10000);
    EXPECT_EQ(r.events.size(), before) << mode;
    EXPECT_TRUE(r.host_types().empty()) << mode;
    r.send(pref_req(0, 0, {}));
    EXPECT_EQ(r.status_of(PNO_MSG_SET_PREF_NETWORK_RSP), PNO_STATUS_OK);
  }
}

FW_TEST(SrmPno, AListedBeaconDuringTheDwellIsReported) {
  PnoRig r(chip);
  const Msg abc = beacon("abc", 6);
  // Not reported, though heard stronger (-50 dBm): another SSID, a protected AP (WEP)
  // for an open network, and a beacon whose DS channel is not the one scanned.
  const Msg other = beacon("abd", 6), wep = beacon("abc", 6, 0x0011), elsewhere = beacon("abc", 7);
  r.hook = [&](const ScanEventRecord& e) {
    if (e.event != WMI_SCAN_EVENT_FOREIGN_CHANNEL) return;
    for (const Msg* f : {&other, &wep, &elsewhere}) ASSERT_NE(r.inject(*f, 50), 0u);
    ASSERT_NE(r.inject(abc, 40), 0u);  // -60 dBm
  };
  r.enable_abc();
  const std::vector<Msg> got = r.host();
  ASSERT_EQ(got.size(), 2u) << scan_test::log_text();
  EXPECT_EQ(type_of(got[0]), PNO_MSG_SET_PREF_NETWORK_RSP);
  const Msg& ind = got[1];
  ASSERT_EQ(type_of(ind), PNO_MSG_PREF_NETW_FOUND_IND);
  ASSERT_EQ(ind.size(), abc.size() + 44);
  EXPECT_EQ(get32(ind, 4), abc.size() + 44);
  EXPECT_EQ(ind[8], 3);
  EXPECT_EQ(std::string(ind.begin() + 9, ind.begin() + 12), "abc");
  EXPECT_EQ(std::vector<uint8_t>(ind.begin() + 12, ind.begin() + 41), std::vector<uint8_t>(29, 0));
  EXPECT_EQ(ind[41], 60);
  EXPECT_EQ(ind[42] | ind[43] << 8, static_cast<int>(abc.size()));
  EXPECT_EQ(Msg(ind.begin() + 44, ind.end()), abc);
  // The host's RSSI filter of 50 refuses a -60 dBm network.
  Msg filter = hal_msg(PNO_MSG_SET_RSSI_FILTER_REQ, PNO_RSSI_FILTER_REQ_LEN);
  filter[8] = 50;
  r.send(filter);
  EXPECT_EQ(r.status_of(PNO_MSG_SET_RSSI_FILTER_RSP), PNO_STATUS_OK);
  r.hook = [&](const ScanEventRecord& e) {
    if (e.event == WMI_SCAN_EVENT_FOREIGN_CHANNEL) r.inject(abc, 40);
  };
  r.s.run_ms(6000);
  EXPECT_TRUE(r.host_types().empty());
  r.send(hal_msg(PNO_MSG_SET_RSSI_FILTER_REQ, 10));
  EXPECT_EQ(r.status_of(PNO_MSG_SET_RSSI_FILTER_RSP), PNO_STATUS_FAIL);
  EXPECT_TRUE(wlan_test::pools_full());
}

FW_TEST(SrmPno, TimerTableScheduleThenForEver) {
  PnoRig r(chip);
  r.allow();
  const uint64_t t0 = r.s.now_ms();
  r.send(pref_req(1, 3, {{"abc", {6}}}, {{10, 3}, {60, 0}}));
  EXPECT_EQ(r.status_of(PNO_MSG_SET_PREF_NETWORK_RSP), PNO_STATUS_OK);
  EXPECT_TRUE(r.events.empty()) << "mode 3 waits for the timer";
  r.s.run_ms((10 + 10 + 10 + 60 + 60) * 1000 + 2000);
  const std::vector<uint64_t> s = r.start_times();
  ASSERT_EQ(s.size(), 5u) << scan_test::log_text();
  // Each interval starts when the previous scan completed (a few hundred ms at most).
  std::vector<uint64_t> gaps = {s[0] - t0};
  for (size_t i = 1; i < s.size(); ++i) gaps.push_back(s[i] - s[i - 1]);
  const uint64_t expected[5] = {10000, 10000, 10000, 60000, 60000};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_GE(gaps[i], expected[i]) << i;
    EXPECT_LT(gaps[i], expected[i] + 500) << i;
  }
}

FW_TEST(SrmPno, NetworkCountsAndChannelTableLimits) {
  PnoRig r(chip);
  const std::vector<uint8_t> chans = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 36, 40, 44, 48, 52, 56};
  r.allow(chans);
  // 20 networks, each on its own channel: 16 are taken.
  std::vector<Net> nets;
  for (size_t i = 0; i < 16; ++i) nets.push_back({"net" + std::to_string(i), {chans[i]}});
  r.send(pref_req(1, 3, nets, {}, false, 20));
  EXPECT_EQ(r.status_of(PNO_MSG_SET_PREF_NETWORK_RSP), PNO_STATUS_OK);
  EXPECT_EQ(gPnoCtx.numNetworks, 16u);
  EXPECT_EQ(gPnoCtx.channelCount, 16);
  r.send(pref_req(0, 0, {}));
  EXPECT_EQ(r.status_of(PNO_MSG_SET_PREF_NETWORK_RSP), PNO_STATUS_OK);
  // Sixteen networks on channel 6, the last listing it twice: its second entry is the
  // 17th on the channel and is refused. A channel the host did not allow is left out;
  // a network without channels goes to every allowed channel.
  nets.clear();
  for (size_t i = 0; i < 15; ++i) nets.push_back({"n" + std::to_string(i), {6, 100}});
  nets.push_back({"dup", {6, 6}});
  r.send(pref_req(1, 3, nets));
  EXPECT_EQ(r.status_of(PNO_MSG_SET_PREF_NETWORK_RSP), PNO_STATUS_OK);
  EXPECT_TRUE(wlan_test::logged("Unable to add new network to network list"));
  ASSERT_EQ(gPnoCtx.channelCount, 1);
  EXPECT_EQ(gPnoCtx.channelTable[0].channel, 6);
  EXPECT_EQ(gPnoCtx.channelTable[0].numNetworks, 16);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(gPnoCtx.channelTable[0].networks[15].ssid.ssid), 3), "dup");
  r.send(pref_req(0, 0, {}));
  EXPECT_EQ(r.status_of(PNO_MSG_SET_PREF_NETWORK_RSP), PNO_STATUS_OK);
  r.send(pref_req(1, 3, {{"any", {}}}));
  EXPECT_EQ(r.status_of(PNO_MSG_SET_PREF_NETWORK_RSP), PNO_STATUS_OK);
  EXPECT_EQ(gPnoCtx.channelCount, chans.size());
  // A shorter allowed list replaces the longer one: its channels alone are allowed.
  r.send(pref_req(0, 0, {}));
  EXPECT_EQ(r.status_of(PNO_MSG_SET_PREF_NETWORK_RSP), PNO_STATUS_OK);
  r.allow({1});
  r.send(pref_req(1, 3, {{"any", {}}, {"two", {2}}}));
  EXPECT_EQ(r.status_of(PNO_MSG_SET_PREF_NETWORK_RSP), PNO_STATUS_OK);
  ASSERT_EQ(gPnoCtx.channelCount, 1);
  EXPECT_EQ(gPnoCtx.channelTable[0].channel, 1);
  EXPECT_EQ(gPnoCtx.channelTable[0].numNetworks, 1);
}

FW_TEST(SrmPno, ValuesBeyondTheirTablesAreRefused) {
  PnoRig r(chip);
  r.allow();
  struct Case {
    const char* what;
    Msg m;
  };
  Msg ssid33 = pref_req(1, 0, {{"abc", {6}}});
  ssid33[20] = 33;
  Msg ch61 = pref_req(1, 0, {{"abc", {6}}});
  ch61[20 + 45] = 61;
  std::vector<Timer> eleven(10, {10, 1});
  Msg timers11 = pref_req(1, 3, {{"abc", {6}}}, eleven);
  timers11[1732] = 11;
  const Case cases[] = {{"SSID 33", ssid33},
                        {"61 channels", ch61},
                        {"11 timers", timers11},
                        {"short", hal_msg(PNO_MSG_SET_PREF_NETWORK_REQ, 2716)},
                        {"long", hal_msg(PNO_MSG_SET_PREF_NETWORK_REQ, 2718)}};
  for (const Case& c : cases) {
    r.send(c.m);
    EXPECT_EQ(r.status_of(PNO_MSG_SET_PREF_NETWORK_RSP), PNO_STATUS_FAIL) << c.what;
    EXPECT_EQ(gPnoCtx.enabled, 0) << c.what;
  }
  EXPECT_TRUE(r.events.empty());
  EXPECT_TRUE(wlan_test::pools_full());
  // Ten timer entries fill the table and are taken.
  r.send(pref_req(1, 3, {{"abc", {6}}}, std::vector<Timer>(10, {10, 1})));
  EXPECT_EQ(r.status_of(PNO_MSG_SET_PREF_NETWORK_RSP), PNO_STATUS_OK);
  EXPECT_EQ(gPnoCtx.timers.count, 10);
}

FW_TEST(SrmPno, TheOlderFormIsConverted) {
  const std::vector<Net> nets = {{"abc", {6, 11}, 5, 4, 0, 70}, {"hidden", {1}, 0x7FFFFFFF, 0, 0, 0}};
  static PnoPrefRequest cur, old;
  Msg m_cur = pref_req(1, 3, nets, {{10, 3}, {60, 0}});
  Msg m_old = pref_req(1, 3, nets, {{10, 3}, {60, 0}}, true);
  ASSERT_EQ(m_old.size(), 2653u);
  // A three-byte 2.4 GHz template: at 1813/1815 in the current form, 1749/1751 in the older.
  const uint8_t tmpl[3] = {0xdd, 1, 0x55};
  put16(m_cur, 1813, 3);
  std::memcpy(&m_cur[1815], tmpl, 3);
  put16(m_old, 1749, 3);
  std::memcpy(&m_old[1751], tmpl, 3);
  // A full 450-byte 5 GHz template: at 2265/2267, and 2201/2203 in the older form.
  std::vector<uint8_t> t5(450);
  for (size_t i = 0; i < t5.size(); ++i) t5[i] = static_cast<uint8_t>(i * 7 + 3);
  put16(m_cur, 2265, 450);
  std::memcpy(&m_cur[2267], t5.data(), t5.size());
  put16(m_old, 2201, 450);
  std::memcpy(&m_old[2203], t5.data(), t5.size());
  // A third timer entry past the table's count of 2 is not taken.
  put32(m_cur, 1732 + 1 + 16, 99);
  put32(m_old, 1668 + 1 + 16, 99);
  PnoRig r(chip);
  r.s.on([&] {
    EXPECT_EQ(WLANSRM_PNO_DecodePrefNetwork(m_cur.data(), static_cast<uint32_t>(m_cur.size()), &cur), 0u);
    EXPECT_EQ(WLANSRM_PNO_DecodePrefNetwork(m_old.data(), static_cast<uint32_t>(m_old.size()), &old), 0u);
  });
  EXPECT_EQ(std::memcmp(&cur, &old, sizeof cur), 0);
  EXPECT_EQ(old.numNetworks, 2u);
  EXPECT_EQ(old.networks[0].numChannels, 2);
  EXPECT_EQ(old.networks[0].channels[1], 11);
  EXPECT_EQ(old.networks[0].rssiThreshold, 70);
  EXPECT_EQ(old.networks[0].auth, 5u);
  EXPECT_EQ(old.timers.count, 2);
  EXPECT_EQ(old.timers.entries[1].interval, 60u);
  EXPECT_EQ(old.templates[0].length, 3u);
  EXPECT_EQ(std::vector<uint8_t>(old.templates[0].bytes, old.templates[0].bytes + 3), std::vector<uint8_t>(tmpl, tmpl + 3));
  EXPECT_EQ(old.templates[1].length, 450u);
  EXPECT_EQ(std::vector<uint8_t>(old.templates[1].bytes, old.templates[1].bytes + 450), t5);
  EXPECT_EQ(old.timers.entries[2].interval, 0u);
  EXPECT_TRUE(wlan_test::logged("Old type structure in WLANSRM_PNO_HostSetPrefNetwork must convert"));
}

FW_TEST(SrmPno, TheOlderFormEnablesThroughThePort) {
  PnoRig r(chip);
  r.allow();
  r.send(pref_req(1, 3, {{"abc", {6}}}, {}, true));
  EXPECT_EQ(r.status_of(PNO_MSG_SET_PREF_NETWORK_RSP), PNO_STATUS_OK);
  ASSERT_EQ(gPnoCtx.channelCount, 1);
  EXPECT_EQ(gPnoCtx.channelTable[0].numNetworks, 1);
  EXPECT_EQ(gPnoCtx.channelTable[0].networks[0].ssid.length, 3);
}

FW_TEST(SrmPno, SecurityMatchTable) {
  struct Case {
    uint32_t hostAuth, hostEnc, apAuth, apCipher, match;
  };
  const Case cases[] = {{1, 1, 1, 1, 1},          {5, 4, 5, 4, 1}, {5, 4, 5, 3, 0}, {3, 3, 5, 3, 0},
                        {0, 0, 9, 5, 1},          {0x7FFFFFFF, 4, 2, 4, 1}, {5, 0x7FFFFFFF, 5, 2, 1},
                        {0x7FFFFFFE, 1, 1, 1, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(WLANSRM_PNO_SecurityMatch(c.hostAuth, c.hostEnc, c.apAuth, c.apCipher), c.match)
        << c.hostAuth << "/" << c.hostEnc << " vs " << c.apAuth << "/" << c.apCipher;
}

FW_TEST(SrmPno, HiddenNetworksAreProbedByName) {
  PnoRig r(chip);
  r.allow();
  r.send(pref_req(1, 0, {{"open", {6}}, {"secret", {6}, 1, 1, 0x102}}));
  EXPECT_EQ(r.status_of(PNO_MSG_SET_PREF_NETWORK_RSP), PNO_STATUS_OK);
  // The probe requests the scan sent on channel 6 name the hidden network only.
  bool named = false;
  for (const auto& f : r.s.tx.frames()) {
    const std::vector<uint8_t>& b = f.frame;
    if (b.size() < 26 || b[0] != 0x40) continue;
    const std::string ssid(b.begin() + 26, b.begin() + 26 + std::min<size_t>(b[25], b.size() - 26));
    EXPECT_NE(ssid, "open");
    named |= ssid == "secret";
  }
  EXPECT_TRUE(named) << scan_test::log_text();
}

FW_TEST(SrmPno, JoinDuringAPnoScanWaitsForTheStop) {
  PnoRig r(chip);
  bool held = false;
  r.hook = [&](const ScanEventRecord& e) {
    if (e.event != WMI_SCAN_EVENT_FOREIGN_CHANNEL || held) return;
    held = true;
    host_now(hal_msg(PNO_MSG_JOIN_REQ, 40));
    EXPECT_TRUE(g_hal.empty());
  };
  r.enable_abc();
  ASSERT_TRUE(held) << scan_test::log_text();
  ASSERT_EQ(g_hal.size(), 1u) << scan_test::log_text();
  EXPECT_EQ(g_hal[0].type, PNO_MSG_JOIN_REQ);
  // The stop's confirmation came first.
  uint64_t end_ms = 0;
  for (const Observed& o : r.events)
    if (o.rec.event == WMI_SCAN_EVENT_COMPLETED || o.rec.event == WMI_SCAN_EVENT_DEQUEUED) end_ms = o.ms;
  ASSERT_NE(end_ms, 0u);
  EXPECT_GE(g_hal[0].ms, end_ms);
  EXPECT_EQ(gPnoCtx.state, PNO_STATE_IDLE);
  EXPECT_EQ(gPnoCtx.stopReasons, 0);
  // The host's 148 came at the first event; nothing was reported.
  EXPECT_EQ(r.host_types(), (std::vector<uint16_t>{PNO_MSG_SET_PREF_NETWORK_RSP}));
  EXPECT_FALSE(wlan_test::logged("PNO:multiple stop reasons")) << "the join alone stopped the scan";
}

FW_TEST(SrmPno, DisableDuringAScanAnswersAtItsCompletion) {
  PnoRig r(chip);
  bool sent = false;
  uint32_t answers_before_end = 0;
  r.hook = [&](const ScanEventRecord& e) {
    if (e.event == WMI_SCAN_EVENT_FOREIGN_CHANNEL && !sent) {
      sent = true;
      host_now(pref_req(0, 0, {}));
      EXPECT_EQ(gPnoCtx.state, PNO_STATE_STOPPING);
    }
    if (e.event == WMI_SCAN_EVENT_COMPLETED || e.event == WMI_SCAN_EVENT_DEQUEUED)
      answers_before_end = static_cast<uint32_t>(r.events.size());
  };
  r.enable_abc();
  ASSERT_TRUE(sent);
  const std::vector<Msg> got = r.host();
  ASSERT_EQ(got.size(), 2u) << scan_test::log_text();
  for (const Msg& m : got) {
    EXPECT_EQ(type_of(m), PNO_MSG_SET_PREF_NETWORK_RSP);
    EXPECT_EQ(get32(m, 8), PNO_STATUS_OK);
  }
  EXPECT_NE(answers_before_end, 0u);
  EXPECT_FALSE(wlan_test::logged("PNO:multiple stop reasons")) << "the disable alone stopped the scan";
  EXPECT_EQ(gPnoCtx.state, PNO_STATE_IDLE);
  EXPECT_EQ(gPnoCtx.enabled, 0);
  // Nothing scans any more.
  r.expect_no_scans(12000);
}

// A PNO request queued behind a long scan: after 10 s without an answer it is given up
// and the schedule goes on; the firmware keeps running.
FW_TEST(SrmPno, ARequestQueuedBehindALongScanIsGivenUp) {
  PnoRig r(chip);
  r.allow();
  ScanRequestParams p = scan_test::params({2412, 2417, 2422, 2427, 2432, 2442, 2447, 2452, 2457, 2462, 2467, 2472});
  p.min_active_dwell = p.max_active_dwell = 1500;
  ASSERT_NE(r.s.start(p), 0u);
  r.send(pref_req(1, 0, {{"abc", {6}}}));
  EXPECT_EQ(gPnoCtx.scanQueued, 1);
  r.s.run_ms(10100);
  EXPECT_TRUE(wlan_test::logged("scan engine response timeout"));
  EXPECT_EQ(gPnoCtx.scanQueued, 0);
  EXPECT_EQ(gPnoCtx.failedScans, 1u);
  // The next expiry of the schedule (5 s) starts PNO's scan after the long one ended.
  r.s.run_ms(15000);
  EXPECT_FALSE(r.start_times().empty()) << scan_test::log_text();
  EXPECT_EQ(gPnoCtx.state, PNO_STATE_ACTIVE);
  EXPECT_EQ(r.status_of(PNO_MSG_SET_PREF_NETWORK_RSP), PNO_STATUS_OK);
}

FW_TEST(SrmPno, SuspendAndResumeInMode1) {
  PnoRig r(chip);
  r.allow();
  // Host awake: the enable is answered and nothing scans.
  r.send(pref_req(1, 1, {{"abc", {6}}}));
  EXPECT_EQ(r.status_of(PNO_MSG_SET_PREF_NETWORK_RSP), PNO_STATUS_OK);
  EXPECT_TRUE(r.events.empty());
  // The suspend (word 12 = 0) passes on to the HAL and starts a scan.
  r.send(hal_msg(PNO_MSG_HOST_SUSPEND_IND, 16));
  ASSERT_EQ(g_hal.size(), 1u);
  EXPECT_EQ(g_hal[0].type, PNO_MSG_HOST_SUSPEND_IND);
  EXPECT_FALSE(r.start_times().empty());
  EXPECT_EQ(gPnoCtx.state, PNO_STATE_ACTIVE);
  // The resume stops the schedule and passes.
  r.send(hal_msg(PNO_MSG_HOST_RESUME_REQ, 12));
  ASSERT_EQ(g_hal.size(), 2u);
  EXPECT_EQ(g_hal[1].type, PNO_MSG_HOST_RESUME_REQ);
  EXPECT_EQ(gPnoCtx.state, PNO_STATE_IDLE);
  r.expect_no_scans(12000);
}

// Mode 1 scans at a suspend only when the u32 at offset 12 is 0: every byte of it
// counts.
FW_TEST(SrmPno, OnlyASuspendWithWordTwelveZeroScansInMode1) {
  PnoRig r(chip);
  r.allow();
  r.send(pref_req(1, 1, {{"abc", {6}}}));
  EXPECT_EQ(r.status_of(PNO_MSG_SET_PREF_NETWORK_RSP), PNO_STATUS_OK);
  for (uint32_t word : {1u, 0x100u, 0x10000u, 0x1000000u}) {
    Msg suspend = hal_msg(PNO_MSG_HOST_SUSPEND_IND, 20);
    put32(suspend, 12, word);
    r.send(suspend);
    EXPECT_TRUE(r.events.empty()) << std::hex << word;
    EXPECT_EQ(gPnoCtx.state, PNO_STATE_IDLE) << std::hex << word;
  }
  r.send(hal_msg(PNO_MSG_HOST_SUSPEND_IND, 20));
  EXPECT_FALSE(r.start_times().empty());
  EXPECT_EQ(gPnoCtx.state, PNO_STATE_ACTIVE);
}

// With stop-next-resume set and nothing to stop, PNO answers the resume itself and
// consumes it, once: the flag is cleared and the next resume reaches the HAL.
FW_TEST(SrmPno, StopNextResumeAnswersTheResumeOnce) {
  PnoRig r(chip);
  r.s.on([] { gPnoCtx.stopNextResume = 1; });
  r.send(hal_msg(PNO_MSG_HOST_RESUME_REQ, 12));
  EXPECT_EQ(r.status_of(PNO_MSG_HOST_RESUME_RSP), PNO_STATUS_OK);
  EXPECT_TRUE(g_hal.empty());
  EXPECT_EQ(gPnoCtx.stopNextResume, 0);
  r.send(hal_msg(PNO_MSG_HOST_RESUME_REQ, 12));
  EXPECT_TRUE(r.host_types().empty());
  ASSERT_EQ(g_hal.size(), 1u);
  EXPECT_EQ(g_hal[0].type, PNO_MSG_HOST_RESUME_REQ);
}

FW_TEST(SrmPno, ResumeInMode1WaitsForTheStoppedScan) {
  PnoRig r(chip);
  r.allow();
  Msg suspend = hal_msg(PNO_MSG_HOST_SUSPEND_IND, 16);
  put32(suspend, 12, 1);  // not a scanning suspend
  r.send(suspend);
  EXPECT_TRUE(r.events.empty());
  // Enabled while the host sleeps: the scan starts at once and is answered at its
  // first event; the resume during the dwell is held until the scan is stopped.
  bool resumed = false;
  r.hook = [&](const ScanEventRecord& e) {
    if (e.event != WMI_SCAN_EVENT_FOREIGN_CHANNEL || resumed) return;
    resumed = true;
    host_now(hal_msg(PNO_MSG_HOST_RESUME_REQ, 12));
    EXPECT_EQ(g_hal.size(), 1u);
    EXPECT_EQ(gPnoCtx.stopReasons, PNO_STOP_RESUME);
  };
  r.send(pref_req(1, 1, {{"abc", {6}}}));
  ASSERT_TRUE(resumed) << scan_test::log_text();
  EXPECT_EQ(r.status_of(PNO_MSG_SET_PREF_NETWORK_RSP), PNO_STATUS_OK);
  ASSERT_EQ(g_hal.size(), 2u);
  EXPECT_EQ(g_hal[0].type, PNO_MSG_HOST_SUSPEND_IND);
  EXPECT_EQ(g_hal[1].type, PNO_MSG_HOST_RESUME_REQ);
  EXPECT_GE(g_hal[1].ms, r.events.back().ms);
  EXPECT_EQ(gPnoCtx.state, PNO_STATE_IDLE);
  EXPECT_EQ(gWlanSrmRmCtx.heldCount, 0);
  EXPECT_FALSE(wlan_test::logged("PNO:multiple stop reasons")) << "the resume alone stopped the scan";
}

FW_TEST(SrmPno, AConnectionPausesASuspendedHostsPnoUntilTheDisconnect) {
  PnoRig r(chip);
  r.allow();
  Msg suspend = hal_msg(PNO_MSG_HOST_SUSPEND_IND, 16);
  put32(suspend, 12, 1);
  r.send(suspend);
  r.send(pref_req(1, 0, {{"abc", {6}}}));
  EXPECT_EQ(r.status_of(PNO_MSG_SET_PREF_NETWORK_RSP), PNO_STATUS_OK);
  ASSERT_EQ(gPnoCtx.state, PNO_STATE_ACTIVE);
  // Between scans: the join stops the schedule and passes at once.
  r.send(hal_msg(PNO_MSG_JOIN_REQ, 40));
  ASSERT_EQ(g_hal.size(), 2u);
  EXPECT_EQ(g_hal[1].type, PNO_MSG_JOIN_REQ);
  EXPECT_EQ(gPnoCtx.state, PNO_STATE_PAUSED);
  r.expect_no_scans(12000);
  const size_t n = r.events.size();
  // The BSS's deletion brings the schedule back; its scan runs once the HAL's answer
  // ends the manager's suspension of the scheduler.
  r.send(hal_msg(PNO_MSG_DELETE_BSS_REQ, 12));
  EXPECT_EQ(gPnoCtx.state, PNO_STATE_ACTIVE);
  r.s.on([] {
    Msg rsp = hal_msg(19, 12);
    void* buf = nullptr;
    WCONN_Util_CommandBufferMalloc(12, &buf);
    std::memcpy(buf, rsp.data(), 12);
    WLANBAL_SendMsg(WLANBAL_DIR_HAL2HOST, buf, 12);
  });
  r.s.run_ms(6000);
  EXPECT_GT(r.events.size(), n);
}

FW_TEST(SrmPno, SpoofedPrefixSourcesTheScansProbes) {
  PnoRig r(chip);
  r.allow();
  Msg spoof = hal_msg(PNO_MSG_MAC_SPOOFED_SCAN_REQ, PNO_SPOOF_REQ_LEN);
  const uint8_t mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  std::memcpy(&spoof[8], mac, 6);
  r.send(hal_msg(PNO_MSG_MAC_SPOOFED_SCAN_REQ, 21));
  EXPECT_TRUE(wlan_test::logged("Invalid size of struct in WLANSRM_PNO_MacSpoofedScanReq"));
  r.send(spoof);
  EXPECT_EQ(std::vector<uint8_t>(gPnoCtx.spoofPrefix, gPnoCtx.spoofPrefix + 3), std::vector<uint8_t>(mac, mac + 3));
  uint8_t programmed_during_scan = 0;
  r.hook = [&](const ScanEventRecord& e) {
    if (e.event == WMI_SCAN_EVENT_FOREIGN_CHANNEL) programmed_during_scan = gPnoCtx.spoofProgrammed;
  };
  r.send(pref_req(1, 0, {{"abc", {6}}}));
  EXPECT_EQ(r.status_of(PNO_MSG_SET_PREF_NETWORK_RSP), PNO_STATUS_OK);
  EXPECT_EQ(programmed_during_scan, 1);
  EXPECT_EQ(gPnoCtx.spoofProgrammed, 0);
  size_t probes = 0;
  for (const auto& f : r.s.tx.frames()) {
    if (f.frame.size() < 16 || f.frame[0] != 0x40) continue;
    ++probes;
    EXPECT_EQ(std::vector<uint8_t>(f.frame.begin() + 10, f.frame.begin() + 13), std::vector<uint8_t>(mac, mac + 3));
    EXPECT_EQ(std::vector<uint8_t>(f.frame.begin() + 10, f.frame.begin() + 16),
              std::vector<uint8_t>(gPnoCtx.spoofMac, gPnoCtx.spoofMac + 6));
  }
  EXPECT_GT(probes, 0u);
  // A zero prefix ends the spoofing.
  std::memset(&spoof[8], 0, 6);
  r.send(spoof);
  EXPECT_EQ(gPnoCtx.spoofPrefix[0] | gPnoCtx.spoofPrefix[1] | gPnoCtx.spoofPrefix[2], 0);
  // A prefix of 00:00:01 is one: the next scan programs it.
  r.send(pref_req(0, 0, {}));
  EXPECT_EQ(r.status_of(PNO_MSG_SET_PREF_NETWORK_RSP), PNO_STATUS_OK);
  spoof[10] = 1;
  r.send(spoof);
  programmed_during_scan = 0;
  r.send(pref_req(1, 0, {{"abc", {6}}}));
  EXPECT_EQ(r.status_of(PNO_MSG_SET_PREF_NETWORK_RSP), PNO_STATUS_OK);
  EXPECT_EQ(programmed_during_scan, 1);
}

// Two listed networks heard on the scanned channel: the indication carries the
// strongest (the smaller magnitude), whichever was heard first. The disable between
// the rounds clears the network table.
FW_TEST(SrmPno, TheStrongestFoundNetworkIsReported) {
  struct Case {
    int abc_dbm, xyz_dbm;
    const char* best;
    uint8_t magnitude;
  };
  const Case cases[] = {{-70, -55, "xyz", 55}, {-52, -81, "abc", 52}};
  PnoRig r(chip);
  r.allow();
  const Msg abc = beacon("abc", 6), xyz = beacon("xyz", 6);
  const Case* now = nullptr;
  r.hook = [&](const ScanEventRecord& e) {
    if (e.event != WMI_SCAN_EVENT_FOREIGN_CHANNEL || !now) return;
    ASSERT_NE(r.inject(abc, static_cast<uint8_t>(100 + now->abc_dbm)), 0u);
    ASSERT_NE(r.inject(xyz, static_cast<uint8_t>(100 + now->xyz_dbm)), 0u);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.best);
    now = &c;
    r.send(pref_req(1, 0, {{"abc", {6}}, {"xyz", {6}}}));
    const std::vector<Msg> got = r.host();
    ASSERT_EQ(got.size(), 2u) << scan_test::log_text();
    const Msg& ind = got[1];
    ASSERT_EQ(type_of(ind), PNO_MSG_PREF_NETW_FOUND_IND);
    EXPECT_EQ(std::string(ind.begin() + 9, ind.begin() + 12), c.best);
    EXPECT_EQ(ind[41], c.magnitude);
    now = nullptr;
    r.send(pref_req(0, 0, {}));
    EXPECT_EQ(r.status_of(PNO_MSG_SET_PREF_NETWORK_RSP), PNO_STATUS_OK);
    EXPECT_EQ(gPnoCtx.numNetworks, 0u);
    for (const PnoNetworkEntry& n : gPnoCtx.networks) EXPECT_EQ(n.ssid.length, 0);
  }
}

// "abc" heard at every scan: the scan numbers (1 = the first) among the first
// `scans` whose cycle ended with a found-network indication.
std::vector<size_t> reported_scans(PnoRig& r, uint32_t mode, size_t scans) {
  r.allow();
  const Msg abc = beacon("abc", 6);
  r.hook = [&](const ScanEventRecord& e) {
    if (e.event == WMI_SCAN_EVENT_FOREIGN_CHANNEL) {
      ASSERT_NE(r.inject(abc, 40), 0u);
    }
  };
  r.send(pref_req(1, mode, {{"abc", {6}}}));
  std::vector<size_t> reported;
  for (int guard = 0; guard < 100000 && r.start_times().size() <= scans; ++guard) {
    for (const Msg& m : r.host())
      if (type_of(m) == PNO_MSG_PREF_NETW_FOUND_IND) reported.push_back(r.start_times().size());
    r.s.run_ms(100);
  }
  r.hook = nullptr;
  EXPECT_GT(r.start_times().size(), scans);
  while (!reported.empty() && reported.back() > scans) reported.pop_back();
  return reported;
}

// Outside mode 4 there is no age rule: a network heard in every cycle is reported in
// every cycle.
FW_TEST(SrmPno, AMode0NetworkIsReportedEveryCycle) {
  PnoRig r(chip);
  EXPECT_EQ(reported_scans(r, 0, 4), (std::vector<size_t>{1, 2, 3, 4})) << scan_test::log_text();
}

// Mode 4 reports only while the age count is above 20: at the first cycle (the enable
// sets it to 20 and the cycle counts one), then 21 cycles after each report reset it.
FW_TEST(SrmPno, ProximityReportsWaitForTheAgeCount) {
  PnoRig r(chip);
  EXPECT_EQ(reported_scans(r, 4, 44), (std::vector<size_t>{1, 22, 43})) << scan_test::log_text();
}

// The history ring: the index moves on before each write and after 255 comes 0.
FW_TEST(SrmPno, HistoryRingWrapsAfter255) {
  PnoRig r(chip);
  r.s.on([] {
    gPnoHistoryIndex = 254;
    for (uint32_t k = 1; k <= 3; ++k) WLANSRM_PNO_History(k, 10 + k, 20 + k);
  });
  EXPECT_EQ(gPnoHistoryIndex, 1u);
  EXPECT_EQ(gPnoHistory[255].reqEnable, 1u);
  EXPECT_EQ(gPnoHistory[0].reqEnable, 2u);
  EXPECT_EQ(gPnoHistory[0].reqNetworks, 12u);
  EXPECT_EQ(gPnoHistory[0].reqMode, 22u);
  EXPECT_EQ(gPnoHistory[1].reqEnable, 3u);
}

// The scan id is a u16 that skips 0.
FW_TEST(SrmPno, TheScanIdSkipsZero) {
  PnoRig r(chip);
  r.allow();
  r.s.on([] { gPnoCtx.scanId = 0xFFFF; });
  r.send(pref_req(1, 0, {{"abc", {6}}}));
  EXPECT_EQ(r.status_of(PNO_MSG_SET_PREF_NETWORK_RSP), PNO_STATUS_OK);
  EXPECT_EQ(gPnoCtx.scanId, 1);
  ASSERT_FALSE(r.events.empty()) << scan_test::log_text();
  for (const Observed& o : r.events) EXPECT_EQ(o.rec.scan_id & 0xFFFF, 1u);
}

// The shutdown during an enabled schedule leaves a zeroed context and the offload
// status word without PNO's bit; no scan starts after it.
FW_TEST(SrmPno, ShutdownZeroesTheContext) {
  PnoRig r(chip);
  r.allow();
  r.send(pref_req(1, 3, {{"abc", {6}}}));
  EXPECT_EQ(r.status_of(PNO_MSG_SET_PREF_NETWORK_RSP), PNO_STATUS_OK);
  ASSERT_EQ(gWlanSrmScanOffloadStatus & PNO_SO_STATUS_ACTIVE, PNO_SO_STATUS_ACTIVE);
  r.s.on([&] { WLANSRM_PnoScan_Stop(r.s.pMac); });
  EXPECT_FALSE(wlan_test::logged("PNO:apScanTmr free fail"));
  EXPECT_FALSE(wlan_test::logged("PNO:seRspTmr free fail"));
  const auto* bytes = reinterpret_cast<const uint8_t*>(&gPnoCtx);
  EXPECT_EQ(std::count(bytes, bytes + sizeof gPnoCtx, 0), static_cast<long>(sizeof gPnoCtx));
  EXPECT_EQ(gWlanSrmScanOffloadStatus & PNO_SO_STATUS_ACTIVE, 0u);
  r.expect_no_scans(12000);
}

// Each channel's request names the hidden networks of that channel only: a second
// channel with fewer networks does not inherit the first one's hidden network.
FW_TEST(SrmPno, EachChannelProbesOnlyItsOwnHiddenNetworks) {
  PnoRig r(chip);
  r.allow({1, 6});
  scan_tap::Tap tap;
  r.s.on([&] { tap.attach(r.s.scan, PNO_SCAN_REQUESTOR); });
  r.send(pref_req(1, 0, {{"open1", {1}}, {"secret", {1}, 1, 1, 0x102}, {"open6", {6}}}));
  EXPECT_EQ(r.status_of(PNO_MSG_SET_PREF_NETWORK_RSP), PNO_STATUS_OK);
  ASSERT_GE(tap.started.size(), 2u) << scan_test::log_text();
  const auto names = [](const ScanRequestParams& p) {
    std::vector<std::string> n;
    for (uint32_t i = 0; i < p.num_ssids; ++i)
      if (p.ssid_list[i].length) n.emplace_back(reinterpret_cast<const char*>(p.ssid_list[i].ssid), p.ssid_list[i].length);
    return n;
  };
  EXPECT_EQ(tap.started[0].params.chan_list[0], 2412u);
  EXPECT_EQ(names(tap.started[0].params), std::vector<std::string>{"secret"});
  EXPECT_EQ(tap.started[1].params.chan_list[0], 2437u);
  EXPECT_TRUE(names(tap.started[1].params).empty());
}

// The request's words are whole little-endian u32s: values with four different bytes
// come back as they were written, in both forms.
FW_TEST(SrmPno, DecodedWordsAreWholeLittleEndianValues) {
  const std::vector<Net> nets = {{"abc", {6}, 0x01020304, 0x0A0B0C0D, 0x11223344, 70}};
  static PnoPrefRequest out;
  PnoRig r(chip);
  for (bool old_form : {false, true}) {
    SCOPED_TRACE(old_form);
    Msg m = pref_req(0x01000001, 0x03020104, nets, {{0x00030201, 0x04030201}}, old_form);
    r.s.on([&] {
      EXPECT_EQ(WLANSRM_PNO_DecodePrefNetwork(m.data(), static_cast<uint32_t>(m.size()), &out), 0u);
    });
    EXPECT_EQ(out.enable, 0x01000001u);
    EXPECT_EQ(out.mode, 0x03020104u);
    ASSERT_EQ(out.numNetworks, 1u);
    EXPECT_EQ(out.networks[0].auth, 0x01020304u);
    EXPECT_EQ(out.networks[0].enc, 0x0A0B0C0Du);
    EXPECT_EQ(out.networks[0].extra, old_form ? 0u : 0x11223344u);  // the older form has no such word
    ASSERT_EQ(out.timers.count, 1);
    EXPECT_EQ(out.timers.entries[0].interval, 0x00030201u);
    EXPECT_EQ(out.timers.entries[0].repeat, 0x04030201u);
  }
}

}  // namespace
