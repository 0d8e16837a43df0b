// Fuzz target: a received ANT packet as the baseband leaves it, through the
// receive window's frame end (`SLC_AntRxDone`) into the engine's reception check
// or the RF test's counters. The firmware boots once; each input sets the
// expected packet length (byte 0 bits 0-1: 13, or an advanced-burst length of 1 to
// 3 units), the network (bits 2-4), the RF test (bit 6) and whether every packet
// is accepted (bit 7, the packet-error-rate test); the receive status (byte 1),
// the header's first byte and its length byte (bytes 2, 3) and the received bytes
// (the rest, at most 64, into the exchange memory's receive area). Every read and
// write must stay inside the baseband record's 42-byte buffer, the radio record
// and the engine's receive buffer, and a good packet must leave exactly the
// expected payload length.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ant.h"
#include "ant_baseband.h"
#include "boot_harness.h"
#include "chip.h"
#include "pfal_lc_regs.h"

namespace {

struct Firmware {
  sim::Chip chip;
  Firmware() {
    (void)boot_harness::power_on(chip);
    boot_harness::run_boot(chip);
    chip.run_until_idle();
    ant_engine_reset();  // the network values a host reset sets
  }
};

Firmware& firmware() {
  static Firmware* fw = new Firmware;
  return *fw;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  (void)firmware();
  const uint8_t units = data[0] & 3;
  ant_engine.packet_length = units ? static_cast<uint8_t>(8 * units + 6) : uint8_t{13};
  ant_engine.per.armed = data[0] >> 7;
  ant_engine.transfer_state = 0;
  ant_engine.current = 0;
  ant_channels[0].network = data[0] >> 2 & 7;
  ant_radio.rf_test = data[0] >> 6 & 1;
  ant_radio.packet_length = static_cast<uint8_t>(9 + (data[3] & 0x1F));
  ant_radio.rx_length = ant_radio.rf_test ? static_cast<uint8_t>(ant_radio.packet_length - 9)
                                          : static_cast<uint8_t>(ant_engine.packet_length + 2 - 7);
  ant_bb.live = 1;
  pfal_bb_out(BB_RX_STATUS, data[1]);
  pfal_bb_out(BB_RX_LE_HEADER, static_cast<uint32_t>(data[2]) | static_cast<uint32_t>(data[3]) << 16);
  const size_t n = size - 4 < 64 ? size - 4 : 64;
  for (size_t i = 0; i < 64; i += 4) {
    uint32_t w = 0;
    for (size_t k = 0; k < 4; ++k)
      if (i + k < n) w |= static_cast<uint32_t>(data[4 + i + k]) << (8 * k);
    pfal_xm_out(BB_XM_RX_PAYLOAD + static_cast<uint32_t>(i), w);
  }
  ant_step.received = 0;
  (void)SLC_AntRxDone(nullptr);
  if (!ant_radio.rf_test && ant_step.received && ant_radio.rx_count != ant_engine.packet_length + 2) {
    std::fprintf(stderr, "a reception of %u bytes was taken for a %u-byte packet\n", ant_radio.rx_count,
                 ant_engine.packet_length);
    std::abort();
  }
  return 0;
}
