/*
 * Turns packets into the bit sequence sent on air and back again, one vector element per bit.
 * Sending builds header plus HEC, an optional voice field, and a body of payload header, data and
 * CRC, then applies the cipher to the body, one whitening run over all of it, and FEC to the
 * header and body separately. Receiving undoes those steps in exactly the reverse order, so a
 * change to one side needs its mirror on the other. The table of packet types steers both
 * directions, and nothing is kept between calls.
 */
#include "chip_bt_air_code.h"
#include "chip_bt_air_edr.h"

#include <bitset>

namespace sim::btair {

namespace {
// The 64-bit PN sequence that covers the sync word (bit i = p_i).
constexpr uint64_t kPn = 0x83848D96BBCC54FCull;
// The (64,30) expurgated BCH code's generator, degree 34 (octal 260534236651).
constexpr uint64_t kSyncGenerator = 0260534236651ull;

// A serial LFSR division: register bit i is position i; each input bit is
// XOR-ed with the top position and fed back into the taps.
template <unsigned N>
uint32_t lfsr(uint32_t reg, uint32_t taps, const Bits& in, size_t from, size_t n) {
  for (size_t i = from; i < from + n; ++i) {
    const uint32_t fb = (in[i] ^ (reg >> (N - 1))) & 1;
    // The top position is dropped by the mask after it has been used in fb, so the register never
    // grows beyond N bits.
    reg = (reg << 1) & ((1u << N) - 1);
    if (fb) reg ^= taps;
  }
  return reg;
}
// The register's positions read out from the top one down: bit j = j-th sent.
template <unsigned N>
uint32_t read_out(uint32_t reg) {
  // This reversal lets callers pass the result to to_bits, which emits bit 0 first: the register's
  // top position is then the first check bit sent.
  uint32_t out = 0;
  for (unsigned j = 0; j < N; ++j) out |= ((reg >> (N - 1 - j)) & 1) << j;
  return out;
}
}  // namespace

uint64_t sync_word(uint32_t lap) {
  lap &= 0xFFFFFF;
  // Information bits: the LAP and the 6-bit Barker sequence chosen by its top bit.
  uint64_t x = lap;
  // The two 6-bit patterns are complements of each other. LAP 0x9E8B33 has its top bit set, so x
  // becomes 0x139E8B33.
  x |= uint64_t{(lap >> 23) & 1 ? 0x13u : 0x2Cu} << 24;
  const uint64_t xt = x ^ (kPn >> 34);  // the information bits covered by p34..p63
  // Parity: D^34 x~(D) modulo the generator.
  uint64_t r = xt << 34;
  // Long division from the top: each step clears one bit of 63 to 34 by lining the generator's
  // highest term up with it, leaving the remainder in the low 34 bits.
  for (int bit = 63; bit >= 34; --bit)
    if ((r >> bit) & 1) r ^= kSyncGenerator << (bit - 34);
  const uint64_t codeword = (xt << 34) | (r & ((1ull << 34) - 1));
  // Covering with the whole sequence cancels the earlier XOR on the information bits, so bits 34
  // to 63 of the result are x itself and only the parity stays scrambled.
  return codeword ^ kPn;
}

Bits access_code(uint32_t lap) { return access_code_of_sync(sync_word(lap)); }

Bits access_code_of_sync(uint64_t s) {
  Bits b;
  const uint8_t s0 = s & 1, s63 = (s >> 63) & 1;
  // With s0 = 1 this sends 1, 0, 1, 0 and the sync word goes on with 1, so the alternation
  // continues across the boundary.
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>((i & 1) ? s0 ^ 1 : s0));  // ends opposite s0
  for (int i = 0; i < 64; ++i) b.push_back(static_cast<uint8_t>((s >> i) & 1));
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>((i & 1) ? s63 : s63 ^ 1));
  return b;
}

// The UAP is the register's starting value rather than part of the input, so a receiver using
// another UAP computes a different check from the same header.
uint8_t hec(uint16_t header10, uint8_t uap) {
  const Bits in = to_bits(header10, 10);
  // D^8 + D^7 + D^5 + D^2 + D + 1: taps at positions 0, 1, 2, 5, 7.
  const uint32_t reg = lfsr<8>(uap, 0xA7, in, 0, in.size());
  return static_cast<uint8_t>(read_out<8>(reg));
}

