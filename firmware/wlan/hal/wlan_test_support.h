// Test support for the WLAN transport: boots the whole image (the "tmc" task
// starts WLAN), opens the host's ends of "WLAN_CTRL" and "SELVARN_CTRL" through
// the application processor's peer, and builds host and HAL-to-host messages.
// Included by tests only; each FW_TEST runs in its own process.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "diag_test_support.h"
#include "hal_msg.h"
#include "hal_table.h"
#include "hal_slm_record_test_support.h"
#include "hal_callees.h"
#include "slm_common.h"
#include "slm_ibss.h"
#include "wconn_util.h"
#include "wlan_bal.h"
#include "wlan_log.h"
#include "wlan_mtp.h"

namespace wlan_test {

constexpr uint32_t kEdge = 6;
constexpr uint32_t kFifo = 8192;

// A message of `length` bytes: u16 type, u16 version 0, u32 length, then `fill`.
inline std::vector<uint8_t> hal_msg(uint16_t type, uint32_t length, uint8_t fill = 0) {
  std::vector<uint8_t> m(length < 8 ? 8 : length, fill);
  m.resize(length);
  uint8_t hdr[8] = {static_cast<uint8_t>(type), static_cast<uint8_t>(type >> 8), 0, 0,
                    static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                    static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24)};
  std::memcpy(m.data(), hdr, length < 8 ? length : 8);
  return m;
}

