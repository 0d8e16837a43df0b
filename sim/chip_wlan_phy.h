// The WLAN core's PHY, AGC and RF transceiver register blocks (sim/chip_wlan_phy.cpp):
// latches with an ordered log of every write the firmware makes to them, the RF
// transceiver's version register and the free-running microsecond counter.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "chip_wlan_phy_rf.h"

namespace sim {

class Chip;

constexpr uint32_t kPhyRfVersion = 0xfb000010;  // bits 11..8 version; bits 12, 14, 15 the RF-13 marks
constexpr uint32_t kPhyUsCounter = 0xfb0815d4;  // microseconds of the chip's counter
// The AGC's RSSI read-out (bit 7 invalid, bits 6..0 the level): 60 at build, as a
// receiver the calibration loop-back reaches reads; tests set it.
constexpr uint32_t kPhyAgcReadout = 0xfb013cb4;

struct PhyWrite {
  uint32_t address;
  uint32_t value;  // as written
};

class PhyModel {
 public:
  explicit PhyModel(Chip& chip) : chip_(chip), rf_(chip) {}
  void build();
  // The RF version register's content (read by the firmware once per boot).
  void set_rf_version_word(uint32_t word);
  // The ordered write log since the last clear (the oldest half is dropped past 1M entries).
  const std::vector<PhyWrite>& writes() const { return log_; }
  void clear_writes() { log_.clear(); }
  // Writes to one register, in order; the last one (or `none`).
  std::vector<uint32_t> writes_to(uint32_t address) const;
  uint32_t last_write(uint32_t address, uint32_t none = 0xdeadbeef) const;
  // Writes to [first, last] (inclusive, 4-aligned).
  uint32_t count_in(uint32_t first, uint32_t last) const;
  // The RF front end the calibrations measure.
  RfModel& rf() { return rf_; }
  // The debug packet generator: a start (bit 0 of 0xfb004014) while it is enabled (bit 0
  // of 0xfb004058) sends one frame per period, counted in 0xfb004074 on virtual time:
  // kPktgenAirUs of air time plus the gap of D0 bits 7..30 (packet memory's first two
  // entries, in ticks of 80 per microsecond), until the repeat count 0xfb00406c (0:
  // without end) is reached or a stop (bit 12 of 0xfb004000 set, or bit 0 of 0xfb004058
  // cleared) freezes the count. A capture that writes the counter takes it over.
  static constexpr uint32_t kPktgenAirUs = 100;
  uint32_t pktgen_starts() const { return pktgen_.starts; }
  // Counters that run on virtual time: the AGC's frame-detection counters (16 bits)
  // and the MAC's CCA busy time (microseconds, 32 bits). From the call on, a read of
  // `address` shows the count reached at `per_second` events a second (wrapping at
  // `bits`); `advance_counter` adds events at once; a write by the firmware sets the
  // count. A rate of 0 stops the count where it is.
  void set_counter_rate(uint32_t address, uint32_t per_second, uint32_t bits = 16);
  void advance_counter(uint32_t address, uint32_t events, uint32_t bits = 16);
  uint32_t counter(uint32_t address);

 private:
  void log_range(uint32_t first, uint32_t end);
  struct Counter {
    uint64_t base = 0, since = 0;
    uint32_t rate = 0, mask = 0xffff;
  };
  Counter& counter_at(uint32_t address, uint32_t bits);
  uint64_t count_now(const Counter& c) const;
  std::map<uint32_t, Counter> counters_;
  void build_pktgen();
  uint32_t pktgen_count();
  struct Pktgen {
    bool running = false;
    uint64_t start = 0, period = 1;
    uint32_t repeat = 0, shown = 0, starts = 0;
  } pktgen_;
  Chip& chip_;
  std::vector<PhyWrite> log_;
  RfModel rf_;
};

}  // namespace sim
