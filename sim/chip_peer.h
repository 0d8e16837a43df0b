// The other processors of the chip (application processor, modem, resource-power
// processor, DSP) as harness peers. A peer touches only the address map, the
// interrupt lines and the event scheduler; it never calls firmware code. It acts
// while the core is quiescent (every task waits) and in virtual time: the events
// it schedules fire in tick order also while the firmware spins in a wait, so it
// can answer an interrupt from the core after a delay of its choosing.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "chip_clock.h"
#include "chip_wlan_bmu.h"

namespace sim {

class Chip;

class PeerBus {
 public:
  explicit PeerBus(Chip& chip) : chip_(chip) {}
  uint32_t read(uint32_t address, unsigned width = 4);
  void write(uint32_t address, uint32_t value, unsigned width = 4);
  void* ram(uint32_t address, uint32_t len);
  void raise(uint32_t line);
  void lower(uint32_t line);
  void pulse(uint32_t line);
  // The memory controller's self-refresh (Chip::set_main_memory_self_refresh).
  void set_main_memory_self_refresh(bool on);
  uint64_t now() const;
  Clock::EventId schedule_in(uint64_t ticks, std::function<void()> fn);
  // A deadline the firmware handed to the peer (a wake-up at the tick it asked for):
  // a Timer event, which the run control counts as the firmware's own.
  Clock::EventId schedule_deadline_in(uint64_t ticks, std::function<void()> fn);
  bool cancel(Clock::EventId id);
  // What the WLAN core's host DMA handed over since the last call.
  std::vector<WlanHostFrame> take_wlan_host_frames();
  // Called whenever the core comes back from a power-down, before it restarts.
  void on_core_wake(std::function<void()> fn);
  // A register of a power-management chip on the SPMI bus (slave id, 16-bit address).
  void set_pmic_reg(uint32_t slave, uint32_t address, uint8_t value);

 private:
  Chip& chip_;
};

class Peer {
 public:
  virtual ~Peer() = default;
  virtual const char* name() const = 0;
  // Once, when the peer is added to the chip.
  virtual void attach(PeerBus&) {}
  // The core is idle (every task waits): the peer may act. Returns true when it did.
  virtual bool quiescent(PeerBus&) { return false; }
  // The core wrote its outgoing interrupt register: bits holds the lines it raised.
  virtual void interrupt_from_core(PeerBus&, uint32_t /*bits*/) {}
};

}  // namespace sim