uint16_t crc16(const Bits& bits, uint8_t uap) {
  // D^16 + D^12 + D^5 + 1.
  const uint32_t reg = lfsr<16>(uap, 0x1021, bits, 0, bits.size());
  return static_cast<uint16_t>(read_out<16>(reg));
}

// Bit 0 of the clock and the bits above 6 have no effect. Because position 6 starts set, the
// register is never zero and the first output is always 1; clock 0 gives 1, 0, 0, 1, 0 and so on.
Bits whitening(uint32_t clock, size_t n) {
  // D^7 + D^4 + 1: clock bit 1 in position 0 up to clock bit 6 in position 5,
  // position 6 set.
  uint32_t reg = 0x40 | ((clock >> 1) & 0x3F);
  Bits out(n);
  for (size_t i = 0; i < n; ++i) {
    const uint32_t o = (reg >> 6) & 1;
    out[i] = static_cast<uint8_t>(o);
    reg = (reg << 1) & 0x7F;
    if (o) reg ^= 0x11;  // feedback into positions 0 and 4
  }
  return out;
}

// Each call starts the sequence afresh, so fields that share a run must be joined before the call.
// Applying it twice with the same clock restores the bits.
void whiten(Bits& bits, uint32_t clock) {
  const Bits w = whitening(clock, bits.size());
  for (size_t i = 0; i < bits.size(); ++i) bits[i] ^= w[i];
}

Bits fec13(const Bits& bits) {
  Bits out;
  out.reserve(bits.size() * 3);
  for (uint8_t b : bits) out.insert(out.end(), 3, b);
  return out;
}

Bits unfec13(const Bits& bits) {
  Bits out;
  // One wrong bit in a triple is outvoted, two wrong bits flip the result. An incomplete triple at
  // the end is dropped.
  for (size_t i = 0; i + 3 <= bits.size(); i += 3)
    out.push_back(static_cast<uint8_t>(bits[i] + bits[i + 1] + bits[i + 2] >= 2));
  return out;
}

namespace {
// (D + 1)(D^4 + D + 1) = D^5 + D^4 + D^2 + 1.
constexpr uint32_t kFec23Taps = 0x15;
// Reads exactly 10 bits, so the word must already be padded to that length.
uint32_t fec23_parity(const Bits& word) { return read_out<5>(lfsr<5>(0, kFec23Taps, word, 0, 10)); }
}  // namespace

// The output is a whole number of 15-bit codewords: 24 input bits become 3 words, 45 bits. The
// padding is not marked, so the receiver relies on the payload header's length to ignore it.
Bits fec23(const Bits& bits) {
  Bits out;
  for (size_t at = 0; at < bits.size(); at += 10) {
    Bits word(10, 0);
    for (size_t i = 0; i < 10 && at + i < bits.size(); ++i) word[i] = bits[at + i];
    const uint32_t parity = fec23_parity(word);
    out.insert(out.end(), word.begin(), word.end());
    for (unsigned j = 0; j < 5; ++j) out.push_back(static_cast<uint8_t>((parity >> j) & 1));
  }
  return out;
}

Bits unfec23(const Bits& bits, uint32_t* corrected, uint32_t* failed) {
  uint32_t fixed = 0, bad = 0;
  Bits out;
  // Recomputes the parity from the received information bits and compares it with the received
  // parity; zero means the word is a valid codeword.
  auto syndrome = [](const Bits& cw) {
    Bits info(cw.begin(), cw.begin() + 10);
    uint32_t p = 0;
    for (unsigned j = 0; j < 5; ++j) p |= uint32_t{cw[10 + j]} << j;
    return fec23_parity(info) ^ p;
  };
  for (size_t at = 0; at + 15 <= bits.size(); at += 15) {
    Bits cw(bits.begin() + static_cast<long>(at), bits.begin() + static_cast<long>(at) + 15);
    if (syndrome(cw)) {
      bool ok = false;
      // Tries each single flip until the syndrome vanishes. The factor D + 1 gives every codeword
      // even weight, so two errors can't be mistaken for one and count as failed, while three may
      // be turned into a wrong codeword.
      for (unsigned k = 0; k < 15 && !ok; ++k) {
        cw[k] ^= 1;
        if (!syndrome(cw)) ok = true;
        else cw[k] ^= 1;
      }
      ++(ok ? fixed : bad);
    }
    // A failed word still yields its 10 bits as received, which keeps later words in position and
    // leaves the damage for the CRC to find.
    out.insert(out.end(), cw.begin(), cw.begin() + 10);
  }
  if (corrected) *corrected = fixed;
  if (failed) *failed = bad;
  return out;
}

