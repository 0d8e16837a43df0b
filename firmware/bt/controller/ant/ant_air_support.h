// The baseband's part of the engine's ANT windows, played on virtual time for the
// tests and the benchmark: at the instant the engine posted, the window begins and
// the engine steps; a transmit window hands the built packet to the simulated
// devices, a receive window takes the device's packet that starts inside it; then
// the window ends and the engine steps again. Engine work runs on the test task.
#pragma once

#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "ant.h"
#include "ant_pending.h"
#include "chip.h"
#include "llm_test_task.h"
#include "peer_ant_device.h"

namespace ant_test {

struct Air {
  // `settle` lets the host side catch up after a run (may be empty).
  Air(sim::Chip& c, std::function<void()> settle_host) : chip(c), settle(std::move(settle_host)) {}

  double native_us() {
    const sim::BtBaseband::ClockValue n = chip.bt_baseband().native();
    return n.word * 312.5 + n.fraction / 16.0;
  }
  static double clock_us(uint32_t clock, uint32_t fraction) { return clock * 312.5 + fraction / 16.0; }

  // The instant of the engine's latest computed window.
  static double engine_us() { return clock_us(ant_step.instant, ant_step.instant_fraction); }
  void on_task(std::function<void()> work) { ok = llm_test::run_on_test_task(chip, std::move(work), 19200000) && ok; }

  // Carries out the engine's windows for `us` microseconds of the engine's
  // timeline (the instants it posts), the chip's clock kept up with them.
  void run(double us) {
    const double end = engine_us() + us;
    for (int guard = 0; guard < 400000; ++guard) {
      if (!ant_engine.running) break;
      if (!ant_step.waiting) {
        on_task([] { ant_engine_step(); });
        continue;
      }
      const AntPostedJob job = ant_last_job;
      const double at = clock_us(job.clock, job.fraction);
      if (at > end) break;
      if (at > native_us()) chip.run_for(static_cast<uint64_t>((at - native_us()) * 19.2) + 1);
      on_task([&] { window(job, at); });
      ++windows;
    }
    if (settle) settle();
  }

  void window(const AntPostedJob& job, double at) {
    const uint8_t kind = ant_step.window_kind;
    ant_window_begin();
    ant_engine_step();
    const uint8_t ch = ant_engine.current;
    if (job.state == 1) {
      sim::AntDevice::AirPacket p;
      p.start_us = at;
      p.rf = ant_radio.rf;
      p.sync = {ant_radio.sync[0], ant_radio.sync[1]};
      p.air.assign(ant_radio.packet, ant_radio.packet + ant_radio.packet_length);
      sent.push_back(p);
      for (sim::AntDevice* d : devices) d->hear(p);
      if (ch < ANT_CHANNELS) ant_cx_window_done(ch, kind, false);
    } else {
      ant_radio.rx_count = 0;
      const double close = at + ant_radio.rx_window_us;
      for (sim::AntDevice* d : devices) {
        std::optional<sim::AntDevice::AirPacket> p = d->transmit_in(at, close, ant_radio.rf, ant_radio.sync);
        if (!p || p->air.size() > sizeof ant_radio.rx_air) continue;
        std::memcpy(ant_radio.rx_air, p->air.data(), p->air.size());
        ant_radio.rx_count = static_cast<uint8_t>(p->air.size());
        // The window's end entry runs as the packet (sync word and bytes at 1 Mb/s) ends.
        const double end = p->start_us + 8.0 * static_cast<double>(p->air.size() + 2);
        const double half = std::floor(end / 312.5);
        ant_radio.rx_clock = static_cast<uint32_t>(half) & 0x0FFFFFFF;
        ant_radio.rx_fraction = static_cast<uint32_t>((end - half * 312.5) * 16.0);
        ant_radio.rx_rssi = -60;
        break;
      }
      ant_rx_done();
      if (ch < ANT_CHANNELS) ant_cx_window_done(ch, kind, ant_step.received != 0);
    }
    ant_engine_step();
  }

  sim::Chip& chip;
  std::function<void()> settle;
  bool ok = true;  // every step ran on the test task in time
  std::vector<sim::AntDevice*> devices;
  std::vector<sim::AntDevice::AirPacket> sent;
  uint32_t windows = 0;
};

}  // namespace ant_test
