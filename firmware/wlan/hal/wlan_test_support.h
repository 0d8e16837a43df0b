// Test support for the WLAN transport: boots the whole image (the "tmc" task
// starts WLAN), opens the host's ends of "WLAN_CTRL" and "SELVARN_CTRL" through
// the application processor's peer, and builds host and HAL-to-host messages.
// Included by tests only; each FW_TEST runs in its own process.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "diag_test_support.h"
#include "pending_stubs.h"
#include "wconn_util.h"
#include "wlan_bal.h"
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

// The firmware's side, booted, with the host's end of both ports open.
struct Rig {
  // The calibration run's own start and stop reach the HAL during the boot;
  // they are kept apart so that tests count the host's messages.
  explicit Rig(sim::Chip& c) : chip(c), apps(diag_test::boot(c)), host(c) {
    boot_requests = pending_wlan_calls.hal_rx_count;
    for (uint32_t i = 0; i < boot_requests && i < PENDING_WLAN_MSGS; ++i)
      boot_request_types.push_back(static_cast<uint16_t>(pending_wlan_calls.hal_rx[i].word0));
    pending_wlan_calls.hal_rx_count = 0;
  }
  void open_ports() {
    wlan = apps.open_port("WLAN_CTRL", kEdge, kFifo);
    ctrl = apps.open_port("SELVARN_CTRL", kEdge, kFifo);
    chip.run_until_idle();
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
  uint32_t boot_requests = 0;
  std::vector<uint16_t> boot_request_types;
};

inline bool pools_full() {
  for (int p = 0; p < WCONN_UTIL_NUM_POOLS; ++p)
    if (WCONN_Util_PoolFreeCount(p) != WCONN_Util_PoolSlots(p)) return false;
  return true;
}

}  // namespace wlan_test
