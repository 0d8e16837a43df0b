// The LE air coding of the simulated Bluetooth air (1 Mb/s), bit by bit as the
// radio sends it: preamble, access address, PDU (header and payload), CRC-24 and
// whitening by the channel index; the 40 LE channels and their radio
// frequencies; the access-address rules; a pcap writer of link type 256 (LE link
// layer with pseudo-header) for tshark's LE dissector. Hardware only: nothing
// here calls firmware.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "chip_bt_air_code.h"

namespace sim::bleair {

using btair::Bits;

constexpr uint32_t kAdvAccessAddress = 0x8E89BED6;
constexpr uint32_t kTestAccessAddress = 0x71764129;
constexpr uint32_t kAdvCrcInit = 0x555555;

// The CRC-24 of the PDU bytes (LSB of each byte first) with the register started
// from `init` (bit 0 of init in position 0); the result holds position i in bit i.
uint32_t crc24(uint32_t init, const uint8_t* pdu, size_t n);
// The CRC as it goes on air: position 23 first, packed LSB first into 3 bytes.
void crc24_bytes(uint32_t crc, uint8_t out[3]);
// Whitening of the bits for a channel index (0-39): the 7-bit register x^7 + x^4 + 1
// started with position 0 = 1 and positions 1-6 = index bits 5..0. Its own inverse.
void whiten(Bits& bits, uint8_t channel_index);

// The radio channel (MHz above 2400) of an LE channel index, and back (255: none).
uint32_t rf_of_index(uint8_t index);
uint8_t index_of_rf(uint32_t rf_mhz);

// The Core's rules for a data-channel access address (no six equal bits in a row,
// not the advertising address nor one bit from it, not four equal bytes, at most
// 24 transitions, at least two transitions in the six most significant bits).
bool access_address_valid(uint32_t aa);

// One LE packet: the access address, the PDU bytes (2-byte header and payload),
// sent on a channel index with a CRC initialisation.
struct Packet {
  uint32_t access_address = kAdvAccessAddress;
  std::vector<uint8_t> pdu;
  uint32_t crc_init = kAdvCrcInit;
  uint8_t channel = 37;
  bool whitened = true;  // off for the direct test packets
};
// Preamble (alternating into the access address's first bit), access address,
// whitened PDU and CRC. `corrupt_crc` flips the CRC's last bit.
Bits encode(const Packet& p, bool corrupt_crc = false);

// What a receiver on `channel` correlating on `access_address` makes of the
// bits: the access address found after the preamble, the PDU length from its
// header (up to `max_length` payload bytes), the CRC checked with `crc_init`.
struct Decoded {
  bool sync = false, crc_ok = false;
  std::vector<uint8_t> pdu;  // header and payload, dewhitened
  uint32_t crc = 0;          // as received
};
Decoded decode(const Bits& air, uint32_t access_address, uint32_t crc_init, uint8_t channel,
               unsigned max_length = 255, bool whitened = true);

// Advertising-channel PDU types.
enum : uint8_t {
  kAdvInd = 0,
  kAdvDirectInd = 1,
  kAdvNonconnInd = 2,
  kScanReq = 3,
  kScanRsp = 4,
  kConnectReq = 5,
  kAdvScanInd = 6,
};
// An advertising-channel PDU: header (type, TxAdd, RxAdd, length) and payload.
std::vector<uint8_t> adv_pdu(uint8_t type, bool tx_add, bool rx_add, const std::vector<uint8_t>& payload);
// A data-channel PDU: LLID, NESN, SN, MD, length and payload.
std::vector<uint8_t> data_pdu(uint8_t llid, bool nesn, bool sn, bool md, const std::vector<uint8_t>& payload);

// LE encryption of a data PDU's payload: AES-CCM with a 4-byte MIC, the nonce
// of the 39-bit packet counter (the direction bit, set for the master's packets,
// above it) and the 8-byte IV, the header byte masked with 0xE3 as the only
// additional data. `key` is the session key as AES takes it; the IV and the
// counter in air order (least significant octet first).
std::vector<uint8_t> ccm_seal(const std::array<uint8_t, 16>& key, const std::array<uint8_t, 8>& iv, uint64_t counter,
                              bool from_master, uint8_t header, const std::vector<uint8_t>& payload);
// The payload of a sealed one (MIC removed); false, with nothing written, when
// its MIC does not hold or it is shorter than the MIC.
bool ccm_open(const std::array<uint8_t, 16>& key, const std::array<uint8_t, 8>& iv, uint64_t counter, bool from_master,
              uint8_t header, const std::vector<uint8_t>& sealed, std::vector<uint8_t>* payload);

// LE packets in a pcap file of link type 256: each record the pseudo-header
// (channel, signal, reference access address, flags: dewhitened, CRC checked and
// its result when given) and the packet from the access address to the CRC.
class LePcap {
 public:
  explicit LePcap(const std::string& path);
  ~LePcap();
  LePcap(const LePcap&) = delete;
  LePcap& operator=(const LePcap&) = delete;
  bool ok() const { return f_ != nullptr; }
  // A packet at virtual time `us`; `crc_ok` as the receiver judged it, or the CRC
  // left to the reader when `checked` is false.
  void write(const Packet& p, uint64_t us, bool checked = false, bool crc_ok = true, int8_t rssi = -50);
  size_t records() const { return records_; }

 private:
  std::FILE* f_;
  size_t records_ = 0;
};

}  // namespace sim::bleair