Bits to_bits(const uint8_t* data, size_t n_bytes) {
  Bits b;
  b.reserve(n_bytes * 8);
  for (size_t i = 0; i < n_bytes; ++i)
    for (unsigned k = 0; k < 8; ++k) b.push_back(static_cast<uint8_t>((data[i] >> k) & 1));
  return b;
}
// n_bits must not exceed 32, the width of the value being shifted.
Bits to_bits(uint32_t value, unsigned n_bits) {
  Bits b(n_bits);
  for (unsigned k = 0; k < n_bits; ++k) b[k] = static_cast<uint8_t>((value >> k) & 1);
  return b;
}
// A last partial byte is filled from its low end, its remaining high bits staying zero.
std::vector<uint8_t> to_bytes(const Bits& bits) {
  std::vector<uint8_t> out((bits.size() + 7) / 8, 0);
  for (size_t i = 0; i < bits.size(); ++i) out[i / 8] |= static_cast<uint8_t>((bits[i] & 1) << (i % 8));
  return out;
}
// Bits past the end of the vector read as zero without any signal, so callers check the length
// first when that matters.
uint32_t from_bits(const Bits& bits, size_t at, unsigned n) {
  uint32_t v = 0;
  for (unsigned k = 0; k < n && at + k < bits.size(); ++k) v |= uint32_t{bits[at + k] & 1u} << k;
  return v;
}

// A type without a payload makes encode stop after the header and decode_sync report crc_ok with
// nothing checked.
TypeInfo type_info(uint8_t type) {
  switch (type & 0xF) {
    case 0:
    case 1: return {false, false, false, false, 0, 1, 0};    // NULL, POLL
    case 3: return {true, false, true, true, 17, 1, 0};      // DM1
    case 4: return {true, false, true, false, 27, 1, 0};     // DH1
    case 8: return {true, false, true, true, 9, 1, 10};      // DV: voice field, then the data field
    case 9: return {true, false, false, false, 29, 1, 0};    // AUX1
    case 10: return {true, true, true, true, 121, 3, 0};     // DM3
    case 11: return {true, true, true, false, 183, 3, 0};    // DH3
    case 14: return {true, true, true, true, 224, 5, 0};     // DM5
    case 15: return {true, true, true, false, 339, 5, 0};    // DH5
    default: return {false, false, false, false, 0, 1, 0};   // FHS and the voice types are not coded here
  }
}

// The same TYPE code means different things by rate: 8 is a DV with voice at basic rate but a
// voiceless 83-byte packet here. The air bits don't tell which, so sender and receiver must pass
// the same edr value.
TypeInfo type_info(uint8_t type, bool edr) {
  if (!edr) return type_info(type);
  switch (type & 0xF) {
    case 4: return {true, true, true, false, 54, 1, 0};     // 2-DH1
    case 8: return {true, true, true, false, 83, 1, 0};     // 3-DH1
    case 10: return {true, true, true, false, 367, 3, 0};   // 2-DH3
    case 11: return {true, true, true, false, 552, 3, 0};   // 3-DH3
    case 14: return {true, true, true, false, 679, 5, 0};   // 2-DH5
    case 15: return {true, true, true, false, 1021, 5, 0};  // 3-DH5
    default: return type_info(type);                        // NULL, POLL, DM1 and the rest keep their coding
  }
}

Bits encode(const Packet& p, uint32_t lap, uint8_t uap, uint32_t clock) { return encode(p, lap, uap, clock, false); }

