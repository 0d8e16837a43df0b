// A simulated ANT device (test side): a master or slave on one RF channel with a
// network value, a channel id and a period on the 1/32768 s time base. It builds the
// air packets it sends and decodes the ones it hears in the ANT packet format: the
// sync word from the network value, the CRC-16 from 0xFFFF over the network value and
// the payload, whitening of payloads above 13 bytes, every byte bit-reversed on the
// air. Written apart from the firmware so that each checks the other.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace sim {

class BtBaseband;

class AntDevice {
 public:
  struct Config {
    bool master = true;
    uint8_t rf = 66;           // 2400 + rf MHz
    uint16_t network = 0;      // the network value
    uint16_t device_number = 0;
    uint8_t device_type = 0;
    uint8_t transmission_type = 0;
    uint16_t period = 8192;    // ticks of 1/32768 s
    // A slave that takes advanced bursts: its maximum packet size in 8-byte
    // units (0: none) and whether it offers frequency hopping.
    uint8_t adv_max_size = 0;
    bool adv_hopping = true;
  };
  explicit AntDevice(const Config& c) : cfg_(c) {}

  const Config& config() const { return cfg_; }
  uint32_t frequency_mhz() const { return 2400u + cfg_.rf; }
  // The sync word the receiver correlates on (two bytes, high byte first).
  std::vector<uint8_t> sync_word() const;

  // The 13-byte record of a packet with these flags and data.
  std::vector<uint8_t> record(uint8_t flags, const uint8_t data[8]) const;
  // The bytes on the air of a payload; whitened first when it is above 13 bytes.
  std::vector<uint8_t> air(std::vector<uint8_t> payload, bool whiten = true) const;
  // The payload of heard air bytes of an n-byte payload, when the CRC holds.
  std::optional<std::vector<uint8_t>> decode(const std::vector<uint8_t>& air, size_t n,
                                             bool whitened = true) const;

  static uint16_t crc16(uint16_t crc, const uint8_t* bytes, size_t n);  // CCITT-FALSE, bitwise
  static std::vector<uint8_t> whitening();                           // the 30-byte table

  // ---- On the air (times in microseconds of the native clock) ----
  // A packet on the air: its start, RF channel, sync word and bytes.
  struct AirPacket {
    double start_us = 0;
    uint8_t rf = 0;
    std::vector<uint8_t> sync;
    std::vector<uint8_t> air;
  };
  // A master's packets: the first at first_us, then one every period; drift_ppm
  // makes its clock fast (positive) or slow.
  void start(double first_us, double drift_ppm = 0) {
    next_us_ = first_us;
    drift_ = drift_ppm;
  }
  double period_us() const { return cfg_.period * 1e6 / 32768.0 * (1.0 + drift_ * 1e-6); }
  // The data of the coming packets; flags 0x00 broadcast, 0xA0 acknowledged.
  void set_data(uint8_t flags, const uint8_t data[8]);
  // Errors of the coming packets: silent (nothing sent), one CRC bit flipped
  // (in the next `packets`, or in those whose bit is set in `mask`: bit 0 the
  // next packet the device sends).
  void set_silent(bool silent) { silent_ = silent; }
  void flip_crc_bits(uint32_t packets) { flips_ = packets >= 32 ? ~0u : (1u << packets) - 1; }
  void flip_crc_mask(uint32_t mask) { flips_ = mask; }

