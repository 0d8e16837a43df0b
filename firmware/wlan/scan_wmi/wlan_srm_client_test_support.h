// Test support of the scan and roam manager's scan-client tests (test builds only):
// a started image whose host messages go through "WLAN_CTRL" and are read by the
// host, the client's scans seen as the scan module's channel visits (by the router
// byte in their sub-requestor), and beacons injected on the scan-result queue (18)
// while one of its scans visits a channel, as a script gives them. The clients'
// timers repeat, so the chip runs for set times only.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "chip.h"
#include "chip_wlan_air.h"
#include "rf_channel.h"
#include "wlan_scan_test_support.h"
#include "wlan_srm_router.h"

namespace client_test {

using Msg = std::vector<uint8_t>;
inline void put16(Msg& m, size_t o, uint32_t v) {
  m[o] = static_cast<uint8_t>(v);
  m[o + 1] = static_cast<uint8_t>(v >> 8);
}
inline void put32(Msg& m, size_t o, uint32_t v) {
  for (int i = 0; i < 4; ++i) m[o + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint32_t get32(const Msg& m, size_t o) {
  return m[o] | m[o + 1] << 8 | m[o + 2] << 16 | static_cast<uint32_t>(m[o + 3]) << 24;
}
inline uint16_t type_of(const Msg& m) { return static_cast<uint16_t>(m[0] | m[1] << 8); }
using Frame = std::vector<uint8_t>;
// A beacon of `bssid` with SSID `ssid`, rates and the DS parameter set of `channel`.
inline Frame beacon(const uint8_t* bssid, const std::string& ssid, uint8_t channel) {
  Frame f(24 + 12, 0);
  f[0] = 8 << 4;
  std::memset(f.data() + 4, 0xff, 6);
  std::memcpy(f.data() + 10, bssid, 6);
  std::memcpy(f.data() + 16, bssid, 6);
  f.push_back(0);
  f.push_back(static_cast<uint8_t>(ssid.size()));
  f.insert(f.end(), ssid.begin(), ssid.end());
  for (uint8_t b : {1, 1, 0x82, 3, 1}) f.push_back(b);
  f.push_back(channel);
  return f;
}
inline void bssid_of(uint32_t n, uint8_t* out) {
  const uint8_t b[6] = {0x02, 0x11, 0x22, static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8),
                        static_cast<uint8_t>(n)};
  std::memcpy(out, b, 6);
}

// One heard access point: its beacon and RSSI in dBm.
struct Heard {
  uint32_t n;
  int32_t rssi;
  std::string ssid;
  Frame raw = {};  // when given, injected in place of the beacon
  bool chain = false;  // the bytes past the BD's 52 continue in PDUs (else they are left out)
};

// Records the engine's scans (their channel visits) and injects, at each visit, the
// beacons the test's script gives for (scan number, channel number).
struct Spy {
  uint8_t byte = 0;  // the client's router byte
  std::vector<std::vector<uint32_t>> scans;  // channel numbers visited, one list per scan
  uint32_t last_id = 0xFFFFFFFF;
  std::function<std::vector<Heard>(size_t scan, uint32_t channel)> script;
  sim::RxInjector* rx = nullptr;
  static void on_event(tHalMacContext*, const ScanEventRecord* e, void* arg) {
    auto* s = static_cast<Spy*>(arg);
    if (e->sub_requestor >> 24 != s->byte) return;
    if (e->event == WMI_SCAN_EVENT_STARTED && e->scan_id != s->last_id) {
      s->last_id = e->scan_id;
      s->scans.emplace_back();
    }
    if (e->event != WMI_SCAN_EVENT_FOREIGN_CHANNEL || s->scans.empty()) return;
    const uint32_t ch = rfGetChannelNumberByFreq(e->channel);
    s->scans.back().push_back(ch);
    if (!s->script) return;
    for (const Heard& h : s->script(s->scans.size() - 1, ch)) {
      uint8_t b[6];
      bssid_of(h.n, b);
      sim::RxFields fields;
      fields.rssi = static_cast<uint8_t>(h.rssi + 100);
      fields.word0_bits = ch << 13;
      fields.chain = h.chain;
      const Frame f = h.raw.empty() ? beacon(b, h.ssid, static_cast<uint8_t>(ch)) : h.raw;
      EXPECT_NE(s->rx->inject(RXMGMT_SCAN_RESULT_WQ, f, fields), 0u);
    }
  }
};

// The host adds its self station before it asks for scans, as a host does: the
// clients' probes carry that station's address.
constexpr uint8_t kClientSelf[6] = {0x02, 0x00, 0x00, 0x00, 0x50, 0x01};

struct ClientRig {
  ClientRig(sim::Chip& c, uint8_t byte) : s(c), rx(c) {
    spy.rx = &rx;
    spy.byte = byte;
    Msg self = wlan_test::hal_msg(125, 22);
    std::memcpy(self.data() + 8, kClientSelf, 6);
    s.rig.apps.write_packet(s.rig.wlan, self.data(), static_cast<uint32_t>(self.size()));
    s.run_ms(20);
    read();
    s.on([&] { WLANSCAN_RegisterEventHandler(s.scan, 41, Spy::on_event, 0x8000FFFFu, &spy); });
  }
  // A request from the host; every message the host read in the 20 ms after it. The
  // engine's timers repeat, so the chip runs for set times only (and the tests read
  // the firmware's state between runs).
  std::vector<Msg> request(const Msg& m) {
    s.rig.apps.write_packet(s.rig.wlan, m.data(), static_cast<uint32_t>(m.size()));
    s.run_ms(20);
    return read();
  }
  std::vector<Msg> read() { return s.rig.apps.read_packets(s.rig.wlan); }
  // Runs `ms` of virtual time; what the host read meanwhile.
  std::vector<Msg> run(uint64_t ms) {
    std::vector<Msg> out;
    for (uint64_t t = 0; t < ms; t += 100) {
      s.run_ms(100);
      for (Msg& m : read()) out.push_back(std::move(m));
    }
    return out;
  }
  uint32_t status_of(const Msg& m) const { return get32(m, 12); }
  scan_test::Rig s;
  sim::RxInjector rx;
  Spy spy;
};

inline std::vector<Msg> of_type(const std::vector<Msg>& all, uint16_t type) {
  std::vector<Msg> out;
  for (const Msg& m : all)
    if (type_of(m) == type) out.push_back(m);
  return out;
}


}  // namespace client_test
