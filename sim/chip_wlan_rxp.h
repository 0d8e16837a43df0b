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
//
// The beacon engine: for each beacon context (1 the BSS context, 3 the P2P context)
// it watches the TIM bit of the AID the firmware programmed when it set the BSS's TSF
// mode up (the BSS context: bits 16-26 of the TIM-extract control 0xfb080a5c; the P2P
// context: bits 5-15 of 0xfb080b7c) and is handed the beacons of the context's access
// point (`receive_beacon`, the 802.11 frame from its frame control on). Per beacon it writes the RSSI (dBm + 100) into bits 16-23 of 0xfb21c03c and
// raises, in this order: TIM set (54, P2P 69) or TIM cleared (55, 70) by the AID's
// bit of the TIM element, DTIM (52, 67) for a DTIM count of 0 with the group bit of
// the bitmap control; for the channel-switch (37) and quiet (40) elements, the
// present source when the element appears and the absent source when it vanishes
// (149/151 and 150/152, P2P 153/155 and 154/156). A beacon from the BSSID of an
// enabled TSF mode sets the mode's TSF pair to its timestamp (mode 1: BSSID
// 0xfb080a88, enable bit 0 of 0xfb080a5c, pair 0; mode 2: 0xfb080a90, bit 28, pair 1;
// mode 3, the P2P client: 0xfb080b74, bit 29, pair 2). The quiet element's fields are
// captured in 0xfb080b90 (count bits 0-7, period 8-15, duration 16-31) and 0xfb080b94
// (offset bits 0-15), P2P 0xfb080b98/0xfb080b9c. `receive_data` raises 56 for a QoS
// frame with EOSP and 59 for a data frame with More Data clear.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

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
constexpr uint32_t kRxpFilterToFirmware = 1u << 19;
constexpr uint32_t kRxpFwRxWq = 7, kRxpRpeWq = 16, kRxpHostWq = 3;
constexpr uint32_t kRxpChannelCtrl = 0xfb08080c;  // bits 13-16 and 11: the channel field
constexpr uint32_t kRxpRouteReg = 0xfb080b18, kRpeRouteReg = 0xfb082410;
constexpr uint32_t kRxpSlots = 256;
constexpr uint32_t kRxpBeaconRssi = 0xfb21c03c;  // bits 16-23
constexpr uint32_t kRxpQuietFields[2] = {0xfb080b90, 0xfb080b98};  // then the offset word
constexpr uint32_t kRxpTimExtractCtrl = 0xfb080a5c;  // bits 16-26: the BSS context's AID
constexpr uint32_t kRxpBssid1 = 0xfb080a88;          // TSF mode 1's BSSID, bytes 0-3 (4-5 at +4)
constexpr uint32_t kRxpP2pAid = 0xfb080b7c;          // bits 5-15: the P2P context's AID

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
  // The work queue a frame its filters pass goes to: the firmware's RPE queue 16 when
  // the low byte of the routing register says 16 (0xfb082410 for data, 0xfb080b18 for
  // the others: the firmware holds the whole path); else the firmware's receive queue
  // 7 when bit 19 of the frame's type/subtype filter is set (scan, station and access
  // point modes set it on probe responses and beacons, the firmware's management
  // routing on the subtypes it asks for, data inspection on data frames); else the
  // host's queue 3.
  uint32_t route(const std::vector<uint8_t>& frame) const;
  // Holds: the search command's busy bit or the flush status stays set.
  void hold_search_busy(bool held);
  void hold_flush(bool held);
  uint32_t flushes() const { return flushes_; }
  // Error injection: one of the sources 47, 48, 71 (status bit source - 47) or 120.
  void raise_interrupt(uint32_t source);
  // Empties the table (a model for a restore test).
  void clear_table();
  // The beacon engine (context 1 or 3): the AID it watches, as programmed.
  uint16_t beacon_aid(uint32_t context) const;
  void receive_beacon(uint32_t context, const std::vector<uint8_t>& frame, int rssi_dbm);
  void receive_data(const std::vector<uint8_t>& frame);

 private:
  Chip& chip_;
  std::array<Slot, kRxpSlots> slots_{};
  uint32_t writes_ = 0, flushes_ = 0, status_ = 0;
  bool search_held_ = false, flush_held_ = false;
  struct BeaconContext {
    bool chanSwitch = false, quiet = false;
  };
  BeaconContext beacon_[2];
};

}  // namespace sim
