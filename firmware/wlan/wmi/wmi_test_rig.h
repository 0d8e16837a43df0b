// The WMI tests' rig: a booted image after the start-up handshake on "WLAN_CTRL",
// the HAL requests the WMI layer builds (its tap), the events the host reads and the
// HTT messages in its DMA, commands encoded from their layouts, and the vdev and peer
// fixtures (an AP vdev started, a STA vdev started with its AP peer).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "firmware_test.h"
#include "hal_context.h"
#include "peer_wmi.h"
#include "wconn_util.h"
#include "wlan_test_support.h"
#include "wlan_wca.h"
#include "wmi_msg.h"
#include "wmi_vdev.h"

namespace {

using sim::wmi::Bytes;
using sim::wmi::get32;
using sim::wmi::put32;
using sim::wmi::tlv;
using wlan_test::Rig;

struct HalReq {
  std::string handler;
  Bytes bytes;
};
std::vector<HalReq> g_reqs;
inline void tap(const char* handler, const void* msg, uint32_t len) {
  const auto* b = static_cast<const uint8_t*>(msg);
  g_reqs.push_back({handler, Bytes(b, b + len)});
}

const uint8_t kApMac[6] = {0x02, 0, 0, 0, 0, 0x10};
const uint8_t kStaMac[6] = {0x02, 0, 0, 0, 0, 0x20};
const uint8_t kBssid[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
const uint8_t kClient[6] = {0x02, 0x66, 0x77, 0x88, 0x99, 0xaa};

inline uint32_t lo(const uint8_t* m) { return static_cast<uint32_t>(m[0] | m[1] << 8 | m[2] << 16) | static_cast<uint32_t>(m[3]) << 24; }
inline uint32_t hi(const uint8_t* m) { return static_cast<uint32_t>(m[4] | m[5] << 8); }

inline Bytes words(uint32_t tag, std::initializer_list<uint32_t> w, uint32_t len) {
  Bytes b = tlv(tag, len);
  size_t at = 4;
  for (uint32_t x : w) put32(b, (at += 4) - 4, x);
  b.resize(4 + len);
  return b;
}
inline Bytes bytes_tlv(const Bytes& v) {
  Bytes b = tlv(17, static_cast<uint32_t>(v.size()));
  if (!v.empty()) std::memcpy(b.data() + 4, v.data(), v.size());
  return b;
}

inline Bytes create(uint32_t id, uint32_t type, const uint8_t* mac, uint32_t subtype = 0) {
  return sim::wmi::command(0x5001, {words(86, {id, type, subtype, lo(mac), hi(mac)}, 20)});
}
inline Bytes one_word(uint32_t cmd, uint32_t tag, uint32_t id, uint32_t len = 4) {
  return sim::wmi::command(cmd, {words(tag, {id}, len)});
}
// Start on `freq` (PHY mode `mode`), beacon interval 100, DTIM 1, SSID "ap".
inline Bytes start(uint32_t id, uint32_t freq = 2437, uint32_t mode = 1, uint32_t flags = 0, uint32_t cmd = 0x5003) {
  Bytes f = words(88, {id, 0, 100, 1, flags, 2}, 72);
  f[28] = 'a';
  f[29] = 'p';
  return sim::wmi::command(cmd, {f, words(80, {freq, freq, 0, mode}, 24), tlv(18, 0)});
}
inline Bytes peer_create(uint32_t id, const uint8_t* mac) {
  return sim::wmi::command(0x6001, {words(97, {id, lo(mac), hi(mac), 0}, 16)});
}
inline Bytes peer_delete(uint32_t id, const uint8_t* mac) {
  return sim::wmi::command(0x6002, {words(98, {id, lo(mac), hi(mac)}, 12)});
}
inline Bytes set_param(uint32_t id, uint32_t param, uint32_t value) {
  return sim::wmi::command(0x5008, {words(95, {id, param, value}, 12)});
}
inline Bytes install_key(uint32_t id, const uint8_t* mac, uint32_t ix, uint32_t flags, uint32_t cipher, const Bytes& key,
                  uint32_t claimed = 0) {
  Bytes f = words(96, {id, lo(mac), hi(mac), ix, flags, cipher}, 92);
  put32(f, 84, claimed ? claimed : static_cast<uint32_t>(key.size()));
  return sim::wmi::command(0x5009, {f, bytes_tlv(key)});
}
inline Bytes peer_assoc(uint32_t id, const uint8_t* mac, uint32_t flags, uint32_t maxMpdu, const Bytes& legacy,
                 const Bytes& ht) {
  Bytes f = words(101, {lo(mac), hi(mac), id, 1, 1, flags, 0, 10, 0, maxMpdu}, 76);
  put32(f, 60, 2);
  put32(f, 72, static_cast<uint32_t>(legacy.size()));
  put32(f, 76, static_cast<uint32_t>(ht.size()));
  return sim::wmi::command(0x6005, {f, bytes_tlv(legacy), bytes_tlv(ht), words(102, {0, 0, 0, 0}, 16)});
}

struct VdevRig {
  sim::Chip& chip;
  Rig rig;
  // `host_build`: the build number of the host's version 1.0 in its WMI init.
  explicit VdevRig(sim::Chip& c, uint32_t host_build = 64) : chip(c), rig(c) {
    rig.open_ports();
    rig.send(sim::wmi::init_request(WMI_FW_CFG_DOWNLOAD_REQ, Bytes(8, 0)));
    rig.apps.read_packets(rig.wlan);
    rig.send(sim::wmi::wmi_init(1, 0, host_build));
    rig.apps.read_packets(rig.wlan);
    rig.apps.read_wlan_dma();
    g_reqs.clear();
    WLANWMI_HalRequestTap = tap;
  }
  ~VdevRig() { WLANWMI_HalRequestTap = nullptr; }
  // Sends a command; the events the host reads and the HTT messages in its DMA.
  std::vector<Bytes> events;
  std::vector<Bytes> htt;
  void send(const Bytes& m) {
    rig.send(m);
    collect();
  }
  // The events and HTT messages of what the firmware did since the last look.
  void collect() {
    chip.run_until_idle();
    events = rig.apps.read_packets(rig.wlan);
    htt.clear();
    for (auto& f : rig.apps.read_wlan_dma()) htt.push_back(f.frame);
  }
  // A reservation of the test's with the best priority and no channel request keeps
  // the arbiter waiting in its channel change: starts and peer creates queue behind it.
  uint8_t holdId = WCA_INVALID_ID;
  static void no_cb(uint8_t, uint32_t, void*, uint32_t) {}
  static tWcaCtx* wca() { return static_cast<tWcaCtx*>(WCA_GetCtx(halGetMacContext())); }
  void hold() {
    rig.host.component([this] {
      tWcaReqDesc d{};
      d.type = 1;
      d.startCb = no_cb;
      d.finishCb = no_cb;
      d.channel = 1;
      WCA_BeginOffchannel(wca(), WCA_MODE_SCAN, &d, &holdId, 0);
    });
    chip.run_until_idle();
  }
  // The slot of the newest filter reservation and its queued channel request.
  const tWcaSlot* filter_slot() const {
    const tWcaCtx* c = wca();
    for (int i = WCA_MAX_REQUESTS - 1; i >= 0; --i)
      if (c->slots[i].inUse && c->slots[i].mode == WCA_MODE_WMI_FILTER) return &c->slots[i];
    return nullptr;
  }
  const tWcaRequest* queued() const {
    const tWcaSlot* s = filter_slot();
    for (CorexListNode* n = wca()->wcaPendingReqList.first; n != nullptr; n = n->next)
      if (reinterpret_cast<const tWcaRequest*>(n)->slot == s) return reinterpret_cast<const tWcaRequest*>(n);
    return nullptr;
  }
  // Channel requests of the filter's still waiting for the arbiter.
  static uint32_t waiting() {
    const tWcaCtx* c = wca();
    if (c == nullptr) return 0;
    uint32_t n = 0;
    for (CorexListNode* q = c->wcaPendingReqList.first; q != nullptr; q = q->next)
      n += reinterpret_cast<const tWcaRequest*>(q)->slot->mode == WCA_MODE_WMI_FILTER;
    return n + (c->pWcaProcessReq != nullptr);
  }
  // Ends the hold (if any) and lets the arbiter grant what waits (a reservation still
  // dwelling ends with its dwell, at most 5 s on): the events and HTT messages that
  // follow are added to those of the last command.
  void grant_last() {
    if (holdId != WCA_INVALID_ID) {
      const uint8_t id = holdId;
      holdId = WCA_INVALID_ID;
      rig.host.component([id] { WCA_EndOffchannel(wca(), id, 0); });
    }
    chip.run_until([] { return waiting() == 0; }, 20ull * 19200000);
    chip.run_until_idle();
    for (auto& e : rig.apps.read_packets(rig.wlan)) events.push_back(e);
    for (auto& f : rig.apps.read_wlan_dma()) htt.push_back(f.frame);
  }
  const HalReq* req(const char* handler, size_t nth = 0) const {
    for (const HalReq& r : g_reqs)
      if (r.handler == handler && nth-- == 0) return &r;
    return nullptr;
  }
  size_t count(const char* handler) const {
    size_t n = 0;
    for (const HalReq& r : g_reqs) n += r.handler == handler;
    return n;
  }
  // An AP vdev 0 created, started and granted.
  void ap_started(uint32_t id = 0, const uint8_t* mac = kApMac) {
    send(create(id, 1, mac));
    send(start(id));
    grant_last();
  }
  // A STA vdev 1 whose AP peer is created and whose start was granted.
  void sta_started() {
    send(create(1, 2, kStaMac));
    send(peer_create(1, kBssid));
    send(start(1));
    grant_last();
  }
};
inline uint32_t event_word(const Bytes& e, uint32_t i) { return get32(e, 4 + 4 * i); }
// The WLAN logger's task-ring lines written since the mark was made: how often `text`
// stands in one whose prefix names the level `level` ("E " errors, level 2; "I "
// traces, level 4; "IL" level 5). A line is the 18-character time stamp, "[" level ":"
// module ":" number "] ", the text.
struct LogMark {
  uint32_t at = gWlanLogRings[WLAN_LOG_RING_TASK].written;
  std::string since() const {
    const WLAN_LogRing& r = gWlanLogRings[WLAN_LOG_RING_TASK];
    std::string out;
    if (r.bytes == nullptr) return out;
    EXPECT_LE(r.written - at, r.size) << "the log ring wrapped past the mark";
    for (uint32_t i = at; i != r.written; ++i) out.push_back(static_cast<char>(r.bytes[i & (r.size - 1)]));
    return out;
  }
  uint32_t count(const char* level, const char* text) const {
    const std::string all = since();
    const std::string prefix = std::string("[") + level + ":";
    uint32_t n = 0;
    for (size_t found = all.find(text); found != std::string::npos; found = all.find(text, found + 1)) {
      const size_t nl = all.rfind('\n', found);
      const size_t line = nl == std::string::npos ? 0 : nl + 1;
      if (all.compare(line + 18, prefix.size(), prefix) == 0) ++n;
    }
    return n;
  }
};
// Lets the HAL module's traces (level 4) into the log while the object lives.
struct HalTraces {
  HalTraces() { WLAN_LogSetMask(WLAN_MODULE_HAL, 4, 1); }
  ~HalTraces() { WLAN_LogSetMask(WLAN_MODULE_HAL, 4, 0); }
};

// The free slots of the command-buffer pools: a command whose work is done and whose
// events the host has read leaves them as they were.
inline std::vector<uint32_t> free_command_buffers() {
  std::vector<uint32_t> v;
  for (int p = 0; p < 5; ++p) v.push_back(WCONN_Util_PoolFreeCount(p));
  return v;
}

}  // namespace
