#include "chip_bt_air_pcap.h"

#include "chip_bt_air_edr.h"

#include <vector>

namespace sim::btair {

namespace {
constexpr uint32_t kLinkType = 255;
// Record flags: dewhitened, payload in the clear, reference LAP valid, data present,
// reference UAP valid, HEC checked and passed, CRC checked and passed.
constexpr uint16_t kDewhitened = 0x0001, kClear = 0x0008, kRefLap = 0x0010, kData = 0x0020, kRefUap = 0x0080, kHecChecked = 0x0100,
                   kHecPass = 0x0200, kCrcChecked = 0x0400, kCrcPass = 0x0800;

void put(std::vector<uint8_t>& b, uint64_t v, int n) { pcap_put(b, v, n); }
}  // namespace

void pcap_put(std::vector<uint8_t>& b, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void pcap_header(std::FILE* f, uint32_t link_type) {
  std::vector<uint8_t> h;
  put(h, 0xA1B2C3D4, 4);
  put(h, 2, 2);
  put(h, 4, 2);
  put(h, 0, 4);
  put(h, 0, 4);
  put(h, 65535, 4);
  put(h, link_type, 4);
  std::fwrite(h.data(), 1, h.size(), f);
}

void pcap_record(std::FILE* f, uint64_t us, const std::vector<uint8_t>& r) {
  std::vector<uint8_t> rec;
  put(rec, us / 1000000, 4);
  put(rec, us % 1000000, 4);
  put(rec, r.size(), 4);
  put(rec, r.size(), 4);
  std::fwrite(rec.data(), 1, rec.size(), f);
  std::fwrite(r.data(), 1, r.size(), f);
  std::fflush(f);
}

AirPcap::AirPcap(const std::string& path) : f_(std::fopen(path.c_str(), "wb")) {
  if (f_) pcap_header(f_, kLinkType);
}

AirPcap::~AirPcap() {
  if (f_) std::fclose(f_);
}

void AirPcap::write(const Packet& p, uint8_t channel, uint32_t lap, uint8_t uap, uint64_t us, bool hec_ok,
                    bool crc_ok, bool edr) {
  if (!f_) return;
  const Header& h = p.header;
  const uint16_t h10 = static_cast<uint16_t>((h.lt_addr & 7) | (h.type & 0xF) << 3 | (h.flow & 1) << 7 |
                                             (h.arqn & 1) << 8 | (h.seqn & 1) << 9);
  const TypeInfo t = type_info(h.type, edr);
  // The payload rate: 1 Mb/s, or 2 (2-DH1, 2-DH3, 2-DH5) and 3 Mb/s for the EDR types.
  const uint8_t rate = !edr || !t.has_payload ? 0 : edr_2mbps(h.type) ? 1 : 2;
  std::vector<uint8_t> r;
  r.push_back(channel);
  r.push_back(0);     // signal power (not valid)
  r.push_back(0);     // noise power (not valid)
  r.push_back(0);     // access code offenses
  // The transport (ACL; SCO for a DV, which the dissector reads as voice and data
  // fields) and the payload rate.
  r.push_back(static_cast<uint8_t>((t.voice_bytes ? 0x10 : 0x30) | rate));
  r.push_back(0);     // corrected header bits
  put(r, 0, 2);       // corrected payload bits
  put(r, lap & 0xFFFFFF, 4);
  put(r, (lap & 0xFFFFFF) | uint32_t{uap} << 24, 4);
  put(r, h10 | uint32_t{hec(h10, uap)} << 10, 4);
  uint16_t flags = kDewhitened | kRefLap | kRefUap | kHecChecked | (hec_ok ? kHecPass : 0);
  std::vector<uint8_t> body;
  if (t.has_payload) {
    flags |= kData | kClear;  // the record holds the payload as sent, never the cipher text
    const size_t n = p.payload.size();
    Bits bits = t.two_byte_header
                    ? to_bits(static_cast<uint32_t>((p.llid & 3) | (p.payload_flow & 1) << 2 | (n & 0x3FF) << 3), 16)
                    : to_bits(static_cast<uint32_t>((p.llid & 3) | (p.payload_flow & 1) << 2 | (n & 0x1F) << 3), 8);
    const Bits data = to_bits(p.payload.data(), n);
    bits.insert(bits.end(), data.begin(), data.end());
    if (t.crc) {
      flags |= kCrcChecked | (crc_ok ? kCrcPass : 0);
      const Bits crc = to_bits(crc16(bits, uap), 16);
      bits.insert(bits.end(), crc.begin(), crc.end());
    }
    body = to_bytes(bits);
    if (t.voice_bytes) {
      // A DV's voice field comes first, then its data field.
      std::vector<uint8_t> voice(t.voice_bytes, 0);
      for (size_t i = 0; i < voice.size() && i < p.voice.size(); ++i) voice[i] = p.voice[i];
      body.insert(body.begin(), voice.begin(), voice.end());
    }
  }
  put(r, flags, 2);
  r.insert(r.end(), body.begin(), body.end());
  pcap_record(f_, us, r);
  ++records_;
}

}  // namespace sim::btair
