// The basic-rate air coding of the simulated Bluetooth air, bit by bit as the
// radio sends it (each vector holds one bit per element, in transmission order):
// the sync word and access code of a LAP, the header with its HEC, the payload
// header and CRC, whitening by the clock, the 1/3 and 2/3 FEC, whole packets and
// their decoding, the DV's two parts among them. Hardware only: nothing here
// calls firmware.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace sim::btair {

using Bits = std::vector<uint8_t>;  // one bit (0 or 1) per element, first sent first

// The 64-bit sync word of a LAP, bit i = the i-th bit sent.
uint64_t sync_word(uint32_t lap);
// Preamble, sync word and trailer (72 bits).
Bits access_code(uint32_t lap);
Bits access_code_of_sync(uint64_t sync);

// The 8-bit HEC of the 10 header bits (LT_ADDR bits 0-2, TYPE 3-6, FLOW 7, ARQN 8,
// SEQN 9), the LFSR started from the UAP (or the check initialisation).
uint8_t hec(uint16_t header10, uint8_t uap);
// The CRC-16 of the bits, the register started from the UAP in its low 8 bits.
uint16_t crc16(const Bits& bits, uint8_t uap);

// The whitening sequence for the clock's bits 1-6.
Bits whitening(uint32_t clock, size_t n);
void whiten(Bits& bits, uint32_t clock);

Bits fec13(const Bits& bits);
// Majority of each 3 bits.
Bits unfec13(const Bits& bits);
// Rate 2/3: each 10 bits (zero-padded) become 15, the shortened Hamming code.
Bits fec23(const Bits& bits);
// Decodes rate 2/3, correcting one error per codeword; the count of codewords
// corrected (a syndrome that no single error explains counts as failed).
Bits unfec23(const Bits& bits, uint32_t* corrected = nullptr, uint32_t* failed = nullptr);

// Little-endian bit order: bit 0 of byte 0 first.
Bits to_bits(const uint8_t* data, size_t n_bytes);
Bits to_bits(uint32_t value, unsigned n_bits);
std::vector<uint8_t> to_bytes(const Bits& bits);
uint32_t from_bits(const Bits& bits, size_t at, unsigned n);

struct Header {
  uint8_t lt_addr = 0, type = 0, flow = 1, arqn = 0, seqn = 0;
};

// The payload coding of a basic-rate type: payload header of 1 (single slot) or
// 2 bytes, CRC, FEC 2/3. A DV (TYPE 8) carries its 80-bit voice field first,
// without FEC or CRC, then its data field, coded as a DM1's (1-byte payload
// header, up to 9 bytes, CRC-16 over header and data, FEC 2/3); `max_payload` is
// its data part's.
struct TypeInfo {
  bool has_payload, two_byte_header, crc, fec23;
  uint16_t max_payload;
  uint8_t slots;
  uint8_t voice_bytes = 0;  // DV: 10
};
TypeInfo type_info(uint8_t type);

struct Packet {
  Header header;
  uint8_t llid = 2, payload_flow = 1;
  std::vector<uint8_t> payload;  // user bytes (without payload header and CRC); a DV's data part
  std::vector<uint8_t> voice;    // a DV's voice field (10 bytes; a shorter one is sent padded with zeros)
};

// A whole basic-rate ACL or control packet on air for the piconet of `lap` and
// `uap` at `clock` (whitening from its bits 1-6).
Bits encode(const Packet& p, uint32_t lap, uint8_t uap, uint32_t clock);

// What a receiver makes of the bits: the access code must be the LAP's (at most
// `max_ac_errors` bit errors), then the header's HEC and the payload's CRC.
struct Decoded {
  bool sync = false, hec_ok = false, crc_ok = false;
  Header header;
  uint8_t llid = 0, payload_flow = 0;
  std::vector<uint8_t> payload;  // a DV's data part
  std::vector<uint8_t> voice;    // a DV's voice field (no check covers it)
};
Decoded decode(const Bits& air, uint32_t lap, uint8_t uap, uint32_t clock, unsigned max_ac_errors = 0);
// The same for a receiver correlating on the 64-bit sync word `sync`.
Decoded decode_sync(const Bits& air, uint64_t sync, uint8_t uap, uint32_t clock, unsigned max_ac_errors = 0);

}  // namespace sim::btair
