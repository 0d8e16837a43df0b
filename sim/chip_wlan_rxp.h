// The WLAN core's receive processor (sim/chip_wlan_rxp.cpp). The address search
// table: 256 slots behind the command register 0xfb080838 (bits 0-7 slot, bit 8
// write the data registers 0xfb08083c/0xfb080840/0xfb080a58 into the slot, else
// read the slot into them; bit 9 busy for a short time) and the three list bounds
// 0xfb08082c/830/834 (bits 0-7 low slot, 8-15 high slot, bit 16 enable). A lookup
// searches one enabled list by binary search in the table's sort order (MAC bytes
// 2-5 as a little-endian word, then bytes 0-1), as the hardware does, so an
// unsorted list misses. Filters and mode registers are latches; the flush pulse
// (bit 0 of 0xfb0808d0) keeps 0xfb080eb4 bit 0 busy briefly; the status word
// 0xfb080b24 holds the raised sources 47-78 until their clear.
#pragma once

#include <array>
#include <cstdint>

namespace sim {

class Chip;

constexpr uint32_t kRxpSearchCmd = 0xfb080838;
constexpr uint32_t kRxpSearchData0 = 0xfb08083c;
constexpr uint32_t kRxpSearchData1 = 0xfb080840;
constexpr uint32_t kRxpSearchData2 = 0xfb080a58;
constexpr uint32_t kRxpSearchBounds[3] = {0xfb08082c, 0xfb080830, 0xfb080834};
constexpr uint32_t kRxpFlushPulse = 0xfb0808d0;
constexpr uint32_t kRxpFlushStatus = 0xfb080eb4;
constexpr uint32_t kRxpIntEnable = 0xfb080b20;
constexpr uint32_t kRxpIntStatus = 0xfb080b24;
constexpr uint32_t kRxpFilterBase = 0xfb080900;
constexpr uint32_t kRxpSlots = 256;

class RxpModel {
 public:
  explicit RxpModel(Chip& chip) : chip_(chip) {}
  void build();
  struct Slot {
    uint32_t word[3] = {};  // the three data registers as written
    uint8_t staid() const { return static_cast<uint8_t>(word[1] >> 16); }
    bool valid() const { return (word[1] >> 27 & 1) != 0; }
    uint8_t dpu_idx() const { return static_cast<uint8_t>(word[2]); }
    uint8_t dpu_bcast_idx() const { return static_cast<uint8_t>(word[2] >> 8); }
    uint8_t dpu_tag() const { return static_cast<uint8_t>(word[2] >> 16 & 7); }
    uint8_t dpu_mgmt_idx() const { return static_cast<uint8_t>(word[2] >> 21); }
    bool key_id_extract() const { return (word[2] >> 19 & 1) != 0; }
  };
  const Slot& slot(uint32_t index) const { return slots_[index % kRxpSlots]; }
  // The slot the hardware finds for `mac` in address list 1-3; -1 when the list is
  // disabled or the search misses.
  int lookup(uint32_t list, const uint8_t mac[6]) const;
  uint32_t slot_writes() const { return writes_; }
  uint32_t filter(uint32_t index) const;
  // Holds: the search command's busy bit or the flush status stays set.
  void hold_search_busy(bool held);
  void hold_flush(bool held);
  uint32_t flushes() const { return flushes_; }
  // Error injection: one of the sources 47, 48, 71 (status bit source - 47) or 120.
  void raise_interrupt(uint32_t source);
  // Empties the table (a model for a restore test).
  void clear_table();

 private:
  Chip& chip_;
  std::array<Slot, kRxpSlots> slots_{};
  uint32_t writes_ = 0, flushes_ = 0, status_ = 0;
  bool search_held_ = false, flush_held_ = false;
};

}  // namespace sim
