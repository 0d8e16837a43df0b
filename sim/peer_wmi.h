// The host driver's side of WMI on "WLAN_CTRL", for tests: builds commands (first
// word, then TLVs), the firmware-initialisation requests, and reads the events and
// HAL-format answers the firmware writes back.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace sim::wmi {

using Bytes = std::vector<uint8_t>;

inline void put32(Bytes& b, size_t at, uint32_t v) {
  if (b.size() < at + 4) b.resize(at + 4);
  std::memcpy(b.data() + at, &v, 4);
}
inline uint32_t get32(const Bytes& b, size_t at) {
  uint32_t v = 0;
  if (at + 4 <= b.size()) std::memcpy(&v, b.data() + at, 4);
  return v;
}

// A TLV: header {length, tag} and `len` bytes of `fill`.
inline Bytes tlv(uint32_t tag, uint32_t len, uint8_t fill = 0) {
  Bytes b(4 + len, fill);
  put32(b, 0, tag << 16 | len);
  return b;
}
// A TLV whose value is the given words.
inline Bytes tlv_words(uint32_t tag, std::initializer_list<uint32_t> words) {
  Bytes b = tlv(tag, static_cast<uint32_t>(4 * words.size()));
  size_t at = 4;
  for (uint32_t w : words) put32(b, (at += 4) - 4, w);
  return b;
}

inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// A command: id with its route marker (0x20 unless given) and the TLVs behind it.
inline Bytes command(uint32_t id, std::initializer_list<Bytes> tlvs, uint32_t marker = 0x20) {
  Bytes m;
  put32(m, 0, (id & 0xffffff) | marker << 24);
  Bytes rest = cat(tlvs);
  m.insert(m.end(), rest.begin(), rest.end());
  return m;
}

// A firmware-initialisation request: its word, the total length, then `body`.
inline Bytes init_request(uint32_t word, const Bytes& body) {
  Bytes m(8);
  put32(m, 0, word);
  m.insert(m.end(), body.begin(), body.end());
  put32(m, 4, static_cast<uint32_t>(m.size()));
  return m;
}

// WMI_INIT_CMDID with the host's ABI version {major.minor, build, "TVK_ML"}.
inline Bytes wmi_init(uint32_t major, uint32_t minor, uint32_t build) {
  Bytes fixed = tlv_words(74, {major << 24 | minor, build, 0x5f4b5654, 0x00004c4d, 0, 0, 0});
  return command(0x1, {fixed, tlv(75, 160), tlv(18, 0)});
}

// An event's id (bytes 0-2) when byte 3 carries the event marker, else 0.
inline uint32_t event_id(const Bytes& m) {
  return m.size() >= 4 && m[3] == 0x80 ? get32(m, 0) & 0xffffff : 0;
}
// A HAL-format message's type (u16 at 0).
inline uint16_t hal_type(const Bytes& m) { return m.size() >= 2 ? static_cast<uint16_t>(m[0] | m[1] << 8) : 0xffff; }

}  // namespace sim::wmi
