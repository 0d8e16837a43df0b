// The E0 key stream of basic-rate encryption on the simulated air: four shift
// registers (25, 31, 33 and 39 cells) and the summation combiner, initialised from
// the encryption key Kc', the master's BD_ADDR and the master clock's bits 1-26,
// restarted for every packet. The chip's baseband and the remote devices use it;
// it is this air's own and shares nothing with the firmware. Hardware only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "chip_bt_air_code.h"

namespace sim::btair {

// `n` key-stream bits, first produced first. `clock` is CLK26-1 (the master
// clock shifted right by one); `kc` and `addr` are taken byte 0 first.
Bits e0_keystream(const uint8_t kc[16], const uint8_t addr[6], uint32_t clock, size_t n);

// The cipher a packet's payload takes on the air: its key stream XORed onto the
// payload header, data and CRC before whitening (and off again after it).
struct E0Cipher {
  uint8_t kc[16];
  uint8_t master[6];
};
// The key stream a packet sent at master clock `clk` (CLK27-0) needs for `n` bits.
Bits e0_packet_stream(const E0Cipher& c, uint32_t clk, size_t n);

}  // namespace sim::btair
