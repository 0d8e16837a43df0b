// Fuzz-target support for WLAN: one booted image per fuzzing process, with the host's
// ends of "WLAN_CTRL" and "SELVARN_CTRL" open, a message exchange that lets the
// firmware finish its work, and the report of a firmware that stopped. The air takes
// every frame the firmware queues for transmission, as the transmitter would: a
// process that runs many thousand inputs would otherwise see its buffer pool end up
// in the transmit queues (scan probes, templates) and the next copy fail. It also
// completes the frame in flight as sent, as the peer's acknowledgement would: work
// that waits for its frame (a power-save entry's PM NULL) ends, and the host's
// response timers do not run out on an answer that only the air holds back.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "chip_wlan_air.h"
#include "diag_test_support.h"
#include "peer_wmi.h"
#include "wlan_test_support.h"

namespace wlan_fuzz {

struct Booted {
  std::unique_ptr<sim::Chip> chip;
  sim::SmemPeer* apps = nullptr;
  int wlan = -1;
  std::unique_ptr<sim::TxReader> air;
};

// Boots the image on a chip of the listed WLAN version and opens both ports.
inline void boot(Booted& b) {
  b.chip = std::make_unique<sim::Chip>();
  wlan_test::set_chip_version(*b.chip, wlan_test::Rig::kChipVersion);
  b.apps = &diag_test::boot(*b.chip);
  b.air = std::make_unique<sim::TxReader>(*b.chip);
  b.wlan = b.apps->open_port("WLAN_CTRL", 6, 8192);
  const int ctrl = b.apps->open_port("SELVARN_CTRL", 6, 8192);
  b.chip->run_until_idle();
  b.apps->read_packets(ctrl);
}

// Each run below ends where the firmware settles, or after 2 s of virtual time: a host
// may ask for work without end (an offload scan every millisecond), and the firmware
// then never settles.
constexpr uint64_t kSettleBound = 2 * sim::Clock::kTicksPerSecond;

// Takes the frames queued for transmission and completes them as sent, up to `rounds`
// times (a completion can queue the next frame).
inline void complete_frames(Booted& b, int rounds = 4) {
  for (int i = 0; i < rounds; ++i) {
    b.chip->run_until_idle_within(kSettleBound);
    if (b.air->take().empty()) break;
    b.air->complete(0);
  }
  b.chip->run_until_idle_within(kSettleBound);
}

// Writes one message, lets the firmware run and reads what it answered.
inline void send(Booted& b, const std::vector<uint8_t>& m) {
  b.apps->write_packet(b.wlan, m.data(), static_cast<uint32_t>(m.size()));
  complete_frames(b);
  b.apps->read_packets(b.wlan);
  complete_frames(b);
}

// A booted image whose HAL has started (the host's start message), with room for the
// test host a target uses for its firmware-side set-up.
struct Scene {
  Booted b;
  diag_test::Host* host = nullptr;
};

inline void start(Scene& s) {
  boot(s.b);
  send(s.b, wlan_test::hal_msg(0, 16));
}

// A booted image that runs WMI: the configuration download and WMI_INIT answered.
inline void boot_wmi(Booted& b) {
  boot(b);
  send(b, sim::wmi::init_request(0x10000001, std::vector<uint8_t>(8, 0)));  // FW_CFG_DOWNLOAD_REQ
  send(b, sim::wmi::wmi_init(1, 0, 64));
  b.apps->read_wlan_dma();
}

// The WMI command `id` as the host sends it: its word (route marker 0x20), then `n`
// bytes of TLVs.
inline std::vector<uint8_t> wmi_command(uint32_t id, const uint8_t* tlvs, size_t n) {
  std::vector<uint8_t> m(4);
  const uint32_t word = id | 0x20u << 24;
  for (int i = 0; i < 4; ++i) m[i] = static_cast<uint8_t>(word >> (8 * i));
  m.insert(m.end(), tlvs, tlvs + n);
  return m;
}

// A firmware that stopped is a finding: its fatal message, then abort.
inline void check_running(const Booted& b) {
  if (!b.chip->core().halted()) return;
  const sim::HaltInfo& h = b.chip->halt();
  fprintf(stderr, "firmware stopped: \"%s\" (%s:%u)\n", h.message.c_str(), h.file.c_str(), h.line);
  abort();
}

}  // namespace wlan_fuzz
