// Test tools on the WLAN core's air side (sim/chip_wlan_air.cpp).
//
// RxInjector: does what the receive hardware does with a received 802.11 frame:
// takes a free BD, writes its fields (header offset 76, header and body offsets
// and lengths, receiver and transmitter station indices, address-1 class, SNR,
// band, the group bit) and the frame from byte 76 as big-endian 32-bit words,
// and pushes it to a work queue. A BD holds 52 frame bytes; a longer frame keeps
// its real length fields and its first 52 bytes, or with `chain` continues in a
// PDU chain (124 bytes a PDU, the head in BD word 2, the count in word 3).
//
// TxReader: takes each BD the firmware pushes to work queue 25 (the transmit
// queue, which the BTQM hand-over also ends in) or to the transmit queues 6 and
// 23 (work queue 5 is the firmware's own transmit path), turns it back into the 802.11
// frame it describes (header offset and MPDU length from the BD, words swapped
// back to air order), returns the BD to the idle lists and keeps both; it keeps the
// beacons the transmit engine sends at the TBTTs apart. With `wait_for_air` the BDs
// pushed while the air of the chip's channel is busy (a frame, its ACK) wait in their
// queues, in the order they came, and the engine takes the next when the air frees;
// without it (the default, for tests that read each frame the instant it is pushed)
// each is read at once and the air's timeline places it after the busy air. It
// writes the frames as a
// pcap file of link type 105 (802.11) for an outside dissector.
#pragma once

#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace sim {

class Chip;

constexpr uint32_t kRxHeaderOffset = 76;
constexpr uint32_t kRxBdFrameBytes = 128 - kRxHeaderOffset;
constexpr uint32_t kRxPduBytes = 124;  // frame bytes of a PDU; its last word links the next
constexpr uint32_t kTxWq = 25;
constexpr uint32_t kTxReaderWqs[] = {6, 23, 25};
// The TX-BD-complete status register (low 4 bits) and its source.
constexpr uint32_t kTxBdStatus = 0xfb082148;
constexpr uint32_t kTxBdCompleteSource = 96;
constexpr uint32_t kTpeStaDescBaseReg = 0xfb082028;  // the station-descriptor table
constexpr uint32_t kChipVersionReg = 0xfb21c000;
constexpr uint32_t kTpeV1Layout = 0x20000000;         // chip version with 1024-byte slots
constexpr uint32_t kMtuRetryLimits = 0xfb0815c4;      // long limit x 16 + short limit, per byte

struct RxFields {
  uint8_t rx_sta = 254;      // receiver station index (254: not in the table)
  uint8_t tx_sta = 254;      // transmitter station index
  uint8_t a1_class = 252;    // 252: group address
  uint8_t snr = 0;           // 0-127
  uint8_t band = 0;
  bool group = false;        // word 0 bit 7
  uint32_t word0_bits = 0;   // further word 0 bits (kind in bits 0-1, bit 12)
  uint32_t length = 0;       // MPDU length; 0 takes the frame's size
  uint32_t header_length = 0;  // 0: the frame's (24, 26 for QoS data, 16 or 10 for control)
  uint8_t rssi = 0;          // word 7 bits 24-31: RSSI + 100
  uint32_t rate = 0;         // word 6 bits 23-31: the received rate index
  bool chain = false;        // a frame longer than the BD continues in PDUs
};

class RxInjector {
 public:
  explicit RxInjector(Chip& chip) : chip_(chip) {}
  // The BD index (0 when no BD was free).
  uint32_t inject(uint32_t queue, const std::vector<uint8_t>& frame, const RxFields& fields);
  // Injects to the queue the receive processor routes the frame to (`RxpModel::route`:
  // 16 by the routing registers, else the firmware's queue 7 by the frame's filter,
  // else the host's 3), its BD carrying the channel field of 0xfb08080c.
  uint32_t inject_routed(const std::vector<uint8_t>& frame, const RxFields& fields);
  // A frame a peer sends on the air, as the receive processor takes it: its address
  // filter first (a unicast frame that is not a control frame, to an address the
  // address search does not find, is heard but not taken in: 0, no BD), then the
  // routing of `inject_routed`.
  uint32_t receive(const std::vector<uint8_t>& frame, const RxFields& fields);
  // A free BD for the test to fill (a chain descriptor), and the writing of a
  // frame into a BD the test holds, without pushing it.
  uint32_t take_free_bd();
  void write(uint32_t bd, const std::vector<uint8_t>& frame, const RxFields& fields);