Bits encode(const Packet& p, uint32_t lap, uint8_t uap, uint32_t clock, bool edr, const Bits* cipher) {
  Bits air = access_code(lap);
  const Header& h = p.header;
  // LT_ADDR 1, TYPE 11, FLOW 1, ARQN 0, SEQN 1 gives 1 + 88 + 128 + 512 = 0x2D9.
  const uint16_t h10 = static_cast<uint16_t>((h.lt_addr & 7) | (h.type & 0xF) << 3 | (h.flow & 1) << 7 |
                                             (h.arqn & 1) << 8 | (h.seqn & 1) << 9);
  Bits header = to_bits(h10, 10);
  const Bits hec_bits = to_bits(hec(h10, uap), 8);
  header.insert(header.end(), hec_bits.begin(), hec_bits.end());
  // Header and payload share one whitening run.
  const TypeInfo t = type_info(h.type, edr);
  // A DV's voice field: whitened, never FEC-coded.
  Bits voice;
  if (t.voice_bytes) {
    std::vector<uint8_t> v(t.voice_bytes, 0);
    // A voice vector longer than the field is cut, so the data field's position depends on the
    // type alone.
    for (size_t i = 0; i < v.size() && i < p.voice.size(); ++i) v[i] = p.voice[i];
    voice = to_bits(v.data(), v.size());
  }
  Bits body;
  if (t.has_payload) {
    const size_t n = p.payload.size();
    // LLID 2, flow 1 and 5 bytes give 2 + 4 + 40 = 0x2E in the short form. The payload must fit
    // the length field, 31 bytes in the short form and 1023 in the long one, as the mask limits
    // only the field and not the data appended below.
    Bits ph = t.two_byte_header
                  ? to_bits(static_cast<uint32_t>((p.llid & 3) | (p.payload_flow & 1) << 2 | (n & 0x3FF) << 3), 16)
                  : to_bits(static_cast<uint32_t>((p.llid & 3) | (p.payload_flow & 1) << 2 | (n & 0x1F) << 3), 8);
    body = ph;
    const Bits data = to_bits(p.payload.data(), n);
    body.insert(body.end(), data.begin(), data.end());
    // The CRC is taken over the plain bits, so a receiver has to decipher before it can check.
    if (t.crc) {
      const Bits crc = to_bits(crc16(body, uap), 16);
      body.insert(body.end(), crc.begin(), crc.end());
    }
    // Encryption covers the payload header, the data and the CRC.
    if (cipher)
      for (size_t i = 0; i < body.size() && i < cipher->size(); ++i) body[i] ^= (*cipher)[i];
  }
  Bits white = header;
  white.insert(white.end(), voice.begin(), voice.end());
  white.insert(white.end(), body.begin(), body.end());
  whiten(white, clock);
  // Position in the whitening run where the body starts: 18 normally, 98 for a DV.
  const size_t data_at = 18 + voice.size();
  const Bits hdr(white.begin(), white.begin() + 18);
  const Bits pay(white.begin() + static_cast<long>(data_at), white.end());
  const Bits hdr_coded = fec13(hdr);
  air.insert(air.end(), hdr_coded.begin(), hdr_coded.end());
  air.insert(air.end(), white.begin() + 18, white.begin() + static_cast<long>(data_at));
  // FEC comes after whitening, so parity and padding bits go out unwhitened.
  const Bits pay_coded = t.fec23 ? fec23(pay) : pay;
  air.insert(air.end(), pay_coded.begin(), pay_coded.end());
  return air;
}

Decoded decode(const Bits& air, uint32_t lap, uint8_t uap, uint32_t clock, unsigned max_ac_errors) {
  return decode_sync(air, sync_word(lap), uap, clock, max_ac_errors, false);
}

Decoded decode_sync(const Bits& air, uint64_t s, uint8_t uap, uint32_t clock, unsigned max_ac_errors) {
  return decode_sync(air, s, uap, clock, max_ac_errors, false);
}

