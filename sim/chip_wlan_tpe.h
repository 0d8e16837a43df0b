// The WLAN core's transmit protocol engine (sim/chip_wlan_tpe.cpp): the hardware
// rate table behind the command 0xfb082040 and data 0xfb082044 registers. Bit 31 of
// the command register reads 1 when the engine is ready; a command clears it for a
// short time, then writes or reads the row and sets it again. The beacon control
// 0xfb082054 acknowledges a software update request (bit 16) with bit 17 a
// microsecond later; bit 22 hands the BSS's beacon memory (bits 18-19, behind the
// base in 0xfb082050) to the engine, which the view records as sent. A transmit
// completion puts its feedback into 0xfb082144 and raises source 97. A software
// template goes on the air when its address is in 0xfb08201c and 0xfb082018 is
// written with the template trigger bits (0x18250001): the frame is the template's
// MPDU from byte 24, stored in big-endian words, of the length in descriptor word 0
// (bits 13-24, with the FCS), at the legacy rate of word 1's rate index. At each TBTT of the timing unit the engine sends the
// beacon of the BSS whose beacon memory it was last handed (the same layout: a
// 24-byte descriptor, then the frame); a beacon sink sees each. The engine measures
// the response to a frame it sent: on an acknowledged transmit completion it leaves
// the RTT/RSSI result of the antenna in use in 0xfb08215c (any write clears it).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace sim {

class Chip;

constexpr uint32_t kTpeRateCmd = 0xfb082040;
constexpr uint32_t kTpeRateData = 0xfb082044;
constexpr uint32_t kTpeRateRows = 274;
constexpr uint32_t kTpeBeaconBase = 0xfb082050;
constexpr uint32_t kTpeBeaconCtrl = 0xfb082054;
constexpr uint32_t kTpeFeedback = 0xfb082144;
constexpr uint32_t kTpeTxCompleteSource = 97;
constexpr uint32_t kTpeBeaconBytes = 384;
constexpr size_t kShortestFrame = 10;  // an ACK: frame control, duration, receiver
constexpr uint32_t kTpeTemplateAddr = 0xfb08201c;
constexpr uint32_t kTpeTemplateTrigger = 0xfb082018;
constexpr uint32_t kTpeTemplateTriggerBits = 0x18250001;
constexpr uint32_t kTpeMeasResult = 0xfb08215c;  // bit 31 valid, 30..24 RSSI + 100, 23..16 SNR, 10..0 RTT
constexpr uint32_t kPhyTxBfBase = 0xfb141000;  // the PHY's beamforming words (plain latches)
constexpr uint32_t kPhyTxBfSize = 0x1000;

class TpeModel {
 public:
  explicit TpeModel(Chip& chip) : chip_(chip) {}
  void build();
  // Test view: a row as its 28-bit hardware word (low 18 bits | high 10 bits << 18).
  uint32_t rate_row(uint32_t row) const { return row < kTpeRateRows ? rows_[row] : 0; }
  uint32_t rate_writes() const { return writes_; }
  // The rate row a peer's control response to a frame sent at row `rate` comes at: the
  // response rate of the row (bits 1-4 and 18-22 of its word); before the table is
  // loaded (the row's word 0), the standard's rule (sim/chip_wlan_air_phy.h).
  uint16_t response_rate(uint16_t rate, uint32_t mhz) const;
  // Held: bit 31 stays clear and commands are not taken.
  void hold_rate_table(bool held);
  // Held: update requests are never acknowledged (bit 17 stays clear).
  void hold_beacon_ack(bool held) { beacon_ack_held_ = held; }
  // The beacon memories handed over with bit 22, in order (384 bytes each).
  const std::vector<std::vector<uint8_t>>& beacons_sent() const { return beacons_; }
  // Frames of the templates triggered, in air order; the sink sees each as it goes.
  const std::vector<std::vector<uint8_t>>& templates_sent() const { return templates_; }
  void set_template_sink(std::function<void(uint32_t address, const std::vector<uint8_t>& frame)> sink) {
    template_sink_ = std::move(sink);
  }
  // A transmit completion with feedback bits 0-3.
  void tx_complete(uint32_t feedback);
  // Measurement results. `set_measurement_result(a, w)` is the word the engine measures
  // on antenna a (0 or 1; 0: no response measured); the antenna in use is the output
  // of the pin-controller line the antenna switch hangs on (`set_antenna_line`, high
  // for antenna 1; antenna 0 without a line). No result is left before a test sets one.
  void set_measurement_result(uint32_t antenna, uint32_t word);
  void set_antenna_line(int line) { antenna_line_ = line; }
  uint32_t antenna() const;
  // The completion of the frame in flight: with `acknowledged` the response was
  // measured and its result goes to 0xfb08215c (TxReader::complete calls it).
  void measure(bool acknowledged);
  uint32_t measurements() const { return measurements_; }
  // The timing unit's TBTT: the beacon memory handed over last goes on the air.
  void send_beacon();
  void set_beacon_sink(std::function<void(uint32_t bss, const std::vector<uint8_t>& frame)> sink) {
    beacon_sink_ = std::move(sink);
  }

