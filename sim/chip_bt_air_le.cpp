/*
 * Turns LE packets into the bits of the simulated air and back, and records them in a capture
 * file. A PDU built by adv_pdu or data_pdu goes through encode, which appends the CRC and then
 * whitens both; decode undoes this in reverse and needs the same channel, CRC start value and
 * whitening choice. The capture writer takes the packet itself, not its air bits, and computes the
 * CRC anew. Apart from the open file and its record count, no state lasts between calls.
 */
#include "chip_bt_air_le.h"

#include <algorithm>

#include "chip_bt_air_pcap.h"

namespace sim::bleair {

namespace {
constexpr uint32_t kCrcPoly = 0x00065B;  // x^24 + x^10 + x^9 + x^6 + x^4 + x^3 + x + 1, without x^24
constexpr uint32_t kLinkType = 256;
// Pseudo-header flags: dewhitened, signal power valid, reference access address
// valid, CRC checked, CRC valid.
constexpr uint16_t kDewhitened = 0x0001, kSignalValid = 0x0002, kRefAaValid = 0x0010, kCrcChecked = 0x0400,
                   kCrcValid = 0x0800;

void put(std::vector<uint8_t>& b, uint64_t v, int n) { btair::pcap_put(b, v, n); }

// A PDU: the first header byte, the length byte, the payload. Sized once and filled
// in place (growing a two-byte vector by the payload trips GCC's -O3 bounds check).
std::vector<uint8_t> with_header(uint8_t first, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> pdu(2 + payload.size());
  pdu[0] = first;
  // The length field is one byte, so a payload may have at most 255 bytes.
  pdu[1] = static_cast<uint8_t>(payload.size());
  std::copy(payload.begin(), payload.end(), pdu.begin() + 2);
  return pdu;
}

}  // namespace

uint32_t crc24(uint32_t init, const uint8_t* pdu, size_t n) {
  uint32_t r = init & 0xFFFFFF;
  for (size_t i = 0; i < n; ++i) {
    for (int b = 0; b < 8; ++b) {
      // The bit leaving position 23 is combined with the next data bit; the polynomial is added
      // only when they differ.
      const uint32_t fb = ((r >> 23) ^ (pdu[i] >> b)) & 1;
      r = (r << 1) & 0xFFFFFF;
      if (fb) r ^= kCrcPoly;
    }
  }
  return r;
}

void crc24_bytes(uint32_t crc, uint8_t out[3]) {
  out[0] = out[1] = out[2] = 0;
  // Air bit k is register position 23 - k. Register 0x800000 gives bytes 01 00 00, and register 1
  // gives 00 00 80.
  for (int k = 0; k < 24; ++k)
    if (crc >> (23 - k) & 1) out[k / 8] = static_cast<uint8_t>(out[k / 8] | 1u << (k % 8));
}

void whiten(Bits& bits, uint8_t channel_index) {
  // Position i of the register in bit i.
  uint32_t r = 1;
  // Index 37 (100101) sets positions 1, 4 and 6 besides position 0, so the register starts at
  // 0x53. Position 0 keeps it from starting at zero, which would whiten nothing.
  for (int k = 0; k < 6; ++k) r |= (channel_index >> (5 - k) & 1u) << (k + 1);
  for (uint8_t& bit : bits) {
    const uint32_t out = r >> 6 & 1;
    bit = static_cast<uint8_t>(bit ^ out);
    r = (r << 1) & 0x7F;
    if (out) r ^= 0x11;  // the output enters position 0 and is added into position 4
  }
}

uint32_t rf_of_index(uint8_t index) {
  if (index == 37) return 2;
  if (index == 38) return 26;
  if (index == 39) return 80;
  if (index > 39) return 0;
  // The data channels step around the advertising channel at 26: index 10 is 24 and index 11 is
  // 28. Zero, returned above for a bad index, is no channel's frequency.
  return index < 11 ? 4 + 2u * index : 6 + 2u * index;
}

uint8_t index_of_rf(uint32_t rf_mhz) {
  for (uint8_t i = 0; i < 40; ++i)
    if (rf_of_index(i) == rf_mhz) return i;
  return 255;
}

bool access_address_valid(uint32_t aa) {
  int run = 1;
  for (int i = 1; i < 32; ++i) {
    // The run counts the equal bits ending at bit i. Six still pass; the seventh refuses the
    // address.
    run = ((aa >> i) & 1) == ((aa >> (i - 1)) & 1) ? run + 1 : 1;
    if (run > 6) return false;
  }
  const uint32_t d = aa ^ kAdvAccessAddress;
  // d & (d - 1) clears the lowest set bit, so zero means a single differing bit: 0x8E89BED7 gives
  // d = 1 and is refused.
  if (d == 0 || (d & (d - 1)) == 0) return false;
  const uint32_t b = aa & 0xFF;
  if (aa == (b | b << 8 | b << 16 | b << 24)) return false;
  int transitions = 0, top = 0;
  for (int i = 1; i < 32; ++i) {
    const bool t = ((aa >> i) & 1) != ((aa >> (i - 1)) & 1);
    transitions += t;
    if (i >= 27) top += t;  // the pairs among bits 26-31
  }
  return transitions <= 24 && top >= 2;
}

Bits encode(const Packet& p, bool corrupt_crc) {
  Bits out = btair::to_bits((p.access_address & 1) ? 0x55u : 0xAAu, 8);
  const Bits aa = btair::to_bits(p.access_address, 32);
  out.insert(out.end(), aa.begin(), aa.end());
  Bits body = btair::to_bits(p.pdu.data(), p.pdu.size());
  uint8_t crc[3];
  crc24_bytes(crc24(p.crc_init, p.pdu.data(), p.pdu.size()), crc);
  // This bit is register position 0, the last one sent. Whitening keeps the flip, so the receiver
  // sees exactly one wrong bit.
  if (corrupt_crc) crc[2] ^= 0x80;
  const Bits c = btair::to_bits(crc, 3);
  body.insert(body.end(), c.begin(), c.end());
  // Preamble and access address stay unwhitened, because the receiver matches the address before
  // it dewhitens.
  if (p.whitened) whiten(body, p.channel);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Decoded decode(const Bits& air, uint32_t access_address, uint32_t crc_init, uint8_t channel, unsigned max_length,
               bool whitened) {
  Decoded d;
  // The shortest packet has an empty payload: preamble, address, header and CRC, 80 bits.
  if (air.size() < 8 + 32 + 16 + 24) return d;
  const uint32_t aa = btair::from_bits(air, 8, 32);
  if (aa != access_address) return d;
  d.sync = true;
  Bits body(air.begin() + 40, air.end());
  // The length is itself whitened, so everything after the address is dewhitened first and the
  // surplus cut off below.
  if (whitened) whiten(body, channel);
  const uint32_t length = btair::from_bits(body, 8, 8);
  // Returns with sync set, crc_ok false and the PDU empty. A length of 27 needs (2 + 27 + 3) * 8 =
  // 256 bits.
  if (length > max_length || body.size() < (2 + length + 3) * 8) return d;
  body.resize((2 + length + 3) * 8);
  std::vector<uint8_t> bytes = btair::to_bytes(body);
  d.pdu.assign(bytes.begin(), bytes.begin() + 2 + length);
  uint8_t want[3];
  crc24_bytes(crc24(crc_init, d.pdu.data(), d.pdu.size()), want);
  // Holds the bytes in air order, first received lowest, so it is not directly comparable with the
  // register value from crc24.
  d.crc = bytes[2 + length] | bytes[3 + length] << 8 | static_cast<uint32_t>(bytes[4 + length]) << 16;
  d.crc_ok = want[0] == bytes[2 + length] && want[1] == bytes[3 + length] && want[2] == bytes[4 + length];
  return d;
}

std::vector<uint8_t> adv_pdu(uint8_t type, bool tx_add, bool rx_add, const std::vector<uint8_t>& payload) {
  // Type 5 with both flags gives 0xC5.
  return with_header(static_cast<uint8_t>((type & 0xF) | (tx_add ? 0x40 : 0) | (rx_add ? 0x80 : 0)), payload);
}

std::vector<uint8_t> data_pdu(uint8_t llid, bool nesn, bool sn, bool md, const std::vector<uint8_t>& payload) {
  // LLID 2 with SN and MD set gives 2 | 8 | 16 = 0x1A.
  return with_header(static_cast<uint8_t>((llid & 3) | (nesn ? 4 : 0) | (sn ? 8 : 0) | (md ? 16 : 0)), payload);
}

// If the file cannot be opened, f_ stays null: ok() tells, and write and the destructor do
// nothing.
LePcap::LePcap(const std::string& path) : f_(std::fopen(path.c_str(), "wb")) {
  if (f_) btair::pcap_header(f_, kLinkType);
}

LePcap::~LePcap() {
  if (f_) std::fclose(f_);
}

void LePcap::write(const Packet& p, uint64_t us, bool checked, bool crc_ok, int8_t rssi) {
  if (!f_) return;
  std::vector<uint8_t> r;
  // Index 37 gives 0, index 0 gives 1 and index 38 gives 12: this field counts by frequency, not
  // by channel index.
  r.push_back(static_cast<uint8_t>((rf_of_index(p.channel) - 2) / 2));  // RF channel: (MHz - 2402) / 2
  r.push_back(static_cast<uint8_t>(rssi));
  r.push_back(0);  // noise power (not valid)
  r.push_back(0);  // access address offenses
  put(r, p.access_address, 4);
  uint16_t flags = kDewhitened | kSignalValid | kRefAaValid;
  // The valid flag is set only together with the checked flag, so an unchecked packet's `crc_ok`
  // is ignored.
  if (checked) flags = static_cast<uint16_t>(flags | kCrcChecked | (crc_ok ? kCrcValid : 0));
  put(r, flags, 2);
  // The address appears twice on purpose: above as the pseudo-header's reference, here as the
  // start of the packet.
  put(r, p.access_address, 4);
  r.insert(r.end(), p.pdu.begin(), p.pdu.end());
  uint8_t crc[3];
  crc24_bytes(crc24(p.crc_init, p.pdu.data(), p.pdu.size()), crc);
  // The CRC is recomputed and would be right, so a packet judged bad gets the same bit flipped as
  // in encode. Otherwise the bytes would contradict the flags.
  if (checked && !crc_ok) crc[2] ^= 0x80;
  r.insert(r.end(), crc, crc + 3);
  btair::pcap_record(f_, us, r);
  ++records_;
}

}  // namespace sim::bleair
