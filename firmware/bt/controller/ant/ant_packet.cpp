// The ANT air packet: the sync word from the network value, the CRC seeded by the
// network value, whitening of long payloads, every byte bit-reversed on the air.
#include <cstring>

#include "ant.h"

namespace {

// Swaps nibbles, then bit pairs, then neighbouring bits: 0x12 becomes 0x21, 0x84 and finally 0x48.
uint8_t reverse(uint8_t b) {
  b = static_cast<uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = static_cast<uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
  return static_cast<uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

}  // namespace

void ant_sync_word(uint16_t network, uint8_t out[2]) {
  out[0] = reverse(static_cast<uint8_t>(network >> 8));
  out[1] = reverse(static_cast<uint8_t>(network));
}

uint16_t ant_crc_seed(uint16_t network) {
  // The low byte goes in first, the opposite of the sync word's order; swapping them would change
  // every CRC.
  return ant_crc16_update(ant_crc16_update(0xFFFF, static_cast<uint8_t>(network)), static_cast<uint8_t>(network >> 8));
}

void ant_whiten(uint8_t* payload, uint32_t n, bool new_data) {
  // Payloads of 13 bytes or fewer stay unwhitened.
  if (n <= 13) return;
  if (!new_data) {
    // Without new data only byte 4 is XORed; a repeat call with the same arguments undoes it.
    payload[4] ^= ant_whitening[4];
    return;
  }
  for (uint32_t i = 0; i < n && i < sizeof ant_whitening; ++i) payload[i] ^= ant_whitening[i];
}

uint32_t ant_air_build(const uint8_t* payload, uint32_t n, uint16_t network, uint8_t* out) {
  if (n > 30) return 0;
  uint16_t crc = ant_crc_seed(network);
  // The CRC covers the bytes before reversal, so the receiver must reverse first. out needs n + 2
  // bytes, at most 32.
  for (uint32_t i = 0; i < n; ++i) crc = ant_crc16_update(crc, payload[i]);
  for (uint32_t i = 0; i < n; ++i) out[i] = reverse(payload[i]);
  out[n] = reverse(static_cast<uint8_t>(crc >> 8));
  out[n + 1] = reverse(static_cast<uint8_t>(crc));
  return n + 2;
}

bool ant_air_check(const uint8_t* air, uint32_t n, uint16_t network, uint8_t* payload) {
  if (n > 30) return false;
  uint16_t crc = ant_crc_seed(network);
  for (uint32_t i = 0; i < n + 2; ++i) {
    const uint8_t b = reverse(air[i]);
    // payload is filled even when the check then fails.
    if (i < n) payload[i] = b;
    crc = ant_crc16_update(crc, b);
  }
  // An armed per accepts packets whatever their CRC.
  return crc == 0 || ant_engine.per.armed;
}