  // ---- Bursts ----
  // Transfer packets: bit 7 transfer, bit 6 set in the receiving side's packets,
  // bit 5 the last packet, bit 4 the sequence (the sender toggles it for each new
  // packet; the receiver acknowledges with the sequence it expects next, the
  // received one toggled).
  // A master sends the data as a burst of 8-byte packets (the rest of the last
  // one zero): the first at its next period, each next one into the chip's
  // window after the chip acknowledged the one before; a repeat when the
  // acknowledgement asks for the same packet again. The burst ends when the chip
  // acknowledges the last packet (burst_done) or after `retries` repeats of one
  // packet (burst_failed).
  void send_burst(const std::vector<uint8_t>& data, uint32_t retries = 8);
  // An advanced burst as a master: the first 8 bytes in a burst packet; when the
  // chip answers with its capabilities, the offer (0x20: the smaller maximum size,
  // hopping when both have it), the hop list (0x23 {0xFE, hop_list}) and, after
  // its acknowledgement (0x24), the rest in packets of the agreed size (flags
  // 0x83; byte 5 0, or 0x10 plus the entries of a short last one), the hop
  // counter moving on before each. A chip without capabilities gets the rest as
  // a plain burst.
  void send_advanced_burst(const std::vector<uint8_t>& data, uint8_t max_size, bool hopping,
                           const std::vector<uint8_t>& hop_list);
  bool burst_done() const { return burst_done_; }
  bool burst_failed() const { return burst_failed_; }
  uint32_t burst_packets_sent() const { return burst_sent_; }
  // A slave takes the chip's transfer packets (every new one once, repeats left
  // out) and acknowledges each: their 8-byte data in order, and the number of
  // transfers whose last packet it took.
  const std::vector<std::vector<uint8_t>>& burst_received() const { return burst_rx_; }
  uint32_t bursts_completed() const { return bursts_completed_; }
  // Advanced burst as a slave: the first packet of a burst is answered with the
  // capabilities (command byte 0x22 in byte 5, the maximum size, the features),
  // an offer (0x20) with 0x22 again, a hop list (0x23) with 0x24 and the same
  // bytes; then the agreed long packets (flags 0x83, byte 5 0 for a full packet
  // or 0x10 plus its number of 8-byte entries) follow, each answered with a
  // 13-byte acknowledgement. With hopping the device takes the list's channel of
  // its hop counter (0..5; its own RF channel at 0xFE and 0xFF) and moves the
  // counter on after each acknowledgement.
  uint8_t adv_agreed_size() const { return adv_size_; }
  bool adv_hopping() const { return adv_hop_; }
  const std::vector<uint8_t>& hop_list() const { return hop_list_; }
  uint8_t rf_now() const;
  // The device's packet that starts inside a receive window [open, close] on rf
  // with the sync word, if any. A master's packets that fall before the window
  // are gone (the device keeps its own period).
  std::optional<AirPacket> transmit_in(double open_us, double close_us, uint8_t rf, const uint8_t sync[2]);
  // The device hears a packet of the chip: a slave device decodes it and, for a
  // transfer packet, prepares its acknowledgement for the chip's next window. A
  // master device takes the chip's acknowledgement of its own packet.
  void hear(const AirPacket& p);
  // Records the device decoded (a good CRC on its sync word and channel).
  const std::vector<std::vector<uint8_t>>& heard() const { return heard_; }
  uint32_t bad_crc() const { return bad_crc_; }
  uint32_t acks_received() const { return acks_; }
  uint32_t acks_sent() const { return acks_sent_; }
  // Puts the device on the chip's air: it hears the baseband's ANT packets and
  // sends into its ANT receive windows (the device must outlive the chip's use).
  void attach(BtBaseband& baseband);
  // Acknowledges nothing (a silent slave).
  void set_mute(bool mute) { mute_ = mute; }

 private:
  AirPacket packet_at(double start_us, uint8_t flags, const uint8_t data[8]);
  Config cfg_;
  double next_us_ = 0, drift_ = 0;
  uint8_t flags_ = 0;
  uint8_t data_[8] = {};
  bool silent_ = false, mute_ = false;
  uint32_t flips_ = 0;
  bool reply_pending_ = false;
  // Burst sending: the packets, the current one, its repeats, the sequence bit.
  std::vector<std::vector<uint8_t>> burst_;
  size_t burst_at_ = 0;
  uint32_t burst_repeats_ = 0, burst_retries_ = 0, burst_sent_ = 0;
  bool burst_seq_ = false, burst_running_ = false, burst_done_ = false, burst_failed_ = false;
  bool burst_next_due_ = false;
  // Advanced-burst sending: the phase (0 plain, 1 first packet, 2 offer, 3 hop
  // list, 4 agreed packets), what the device offers, the data after the first
  // packet and the next byte of it.
  uint8_t adv_phase_ = 0, adv_offer_size_ = 0;
  bool adv_offer_hop_ = false;
  std::vector<uint8_t> adv_data_;
  size_t adv_at_ = 0;
  std::vector<uint8_t> adv_payload() const;
  void adv_answer(const std::vector<uint8_t>& rec);
  // Burst receiving: whether a transfer runs, the sequence expected next, the
  // time of its last packet.
  bool rx_running_ = false, rx_expect_ = false;
  double rx_last_us_ = 0;
  std::vector<uint8_t> reply_;
  uint8_t adv_size_ = 0, hop_counter_ = 6;
  bool adv_active_ = false, adv_hop_ = false, adv_end_after_reply_ = false;
  std::vector<uint8_t> hop_list_;
  void take_transfer_packet(const std::vector<uint8_t>& rec, double start_us);
  AirPacket packet_of(double start_us, const std::vector<uint8_t>& payload);
  std::vector<std::vector<uint8_t>> burst_rx_;
  uint32_t bursts_completed_ = 0;
  AirPacket burst_packet(double start_us, bool first);
  std::vector<std::vector<uint8_t>> heard_;
  uint32_t bad_crc_ = 0, acks_ = 0, acks_sent_ = 0;
};

}  // namespace sim