 private:
  Chip& chip_;
};

// The queue a TxFrame names for a software template the transmit engine sent (its bd
// is then the template's address), and for a beacon it sent at a TBTT (bd: the BSS).
constexpr uint32_t kTxTemplateQueue = 255;
constexpr uint32_t kTxBeaconQueue = 254;
// The transmit engine's software PM register: non-zero, data frames leave with the
// Power Management bit set.
constexpr uint32_t kTpeSwPm = 0xfb08217c;
struct TxFrame {
  uint32_t bd;
  uint32_t queue;
  std::vector<uint8_t> bd_bytes;  // 128
  std::vector<uint8_t> frame;     // air order, as its first attempt went out
  uint64_t at = 0;                // virtual clock ticks when it went out
  uint32_t attempts = 1;          // times it went on the air (retries included)
};

class TxReader {
 public:
  explicit TxReader(Chip& chip);
  ~TxReader();
  std::vector<TxFrame> take();
  const std::vector<TxFrame>& frames() const { return frames_; }
  // The beacons the transmit engine sent at the TBTTs (kept apart from frames()).
  const std::vector<TxFrame>& beacons() const { return beacons_; }
  // The transmitter's completion of the frame in flight: `status` in the TX
  // status register (0 sent, 3 or 5 failed, other odd values still retrying)
  // and source 96 raised.
  void complete(uint32_t status);
  // The transmitter completes by itself every frame of the firmware's transmit queue
  // 25 and every frame whose BD asks for a completion (word 0 bit 3): 0 when it was
  // acknowledged or went to a group, 3 when no ACK came to any attempt, when the last
  // attempt's ACK time has passed. Off by default (tests complete by hand).
  void complete_on_air(bool on) { on_air_ = on; }
  // The engine takes a BD only when the air is free (see the top of this file).
  void wait_for_air(bool on) { wait_for_air_ = on; }
  // The engine's attempts for the BD `b`: rates and retry thresholds of the station
  // descriptor the BD names (word 5 bits 16-23, table at 0xfb082028), bounded by the
  // MTU's short retry limit (0xfb0815c4 bits 0-3); a frame without a descriptor goes at
  // the band's lowest rate, as often as the MTU limit says (once when it is 0).
  struct Chain {
    bool found = false;
    uint16_t rate[3] = {};
    uint32_t until[3] = {};  // position p serves attempts up to until[p]
    uint32_t limit = 1;      // attempts in all
  };
  Chain chain_of(const uint8_t* bd) const;
  // Writes every frame read so far; false when the file cannot be written.
  bool write_pcap(const std::string& path) const;

 private:
  void read(uint32_t queue, uint32_t bd);
  // Takes the waiting BDs while the air is free; else comes back when it frees.
  void drain();
  std::deque<std::pair<uint32_t, uint32_t>> waiting_;  // queue, BD
  std::set<uint32_t> waiting_bds_;
  bool drain_scheduled_ = false, draining_ = false, wait_for_air_ = false;
  uint64_t drain_event_ = 0;
  // Sends `air` until it is acknowledged or the chain's attempts are spent; true when
  // acknowledged (or when it wants no ACK).
  bool send_attempts(std::vector<uint8_t> air, const uint8_t* bd, TxFrame* t);
  Chip& chip_;
  std::vector<TxFrame> frames_;
  std::vector<TxFrame> beacons_;
  bool on_air_ = false;
};

// The bytes of an 802.11 frame in the order the WLAN hardware keeps it (each
// 32-bit word byte-reversed), and back.
std::vector<uint8_t> air_to_bd_order(const std::vector<uint8_t>& air);

}  // namespace sim
