// Test support of the WMI host-scan and network-list offload tests (test builds only):
// the image started and the WMI handshake done through "WLAN_CTRL", a STA vdev 0
// created, the scan events the host reads (32-byte WMI_SCAN_EVENTID messages), the
// HTT messages of host queue 4, the frames of host queue 24 and the HAL requests the
// WMI layer and the off-channel arbiter hand over (the tap). The scan engine's timers
// repeat, so the chip runs for set times.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "slm_scan_answers.h"
#include "chip.h"
#include "chip_wlan_air.h"
#include "hal_context.h"
#include "peer_wmi.h"
#include "wlan_scan.h"
#include "wlan_test_support.h"
#include "wlan_wca.h"
#include "wmi_msg.h"
#include "wmi_vdev.h"

namespace wmi_scan_test {

using sim::wmi::Bytes;
using sim::wmi::get32;
using sim::wmi::put32;
using sim::wmi::tlv;
constexpr uint64_t kTicksPerMs = 19200;
constexpr uint8_t kStaMac[6] = {0x02, 0, 0, 0, 0, 0x20};

inline Bytes words(uint32_t tag, std::initializer_list<uint32_t> w, uint32_t len) {
  Bytes b = tlv(tag, len);
  size_t at = 4;
  for (uint32_t x : w) put32(b, (at += 4) - 4, x);
  b.resize(4 + len);
  return b;
}
inline uint32_t lo(const uint8_t* m) {
  return static_cast<uint32_t>(m[0] | m[1] << 8 | m[2] << 16) | static_cast<uint32_t>(m[3]) << 24;
}
inline uint32_t hi(const uint8_t* m) { return static_cast<uint32_t>(m[4] | m[5] << 8); }

// One channel record of WMI_SCAN_CHAN_LIST_CMDID.
struct Chan {
  uint32_t mhz, flags = 0, reg1 = 0;
};
inline Bytes chan_list(const std::vector<Chan>& chans, uint32_t count = 0xffffffff) {
  Bytes arr = tlv(18, static_cast<uint32_t>(28 * chans.size()));
  for (size_t i = 0; i < chans.size(); ++i) {
    const size_t at = 4 + 28 * i;
    put32(arr, at, 24u | 81u << 16);
    put32(arr, at + 4, chans[i].mhz);
    put32(arr, at + 8, chans[i].mhz);
    put32(arr, at + 16, chans[i].flags);
    put32(arr, at + 20, chans[i].reg1);
  }
  return sim::wmi::command(0x3003, {words(79, {count == 0xffffffff ? static_cast<uint32_t>(chans.size()) : count}, 8),
                                    arr});
}

// WMI_START_SCAN_CMDID.
struct Start {
  uint32_t scan_id = 0, req_id = 5, vdev = 0, priority = 0, active = 40, passive = 110;
  std::vector<uint32_t> chans = {2412, 2437};
  std::vector<std::string> ssids = {"abc"};
  uint32_t num_chan = 0xffffffff, num_ssids = 0xffffffff;  // the counts claimed (default: the lists')
  uint32_t flags = 0;
  Bytes ies;
  uint32_t ie_len = 0xffffffff;
  std::vector<Bytes> bssids;  // 6 bytes each
  uint32_t num_bssid = 0xffffffff;
};
inline Bytes start_scan(const Start& s) {
  Bytes f = tlv(77, 84);
  put32(f, 4, s.scan_id);
  put32(f, 8, s.req_id);
  put32(f, 12, s.vdev);
  put32(f, 16, s.priority);
  put32(f, 24, s.active);
  put32(f, 28, s.passive);
  put32(f, 32, 10);  // rest times
  put32(f, 36, 20);
  put32(f, 48, 200);
  put32(f, 52, 30000);
  put32(f, 60, s.flags);
  put32(f, 68, s.num_chan == 0xffffffff ? static_cast<uint32_t>(s.chans.size()) : s.num_chan);
  put32(f, 72, s.num_bssid == 0xffffffff ? static_cast<uint32_t>(s.bssids.size()) : s.num_bssid);
  put32(f, 76, s.num_ssids == 0xffffffff ? static_cast<uint32_t>(s.ssids.size()) : s.num_ssids);
  put32(f, 80, s.ie_len == 0xffffffff ? static_cast<uint32_t>(s.ies.size()) : s.ie_len);
  Bytes ch = tlv(16, static_cast<uint32_t>(4 * s.chans.size()));
  for (size_t i = 0; i < s.chans.size(); ++i) put32(ch, 4 + 4 * i, s.chans[i]);
  Bytes ss = tlv(19, static_cast<uint32_t>(36 * s.ssids.size()));
  for (size_t i = 0; i < s.ssids.size(); ++i) {
    put32(ss, 4 + 36 * i, static_cast<uint32_t>(s.ssids[i].size()));
    std::memcpy(ss.data() + 8 + 36 * i, s.ssids[i].data(), std::min<size_t>(s.ssids[i].size(), 32));
  }
  Bytes ie = tlv(17, static_cast<uint32_t>((s.ies.size() + 3) & ~size_t{3}));
  if (!s.ies.empty()) std::memcpy(ie.data() + 4, s.ies.data(), s.ies.size());
  Bytes bs = tlv(19, static_cast<uint32_t>(8 * s.bssids.size()));
  for (size_t i = 0; i < s.bssids.size(); ++i) std::memcpy(bs.data() + 4 + 8 * i, s.bssids[i].data(), 6);
  return sim::wmi::command(0x3001, {f, ch, ss, bs, ie});
}
inline Bytes stop_scan(uint32_t scan_id, uint32_t req_type, uint32_t vdev = 0) {
  return sim::wmi::command(0x3002, {words(78, {0, scan_id, req_type, vdev}, 16)});
}

// A scan event the host read: {event, reason, channel, sub-requestor, scan ID, vdev}.
struct HostEvent {
  uint32_t event, reason, channel, sub, scan_id, vdev;
};

// A frame of a host queue back in air order (the BD holds it word-wise big-endian).
inline Bytes air(const sim::WlanHostFrame& h, size_t n) {
  Bytes out(n, 0);
  for (size_t i = 0; i < n && ((i & ~size_t{3}) + 3 - (i & 3)) < h.frame.size(); ++i)
    out[i] = h.frame[(i & ~size_t{3}) + 3 - (i & 3)];
  return out;
}

// Runs `f` inside the delivery of the scan event that makes a host scan's `n`th (on a
// firmware task, while the scan is where that event says).
struct AtEvent {
  uint32_t seen = 0, n = 0;
  std::function<void()> f;
  static void on_event(tHalMacContext*, const ScanEventRecord*, void* arg) {
    auto* a = static_cast<AtEvent*>(arg);
    if (++a->seen == a->n && a->f) a->f();
  }
};

struct HalReq {
  std::string handler;
  Bytes bytes;
};
inline std::vector<HalReq>& hal_reqs() {
  static std::vector<HalReq> r;
  return r;
}
inline void tap(const char* handler, const void* msg, uint32_t len) {
  const auto* b = static_cast<const uint8_t*>(msg);
  hal_reqs().push_back({handler, Bytes(b, b + len)});
}

struct Rig {
  sim::Chip& chip;
  wlan_test::Rig rig;
  sim::RxInjector rx;
  std::vector<Bytes> others;      // messages of the host port that are not scan events
  std::vector<HostEvent> events;  // scan events, in order
  std::vector<Bytes> htt;         // host queue 4
  std::vector<sim::WlanHostFrame> frames;  // host queue 24
  // `test_answers`: the link manager's scan messages 0x104/0x105 are answered by the
  // test (slm_scan_answers.h) instead of the link manager's own handlers.
  explicit Rig(sim::Chip& c, bool sta = true, bool test_answers = true) : chip(c), rig(c), rx(c) {
    rig.open_ports();
    rig.send(sim::wmi::init_request(WMI_FW_CFG_DOWNLOAD_REQ, Bytes(8, 0)));
    rig.apps.read_packets(rig.wlan);
    rig.send(sim::wmi::wmi_init(1, 0, 64));
    rig.apps.read_packets(rig.wlan);
    rig.apps.read_wlan_dma();
    if (sta) send(sim::wmi::command(0x5001, {words(86, {0, 2, 0, lo(kStaMac), hi(kStaMac)}, 20)}));
    clear();
    hal_reqs().clear();
    WLANWMI_HalRequestTap = tap;
    if (test_answers) on([] { slmScanAnswersInstall(); });
  }
  ~Rig() { WLANWMI_HalRequestTap = nullptr; }
  template <typename F>
  void on(F f) {
    rig.host.component(f);
  }
  void clear() {
    collect();
    others.clear();
    events.clear();
    htt.clear();
    frames.clear();
  }
  // Takes what the host has read since the last call.
  void collect() {
    for (Bytes& m : rig.apps.read_packets(rig.wlan)) {
      if (m.size() == 32 && get32(m, 0) == 0x80003001u && get32(m, 4) == SCAN_EVENT_TLV_HEADER)
        events.push_back({get32(m, 8), get32(m, 12), get32(m, 16), get32(m, 20), get32(m, 24), get32(m, 28)});
      else
        others.push_back(std::move(m));
    }
    for (auto& f : rig.apps.read_wlan_dma()) {
      if (f.queue == 24) frames.push_back(f);
      else htt.push_back(f.frame);
    }
    for (auto& f : chip.wlan().bmu().take_host_frames())
      if (f.queue == 24) frames.push_back(std::move(f));
  }
  void run_ms(uint64_t ms) {
    for (uint64_t t = 0; t < ms; t += 10) {
      chip.run_for(10 * kTicksPerMs);
      collect();
    }
  }
  // Sends a command and runs 10 ms.
  void send(const Bytes& m) {
    rig.apps.write_packet(rig.wlan, m.data(), static_cast<uint32_t>(m.size()));
    run_ms(10);
  }
  // Runs until the host has `n` scan events (at most `max_ms`).
  void run_events(size_t n, uint64_t max_ms = 5000) {
    for (uint64_t t = 0; t < max_ms && events.size() < n; t += 1) {
      chip.run_for(kTicksPerMs);
      collect();
    }
  }
  size_t count(const char* handler) const {
    size_t n = 0;
    for (const HalReq& r : hal_reqs()) n += r.handler == handler;
    return n;
  }
  const HalReq* req(const char* handler) const {
    for (const HalReq& r : hal_reqs())
      if (r.handler == handler) return &r;
    return nullptr;
  }
  static tWcaCtx* wca() { return static_cast<tWcaCtx*>(WCA_GetCtx(halGetMacContext())); }
  static ScanModule* scan() { return WLANSCAN_GetScanHandle(halGetMacContext()); }
  std::vector<uint32_t> kinds() const {
    std::vector<uint32_t> k;
    for (const HostEvent& e : events) k.push_back(e.event);
    return k;
  }
};

}  // namespace wmi_scan_test
