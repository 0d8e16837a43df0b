// The ANT air of the tests and the benchmark: simulated ANT devices on the chip's
// baseband, which carries out the engine's windows itself (dispatcher jobs, the
// ANT chain and descriptors, the baseband's ANT operations); virtual time runs on.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "ant.h"
#include "chip.h"
#include "peer_ant_device.h"

namespace ant_test {

struct Air {
  // `settle` lets the host side catch up after a run (may be empty).
  Air(sim::Chip& c, std::function<void()> settle_host) : chip(c), settle(std::move(settle_host)) {}
  ~Air() { chip.bt_baseband().clear_ant_devices(); }
  Air(const Air&) = delete;
  Air& operator=(const Air&) = delete;

  static double clock_us(uint32_t clock, uint32_t fraction) { return clock * 312.5 + fraction / 16.0; }
  // The chip's native clock now.
  double now_us() const {
    const sim::BtBaseband::ClockValue n = chip.bt_baseband().native();
    return clock_us(n.word, n.fraction);
  }
  // The instant of the engine's latest computed window.
  static double engine_us() { return clock_us(ant_step.instant, ant_step.instant_fraction); }

  // Puts a device on the air at once (it outlives the air).
  void add(sim::AntDevice* d) {
    devices.push_back(d);
    for (; attached < devices.size(); ++attached) devices[attached]->attach(chip.bt_baseband());
    mark();
  }

  // Runs `us` microseconds of virtual time with the devices on the air; `sent`
  // then holds every ANT packet the chip sent since the air was set up.
  void run(double us) {
    sim::BtBaseband& bb = chip.bt_baseband();
    for (; attached < devices.size(); ++attached) devices[attached]->attach(bb);
    mark();
    chip.run_for(static_cast<uint64_t>(us * 19.2));
    if (settle) settle();
    sent.clear();
    for (size_t i = first_sent; i < bb.ant_sent().size(); ++i) {
      const sim::BtBaseband::AntAir& a = bb.ant_sent()[i];
      sim::AntDevice::AirPacket p;
      p.start_us = a.start_us;
      p.rf = a.rf;
      p.sync = {a.sync[0], a.sync[1]};
      p.air = a.bytes;
      sent.push_back(p);
    }
    windows = static_cast<uint32_t>(sent.size()) + bb.ant_windows() - first_windows;
  }

  sim::Chip& chip;
  std::function<void()> settle;
  bool ok = true;
  std::vector<sim::AntDevice*> devices;
  std::vector<sim::AntDevice::AirPacket> sent;
  uint32_t windows = 0;  // transmit and receive operations carried out

 private:
  void mark() {
    if (first_sent != SIZE_MAX) return;
    first_sent = chip.bt_baseband().ant_sent().size();
    first_windows = chip.bt_baseband().ant_windows();
  }
  size_t attached = 0;
  size_t first_sent = SIZE_MAX;
  uint32_t first_windows = 0;
};

}  // namespace ant_test
