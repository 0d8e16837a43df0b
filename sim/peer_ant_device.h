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

 private:
  Config cfg_;
};

}  // namespace sim
