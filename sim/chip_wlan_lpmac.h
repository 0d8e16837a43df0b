// The WLAN MAC as the low-power image meets it during a stay (sim/chip_wlan_lpmac.cpp),
// on top of the WLAN core's models: the TSF pair is the timing unit's (microseconds on
// virtual time), work queue 7 and the release FIFO are the buffer manager's, the event
// registers are the core's interrupt controller's (line 123). This model adds
// - 0xfb21c03c: bit 9 asks for the TSF save/restore, bit 10 follows it 1 us later
//   (read-only), bits 16..23 the RSSI byte (signal level + 100);
// - the readable status sides of the event pairs the image reads: 0xfb080bb8 and
//   0xfb080b24 show the enabled status of their groups (0xfb080bb0, 0xfb080b1c),
//   0xfb080e7c that of group 103-127 (0xfb080e80; a write clears through 0xfb080e84);
// - 0xfb0815d4: the reception offset (us after its TBTT) of the last beacon;
// - the scripted beacon engine: each beacon-decoding start (1 written to 0xfb205038)
//   takes the next scripted outcome for the next TBTT of the BSS (TSF mod BI x 1024)
//   and delivers it there plus the reception offset: "handled" raises event 0x37,
//   "for host" 0x36, "missed" nothing, a frame is written into receive buffers of
//   local packet memory (buffer b at 0xfb29a000 + 128 b: u32 next buffer, u16 frame
//   length, u16 0, 120 data bytes) and pushed to work queue 7 (event 0x6E). A
//   delivery due after the core was switched off (0 written to 0xfb080090) is dropped.
// A test builds one per chip, after the boot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace sim {

class Chip;

constexpr uint32_t kLpMacTsfCtrl = 0xfb21c03c;
constexpr uint32_t kLpMacRxOffset = 0xfb0815d4;
constexpr uint32_t kLpMacDecodeStart = 0xfb205038;
constexpr uint32_t kLpMacPower = 0xfb080090;
constexpr uint32_t kLpMacRxBufBase = 0xfb29a000;
constexpr uint32_t kLpMacRxBufBytes = 128;
constexpr uint32_t kLpMacRxBufData = 8;
constexpr uint32_t kLpMacDpuQueue = 7;

class LpMacModel {
 public:
  enum class Beacon { Handled, ForHost, Missed, Frame };
  struct Served {
    uint64_t tbtt;  // TSF of the TBTT served
    uint64_t tick;  // virtual time of the delivery
    Beacon kind;
    bool dropped;   // the core was off by then
  };

  // tsf_low: the TSF pair's low-word address; beacon_interval in TU.
  LpMacModel(Chip& chip, uint32_t tsf_low, uint32_t beacon_interval);

  void push(Beacon kind) { script_.push_back({kind, {}, true}); }
  // A whole beacon; with stamp its timestamp (bytes 24..31) becomes the TSF of the TBTT.
  void push_frame(std::vector<uint8_t> frame, bool stamp = true) {
    script_.push_back({Beacon::Frame, std::move(frame), stamp});
  }
  // The outcome once the script is used up (default "handled").
  void set_default(Beacon kind) { default_ = kind; }
  // A frame on work queue 7 at once, as the receive path leaves it.
  void inject(const std::vector<uint8_t>& frame) { write_frame(frame); }
  void set_rssi_dbm(int32_t dbm) { rssi_byte_ = static_cast<uint8_t>(dbm + 100); }
  void set_rx_offset_us(uint32_t us) { rx_offset_us_ = us; }

  const std::vector<Served>& served() const { return served_; }
  uint32_t decode_starts() const { return decode_starts_; }
  uint32_t tsf_requests() const { return tsf_requests_; }
  size_t scripted_left() const { return script_.size(); }
  uint64_t tsf() const;

 private:
  struct Step {
    Beacon kind;
    std::vector<uint8_t> frame;
    bool stamp;
  };
  void decode_start();
  void deliver(Step step, uint64_t tbtt);
  void write_frame(const std::vector<uint8_t>& frame);

  Chip& chip_;
  uint32_t pair_ = 0;
  uint32_t bi_;
  std::deque<Step> script_;
  Beacon default_ = Beacon::Handled;
  uint8_t rssi_byte_ = 40;
  uint32_t rx_offset_us_ = 300;
  uint32_t last_offset_us_ = 0;
  uint32_t next_buffer_ = 1;
  uint32_t decode_starts_ = 0, tsf_requests_ = 0;
  std::vector<Served> served_;
};

}  // namespace sim