// One configuration update record: u16 id, u16 cfgLen, u16 padBytes, u16 0, the
// value, the padding.
inline std::vector<uint8_t> cfg_rec(uint16_t id, const std::vector<uint8_t>& value, uint16_t pad = 0) {
  std::vector<uint8_t> r(8 + value.size() + pad, 0);
  r[0] = static_cast<uint8_t>(id);
  r[1] = static_cast<uint8_t>(id >> 8);
  r[2] = static_cast<uint8_t>(value.size());
  r[4] = static_cast<uint8_t>(pad);
  for (size_t i = 0; i < value.size(); ++i) r[8 + i] = value[i];
  return r;
}
inline std::vector<uint8_t> u32v(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

// START_REQ (type 0) for a driver type with a configuration list.
inline std::vector<uint8_t> start_req(uint32_t driver = 0, const std::vector<uint8_t>& list = {}) {
  std::vector<uint8_t> m = hal_msg(0, static_cast<uint32_t>(16 + list.size()));
  m[8] = static_cast<uint8_t>(driver);
  m[12] = static_cast<uint8_t>(list.size());
  m[13] = static_cast<uint8_t>(list.size() >> 8);
  std::copy(list.begin(), list.end(), m.begin() + 16);
  return m;
}

// The chip version in the WLAN core's register and the one the PHY reads.
inline void set_chip_version(sim::Chip& c, uint32_t version) {
  c.wlan().set_chip_version(version);
}

// The firmware's side, booted, with the host's end of both ports open.
struct Rig {
  // The calibration run's own start and stop reach the HAL during the boot;
  // they are kept apart so that tests count the host's messages.
  // The WLAN chip version is a listed one unless a test names another.
  static constexpr uint32_t kChipVersion = 0x20010000;
  static sim::Chip& with_version(sim::Chip& c, uint32_t version) {
    set_chip_version(c, version);
    return c;
  }
  // load_base: where the image is loaded (a relocated image runs with a bus offset).
  explicit Rig(sim::Chip& c, uint32_t chip_version = kChipVersion, uint32_t load_base = BOOT_LINK_BASE)
      : chip(with_version(c, chip_version)), apps(diag_test::boot(c, 50, load_base)), host(c) {
    for (uint32_t id : history_ids(0)) boot_request_types.push_back(static_cast<uint16_t>(id));
    mark = halMsgHistory.index;
  }
  // Ids of the host messages the HAL accepted since the boot (its history ring).
  std::vector<uint32_t> host_ids() const { return history_ids(mark); }
  static std::vector<uint32_t> history_ids(uint32_t from) {
    std::vector<uint32_t> ids;
    if (!halMsgHistory.entries) return ids;
    for (uint32_t i = from; i != halMsgHistory.index;) {
      i = (i + 1) % HAL_MSG_HISTORY_ENTRIES;
      if (halMsgHistory.entries[i].kind == HAL_MSG_HISTORY_HOST) ids.push_back(halMsgHistory.entries[i].id);
    }
    return ids;
  }
  void open_ports() {
    wlan = apps.open_port("WLAN_CTRL", kEdge, kFifo);
    ctrl = apps.open_port("SELVARN_CTRL", kEdge, kFifo);
    chip.run_until_idle();
    // The calibration run's stop ends with its completion indication.
    boot_ctrl_packets = apps.read_packets(ctrl);
    chip.run_until_idle();
  }
  // Opens both ports and starts the HAL; the host's start responses.
  std::vector<std::vector<uint8_t>> open_and_start() {
    open_ports();
    send(hal_msg(0, 16));
    auto rsp = apps.read_packets(wlan);
    chip.run_until_idle();
    return rsp;
  }
  void send(const std::vector<uint8_t>& m) {
    apps.write_packet(wlan, m.data(), static_cast<uint32_t>(m.size()));
    chip.run_until_idle();
  }
  // A HAL-to-host message made in a command buffer and handed to the writer by
  // the component task; the writer's result.
  int write_to_host(uint16_t type, uint32_t length) {
    int result = -1;
    host.component([&] {
      void* buf = nullptr;
      WCONN_Util_CommandBufferMalloc(length, &buf);
      std::vector<uint8_t> m = hal_msg(type, length);
      std::memcpy(buf, m.data(), length);
      result = WLANBAL_WriteHal2HostMsg(buf, length);
      if (result == WLANBAL_NOT_DELIVERED) WCONN_Util_CommandBufferFree(buf);
    });
    return result;
  }
  std::vector<uint16_t> host_reads_types() {
    std::vector<uint16_t> types;
    for (const auto& p : apps.read_packets(wlan)) types.push_back(static_cast<uint16_t>(p[0] | p[1] << 8));
    chip.run_until_idle();
    return types;
  }
  uint8_t state() const { return gWlanMtpChannel.smdChannelState; }

  sim::Chip& chip;
  sim::SmemPeer& apps;
  diag_test::Host host;
  int wlan = -1;
  int ctrl = -1;
  uint32_t mark = 0;
  std::vector<uint16_t> boot_request_types;
  std::vector<std::vector<uint8_t>> boot_ctrl_packets;
};

// The WLAN logger's ring as text, oldest byte first once the ring has wrapped, so
// that a line across the wrap point is found whole.
inline std::string log_ring_text(uint32_t ring = WLAN_LOG_RING_TASK) {
  const WLAN_LogRing& r = gWlanLogRings[ring];
  if (!r.bytes) return {};
  std::string all(reinterpret_cast<const char*>(r.bytes), r.size);
  if (r.written > r.size) {
    const size_t at = r.written & (r.size - 1);
    all = all.substr(at) + all.substr(0, at);
  }
  return all;
}

// True when the WLAN logger's task ring holds a line containing `text`.
inline bool logged(const char* text, uint32_t ring = WLAN_LOG_RING_TASK) {
  return log_ring_text(ring).find(text) != std::string::npos;
}

// How often `text` stands in the WLAN logger's task ring.
inline uint32_t logged_count(const char* text, uint32_t ring = WLAN_LOG_RING_TASK) {
  const std::string all = log_ring_text(ring);
  uint32_t n = 0;
  for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
  return n;
}

// Leaves the stations `wanted` (1..11; 16 and up with virtual-station support) valid
// in the station table: peers of one BSS are allocated in the allocator's order up to
// the highest of them, and the others cleared again. False when the table refuses.
inline bool valid_stations(tHalMacContext* pMac, std::initializer_list<uint8_t> wanted) {
  const uint8_t bssid[6] = {0x02, 0, 0, 0, 0xbb, 0};
  uint8_t bss = 0, top = 0, sta = 0;
  if (halTable_GetBssIndex(pMac, bssid, &bss) != 0) return false;
  for (uint8_t w : wanted) top = std::max(top, w);
  for (uint8_t i = 0; sta < top; ++i) {
    const uint8_t mac[6] = {0x02, 0, 0, 0, 0x5b, i};
    if (halTable_GetStaId(pMac, 1, bssid, mac, &sta, 0) != 0) return false;
  }
  for (uint8_t s = 1; s < top; ++s)
    if (halTable_IsStaValid(pMac, s) == 0 && std::find(wanted.begin(), wanted.end(), s) == wanted.end())
      halTable_ClearSta(pMac, s);
  return true;
}

inline bool pools_full() {
  for (int p = 0; p < WCONN_UTIL_NUM_POOLS; ++p)
    if (WCONN_Util_PoolFreeCount(p) != WCONN_Util_PoolSlots(p)) return false;
  return true;
}

// The host's end of "WLAN_CTRL" for benchmarks on a fresh chip: booted, both ports open,
// the HAL started; a round trip writes a message, runs the chip and reads the last packet.
struct BenchPort {
  sim::SmemPeer* apps = nullptr;
  int wlan = -1;
  std::vector<uint8_t> round_trip(sim::Chip& chip, const std::vector<uint8_t>& m) {
    apps->write_packet(wlan, m.data(), static_cast<uint32_t>(m.size()));
    chip.run_until_idle();
    auto p = apps->read_packets(wlan);
    chip.run_until_idle();
    return p.empty() ? std::vector<uint8_t>() : p.back();
  }
  bool boot_and_start(sim::Chip& chip) {
    set_chip_version(chip, Rig::kChipVersion);
    apps = &diag_test::boot(chip);
    wlan = apps->open_port("WLAN_CTRL", 6, 8192);
    const int ctrl = apps->open_port("SELVARN_CTRL", 6, 8192);
    chip.run_until_idle();
    apps->read_packets(ctrl);
    chip.run_until_idle();
    if (!apps->port_open(wlan)) return false;
    round_trip(chip, hal_msg(0, 16));
    return true;
  }
};

// The link manager's RSSI ring of a station (its received frames) holding one sample
// of `dbm`, which the HAL's handlers read as the station's average.
inline void set_sta_rssi(uint8_t staIdx, int dbm) {
  IBSS_RssiReset(slmCommonGetStaPrivInfo(staIdx));
  IBSS_RssiAddSample(staIdx, static_cast<uint8_t>(dbm + 100));
}

}  // namespace wlan_test