  // A station's traffic source: every millisecond `framesPerMs` frames go out at the
  // rate words of the station's descriptor (20 MHz group, or the 40 or 80 MHz group when
  // `bwClass` is 1 or 2): first at the first rate, the failed ones again at the second
  // and then the third rate, each as often as the descriptor's retry count allows
  // (byte 13, at least once). `loss[tpe]` (percent) fails round(n x loss / 100) of n
  // frames sent at TPE rate tpe. The counters of the station's statistics area (MPDUs,
  // PPDUs, hybrid, responses, ack timeouts per position, both chip layouts) and the
  // failure counter of its first transmit queue count them, wrapping at 16 bits; so do
  // the backoff record of its access category `ac` (0 best effort .. 3 voice; backoff
  // 7 - ac): frames sent at record offset 0, frames transmitted at offset 10.
  struct Traffic {
    uint32_t framesPerMs = 0;
    uint32_t ac = 0;
    uint32_t bwClass = 0;
    std::array<uint8_t, kTpeRateRows> loss{};
  };
  void start_traffic(uint32_t sta, const Traffic& traffic);
  void stop_traffic(uint32_t sta);
  Traffic* traffic(uint32_t sta);
  // Frames the source has sent and delivered so far.
  uint64_t traffic_sent(uint32_t sta) const;
  uint64_t traffic_delivered(uint32_t sta) const;
  // A data frame the engine sent on the air for station `sta` on access category `ac`
  // (0 best effort, 1 background, 2 video, 3 voice): counted in the station's
  // statistics block as the traffic source counts its frames (sent, and transmitted
  // when acknowledged).
  void count_frame(uint32_t sta, uint32_t ac, bool acknowledged);
  // One attempt of a frame the engine sent on the air for station `sta` at retry
  // position `pos` (0-2) of the 20 MHz class: MPDUs, PPDUs and hybrid +1, and responses
  // or ack timeouts +1 by `acknowledged`, as the traffic source counts.
  void count_attempt(uint32_t sta, uint32_t pos, bool acknowledged);

 private:
  void complete(uint32_t command);
  void traffic_ms();
  // The statistics area of a station's slot, nullptr when the table is not in RAM.
  uint8_t* stats_of(uint32_t sta, bool* first_layout);
  struct Source {
    Traffic t;
    uint64_t sent = 0, delivered = 0;
  };
  std::map<uint32_t, Source> sources_;
  bool traffic_scheduled_ = false;
  Chip& chip_;
  uint32_t rows_[kTpeRateRows] = {};
  uint32_t writes_ = 0;
  bool held_ = false;
  bool beacon_ack_held_ = false;
  std::vector<std::vector<uint8_t>> beacons_;
  std::vector<std::vector<uint8_t>> templates_;
  std::function<void(uint32_t, const std::vector<uint8_t>&)> template_sink_;
  std::function<void(uint32_t, const std::vector<uint8_t>&)> beacon_sink_;
  int beacon_bss_ = -1;
  bool measuring_ = false;
  uint32_t results_[2] = {};
  int antenna_line_ = -1;
  uint32_t measurements_ = 0;  // the BSS whose beacon memory was handed over last
  void send_template();
  // The frame behind a 24-byte descriptor at `at`; false when it lies outside memory.
  bool frame_at(uint32_t at, std::vector<uint8_t>* frame);
};

}  // namespace sim