// Fields are filled in as each stage succeeds, and an early return leaves the later flags false.
// Callers should therefore read sync, hec_ok and crc_ok before using what they guard.
Decoded decode_sync(const Bits& air, uint64_t s, uint8_t uap, uint32_t clock, unsigned max_ac_errors, bool edr,
                    const Bits* cipher) {
  Decoded d;
  if (air.size() < 72 + 54) return d;
  unsigned errors = 0;
  // Only the 64 sync bits are compared; offset 4 skips the preamble, and the trailer isn't looked
  // at either.
  for (unsigned i = 0; i < 64; ++i) errors += (air[4 + i] ^ ((s >> i) & 1)) & 1;
  if (errors > max_ac_errors) return d;
  d.sync = true;
  // Long enough for the header, a 2-byte payload header, the largest 10-bit length and a CRC, 8234
  // bits in all.
  const Bits w = whitening(clock, 18 + 16 + 8 * 1023 + 16);
  Bits hdr = unfec13(Bits(air.begin() + 72, air.begin() + 72 + 54));
  for (size_t i = 0; i < hdr.size(); ++i) hdr[i] ^= w[i];
  const uint16_t h10 = static_cast<uint16_t>(from_bits(hdr, 0, 10));
  // The TYPE decides how everything after it is coded, so a HEC mismatch ends decoding here with
  // d.header still at its defaults.
  if (hec(h10, uap) != from_bits(hdr, 10, 8)) return d;
  d.hec_ok = true;
  d.header = {static_cast<uint8_t>(h10 & 7), static_cast<uint8_t>(h10 >> 3 & 0xF), static_cast<uint8_t>(h10 >> 7 & 1),
              static_cast<uint8_t>(h10 >> 8 & 1), static_cast<uint8_t>(h10 >> 9 & 1)};
  const TypeInfo t = type_info(d.header.type, edr);
  if (!t.has_payload) {
    d.crc_ok = true;
    return d;
  }
  // A DV's voice field comes first, uncoded.
  const size_t voice_bits = 8u * t.voice_bytes;
  if (air.size() < 72 + 54 + voice_bits) return d;
  if (voice_bits) {
    Bits v(air.begin() + 72 + 54, air.begin() + static_cast<long>(72 + 54 + voice_bits));
    for (size_t i = 0; i < v.size(); ++i) v[i] ^= w[18 + i];
    d.voice = to_bytes(v);
  }
  const size_t data_at = 18 + voice_bits;
  Bits rest(air.begin() + static_cast<long>(72 + 54 + voice_bits), air.end());
  // The correction counts are not kept; a codeword that could not be repaired shows up through the
  // CRC.
  if (t.fec23) rest = unfec23(rest);
  for (size_t i = 0; i < rest.size() && data_at + i < w.size(); ++i) rest[i] ^= w[data_at + i];
  // Cipher bit 0 belongs to the first payload header bit, not to the packet header or the voice
  // field.
  if (cipher)
    for (size_t i = 0; i < rest.size() && i < cipher->size(); ++i) rest[i] ^= (*cipher)[i];
  const unsigned phn = t.two_byte_header ? 16 : 8;
  if (rest.size() < phn) return d;
  const uint32_t ph = from_bits(rest, 0, phn);
  d.llid = ph & 3;
  d.payload_flow = ph >> 2 & 1;
  const size_t n = t.two_byte_header ? (ph >> 3 & 0x3FF) : (ph >> 3 & 0x1F);
  // A DM1 with 6 bytes needs 8 + 48 + 16 = 72 bits, while its 8 codewords deliver 80; the surplus
  // is padding and is ignored.
  const size_t need = phn + 8 * n + (t.crc ? 16 : 0);
  if (rest.size() < need) return d;
  // The payload is stored before the CRC is judged, so it is present even when crc_ok ends up
  // false.
  d.payload = to_bytes(Bits(rest.begin() + phn, rest.begin() + static_cast<long>(phn + 8 * n)));
  if (t.crc) {
    const Bits covered(rest.begin(), rest.begin() + static_cast<long>(phn + 8 * n));
    d.crc_ok = crc16(covered, uap) == from_bits(rest, phn + 8 * n, 16);
  } else {
    d.crc_ok = true;
  }
  return d;
}

}  // namespace sim::btair
