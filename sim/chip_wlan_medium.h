// The WLAN air as the chip's radio sees it (sim/chip_wlan_medium.cpp), held by the
// WLAN model (`chip.wlan().medium()`):
// - the transmit engine's last touches on every frame it sends (`transmit`): where
//   the firmware left them 0 it fills Duration/ID (SIFS plus an ACK at the band's
//   response rate, below, for a unicast frame that is not a control frame; 0 for a group
//   address) and the sequence number (a QoS data frame takes its TID's number from the
//   DPU descriptor the BD names, bytes 64 + 2 x TID, and writes the next one back;
//   every other frame takes the engine's own counter). The Duration the engine fills is
//   SIFS plus an ACK at the response rate its rate table gives for the frame's rate
//   (`TpeModel::response_rate`). A retry (Retry bit set) keeps
//   its number, and so does a frame the firmware numbered itself (a number other than
//   0, or any number on a path the firmware numbers: the beacons); a PS-Poll's AID and
//   the duration of a control frame stay as set. The FCS is appended on the air;
//   listeners (the peers) hear the frame with it while they sit on the chip's channel;
// - the receive side (`heard`): the FCS of a frame that carries one is checked (a bad
//   one is dropped); a unicast frame whose receiver address the receive processor's
//   address search finds is acknowledged (an ACK to its transmitter, on the air;
//   `ours`);
//   every good frame heard counts in the MAC's receive counter (kRxFrameCounter);
// - the channel is the RF synthesiser's (0xfb000000 bits 0-8: a 2.4 GHz channel
//   number, or bit 8 with a 5 GHz channel number; channel 1 before any tuning);
// - airtime (sim/chip_wlan_air_phy.h): every frame takes the time its rate and length
//   give on its channel's air, which is busy until it ends. A frame that answers the one
//   just on the air (an ACK) starts SIFS after it; any other frame starts at once when the
//   air has been idle for DIFS, else DIFS plus a backoff of 0..15 slots (a fixed-seed
//   draw) after the air frees. Frames are handed to their listeners when they are
//   handed to the air; the air's own clock (`start_ns`, `end_ns`, the capture's times)
//   says when they were on it, so nothing on one channel overlaps;
// - with WLAN_AIR_PCAP_DIR set in the environment, every frame sent and heard goes
//   into <dir>/<capture name>.pcap when the chip goes away (radiotap: flags with the
//   TSF of the frame's start, flags with the FCS at the end and the short preamble,
//   the legacy rate or the HT MCS, channel, and TX flags for the frames the chip sent).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace sim {

class Chip;

constexpr uint32_t kRfSynth = 0xfb000000;
constexpr uint32_t kRxFrameCounter = 0xfb08248c;  // the MAC's receive counter

// The band's lowest rate, for `transmit` and `heard`.
constexpr uint16_t kBandLowestRate = 0xffff;

struct AirFrame {
  std::vector<uint8_t> mpdu;  // with its FCS
  uint32_t mhz = 0;
  uint8_t rate = 0;           // units of 500 kb/s (the data rate, rounded down)
  bool sent = false;          // by the chip
  uint64_t at = 0;            // virtual ticks when it was handed to the air
  uint16_t tpe = 0;           // the rate row it went out at (sim/chip_wlan_air_phy.h)
  uint64_t start_ns = 0, end_ns = 0;  // on the air, virtual time
};

class WlanMedium {
 public:
  explicit WlanMedium(Chip& chip);
  ~WlanMedium();
  WlanMedium(const WlanMedium&) = delete;
  WlanMedium& operator=(const WlanMedium&) = delete;

