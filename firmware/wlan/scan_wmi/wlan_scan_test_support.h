// Test support of the scan engine's tests (test builds only): a started HAL with
// the link manager's scan answers on, the transmit reader on the chip, and the test
// scan client, an unused requestor number with BSS type 3, which starts, stops and
// updates requests and records every scan event it receives.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "chip.h"
#include "chip_wlan_air.h"
#include "hal_context.h"
#include "hal_internal.h"
#include "hal_scan_msgs.h"
#include "hal_slm_if.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "hal_callees.h"
#include "scan_wmi_callees.h"
#include "slm_scan_answers.h"
#include "wlan_log.h"
#include "wlan_scan.h"
#include "wlan_srm_batchscan.h"
#include "wlan_srm_extscan.h"
#include "wlan_srm_obss_scan.h"
#include "wlan_srm_roamscan.h"
#include "wlan_srm_so.h"
#include "wlan_test_support.h"

namespace scan_test {

constexpr uint32_t kClient = 40;  // a requestor number no client uses
constexpr uint32_t kStarted = WMI_SCAN_EVENT_STARTED, kCompleted = WMI_SCAN_EVENT_COMPLETED,
                   kBss = WMI_SCAN_EVENT_BSS_CHANNEL, kForeign = WMI_SCAN_EVENT_FOREIGN_CHANNEL,
                   kDequeued = WMI_SCAN_EVENT_DEQUEUED, kPreempted = WMI_SCAN_EVENT_PREEMPTED,
                   kStartFailed = WMI_SCAN_EVENT_START_FAILED, kRestarted = WMI_SCAN_EVENT_RESTARTED,
                   kDisabled = WMI_SCAN_EVENT_SCHEDULER_DISABLED, kEnabled = WMI_SCAN_EVENT_SCHEDULER_ENABLED;
constexpr uint8_t kSelfMac[6] = {0x02, 0x00, 0x00, 0x00, 0x5c, 0x01};
constexpr uint64_t kTicksPerMs = 19200;

struct Event {
  ScanEventRecord rec;
  uint64_t ms;  // virtual time of delivery
};

struct Client {
  std::vector<Event> events;
  uint32_t requestor = kClient;
  // Runs inside the delivery of the event that makes the count `hook_at`, and the
  // hooks by count.
  size_t hook_at = 0;
  std::function<void()> hook;
  std::map<size_t, std::function<void()>> hooks;
  static void on_event(tHalMacContext*, const ScanEventRecord* e, void* arg);
};

inline sim::Chip*& current_chip() {
  static sim::Chip* c = nullptr;
  return c;
}

inline void Client::on_event(tHalMacContext*, const ScanEventRecord* e, void* arg) {
  auto* c = static_cast<Client*>(arg);
  c->events.push_back({*e, current_chip()->clock().now() / kTicksPerMs});
  if (c->hook && c->events.size() == c->hook_at) c->hook();
  auto h = c->hooks.find(c->events.size());
  if (h != c->hooks.end()) h->second();
}

// An active scan request of the client: BSS type 3, the given frequencies, dwell
// 20/40 ms, the SSIDs listed.
inline ScanRequestParams params(std::vector<uint32_t> mhz, std::vector<std::string> ssids = {}) {
  ScanRequestParams p{};
  p.vdev_id = 0;
  p.bss_type = 3;
  p.self_sta_idx = 0;
  std::memcpy(p.self_mac, kSelfMac, 6);
  p.min_active_dwell = 20;
  p.max_active_dwell = 40;
  p.min_passive_dwell = 60;
  p.max_passive_dwell = 60;
  p.probe_max_count = 2;
  p.num_chan = static_cast<uint16_t>(mhz.size());
  for (size_t i = 0; i < mhz.size(); ++i) p.chan_list[i] = mhz[i];
  p.num_ssids = static_cast<uint8_t>(ssids.size());
  for (size_t i = 0; i < ssids.size(); ++i) {
    p.ssid_list[i].length = static_cast<uint8_t>(ssids[i].size());
    std::memcpy(p.ssid_list[i].ssid, ssids[i].data(), ssids[i].size());
  }
  p.flags = SCAN_FLAG_ADD_BCAST_PROBE | SCAN_FLAG_ADD_11B_RATES | SCAN_FLAG_ADD_OFDM_RATES;
  return p;
}

struct Rig {
  sim::Chip& chip;
  wlan_test::Rig rig;
  sim::TxReader tx;
  tHalMacContext* pMac = nullptr;
  ScanModule* scan = nullptr;
  Client client;
  explicit Rig(sim::Chip& c) : chip(c), rig(c), tx(c) {
    current_chip() = &c;
    EXPECT_EQ(rig.open_and_start().size(), 1u);
    WLAN_LogSetMask(WLAN_MODULE_SRM, 6, 1);
    slmScanAnswers.answer = 1;
    on([] { slmScanAnswersInstall(); });
    on([&] {
      pMac = halGetMacContext();
      scan = WLANSCAN_GetScanHandle(pMac);
    });
    EXPECT_NE(scan, nullptr);
    on([&] { EXPECT_EQ(WLANSCAN_RegisterEventHandler(scan, kClient, Client::on_event, 0xFFFF, &client), 0u); });
  }
  template <typename F>
  void on(F f) {
    rig.host.component(f);
  }
  uint64_t now_ms() const { return chip.clock().now() / kTicksPerMs; }
  // Starts a request of the client; its scan ID (0 when refused).
  uint32_t start(const ScanRequestParams& p, uint8_t priority = 0, uint32_t sub = 1, uint32_t requestor = kClient) {
    uint32_t id = 0, r = 1;
    on([&] { r = WLANSCAN_Start(scan, &p, 0, requestor, sub, priority, &id); });
    return r == 0 ? id : 0;
  }
  void stop(uint32_t id, uint32_t requestor = kClient) {
    on([&] { WLANSCAN_Stop(scan, requestor, id, 0, 0); });
  }
  // Runs in steps of 1 ms until the client has `n` events or `max_ms` of virtual
  // time passed.
  void run_events(size_t n, uint64_t max_ms = 5000) {
    for (uint64_t t = 0; t < max_ms && client.events.size() < n; ++t) chip.run_for(kTicksPerMs);
  }
  void run_ms(uint64_t ms) { chip.run_for(ms * kTicksPerMs); }
  std::vector<uint32_t> kinds() const {
    std::vector<uint32_t> k;
    for (const Event& e : client.events) k.push_back(e.rec.event);
    return k;
  }
  // A valid connected station BSS in the HAL's table (index 0, on channel 6).
  void connect_bss() {
    on([&] {
      tHalBssEntry& b = hal_table::g_bss[0];
      b.flags |= 1;
      b.systemRole = 2;
      b.halBssPersona = 0;
      b.channel = 6;
    });
  }
};

}  // namespace scan_test

namespace scan_test {
// Takes the scan and roam manager's scan clients out (their shutdown removes their
// scan-event, frame-router and manager registrations), for tests that count or
// replace registrations.
inline void without_scan_clients(Rig& r) {
  r.on([] {
    WLANSRM_BatchScan_Deinit();
    WLANSRM_ExtScan_Deinit();
    WLANSRM_OBSS_SCAN_Deinit();
    WLANSRM_ROAM_DeInit(halGetMacContext());
    WLANSRM_SO_DeInit(halGetMacContext());
  });
}

// The task log ring's text (for a failing test's message).
inline std::string log_text() {
  const WLAN_LogRing& r = gWlanLogRings[WLAN_LOG_RING_TASK];
  if (!r.bytes) return {};
  std::string all(reinterpret_cast<const char*>(r.bytes), r.size);
  if (r.written > r.size) {  // oldest byte first once the ring has wrapped
    const size_t at = r.written & (r.size - 1);
    all = all.substr(at) + all.substr(0, at);
  }
  for (char& c : all)
    if (c == 0) c = '\n';
  return all;
}
}  // namespace scan_test