  // The chip sends `frame` (no FCS); `bd` is its 128-byte BD when it has one; `rate`
  // (a TPE rate row) is the rate it goes out at, kBandLowestRate for the band's lowest; `numbered`
  // when the firmware numbers the frames of its path itself (the beacon memory, whose
  // number it writes before every TBTT: 0 is then a number too). Returns the frame as
  // it went out, without the FCS.
  std::vector<uint8_t> transmit(std::vector<uint8_t> frame, const uint8_t* bd = nullptr,
                                uint16_t rate = kBandLowestRate, bool numbered = false);
  // The chip's radio hears `mpdu` (with its FCS when `has_fcs`) sent at `rate` (a TPE rate
  // row); false when the FCS is bad and the frame is dropped. The chip's ACK goes out at
  // the response rate of its rate table.
  bool heard(const std::vector<uint8_t>& mpdu, bool has_fcs = false, uint16_t rate = kBandLowestRate);
  // The rate row of the frame the listeners are hearing now (the chip's).
  uint16_t on_air_rate() const { return on_air_rate_; }
  // When the last frame recorded ends on the air, and the air's clock now (ns).
  uint64_t last_end_ns() const { return last_end_ns_; }
  uint64_t now_ns() const;
  // When the air of channel `mhz` frees (ns; 0 when nothing went there).
  uint64_t busy_until_ns(uint32_t mhz) const {
    const auto it = busy_until_ns_.find(mhz);
    return it == busy_until_ns_.end() ? 0 : it->second;
  }
  // True when the receive processor's address search finds `a1` in one of its three
  // lists: the chip acknowledges and takes in a unicast frame only to such an address.
  bool ours(const uint8_t a1[6]) const;

  // The peers: each hears every frame the chip sends, FCS included, and its channel.
  using Listener = std::function<void(const std::vector<uint8_t>& mpdu, uint32_t mhz)>;
  int listen(Listener listener);
  void unlisten(int id);

  uint32_t channel_mhz() const;
  uint8_t rate() const { return channel_mhz() > 4000 ? 12 : 2; }
  // The engine's next sequence number for frames without a TID's number.
  uint16_t next_sequence() const { return seq_; }
  // The frames sent and heard, the first kKeptFrames of them.
  static constexpr size_t kKeptFrames = 65536;
  const std::vector<AirFrame>& frames() const { return frames_; }
  uint64_t frames_not_kept() const { return not_kept_; }
  uint32_t acks_sent() const { return acks_; }
  // True when the last unicast frame `transmit` sent was acknowledged by a listener
  // (an ACK to its transmitter heard while it was on the air).
  bool acknowledged() const { return acked_; }
  uint32_t fcs_errors() const { return fcs_errors_; }
  // The capture file's name (without .pcap); the firmware tests set the test's name.
  void set_capture_name(const std::string& name) { name_ = name; }
  bool write_pcap(const std::string& path) const;

  static uint32_t fcs(const uint8_t* data, size_t length);
  static std::vector<uint8_t> with_fcs(std::vector<uint8_t> frame);
  static bool fcs_ok(const std::vector<uint8_t>& mpdu);
  // Duration of SIFS plus an ACK at the band's lowest rate, in microseconds (the
  // Duration of a frame sent at that rate).
  static uint16_t ack_duration_us(uint32_t mhz);

 private:
  void finish(std::vector<uint8_t>& frame, const uint8_t* bd, bool numbered, uint16_t rate);
  void record(const std::vector<uint8_t>& mpdu, bool sent, uint16_t rate);
  // With its FCS, to the capture and the listeners.
  void send(const std::vector<uint8_t>& mpdu, uint16_t rate);
  uint16_t rate_or_lowest(uint16_t rate) const;
  Chip& chip_;
  std::vector<AirFrame> frames_;
  std::map<int, Listener> listeners_;
  int next_id_ = 1;
  uint16_t seq_ = 0;
  uint32_t acks_ = 0, fcs_errors_ = 0;
  bool in_flight_ = false, acked_ = false;
  uint8_t ta_[6] = {};
  uint64_t not_kept_ = 0;
  std::string name_;
  std::map<uint32_t, uint64_t> busy_until_ns_;  // per channel (MHz)
  uint64_t respond_at_ns_ = 0;  // non-zero: the next frame answers the one on the air
  uint64_t last_end_ns_ = 0;
  uint16_t on_air_rate_ = 0;
  uint32_t backoff_state_ = 0x2545f491;  // the backoff draw's fixed seed
};

}  // namespace sim
