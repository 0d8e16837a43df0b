// Fuzz target: received ANT air bytes. The firmware boots once; each input sets
// the expected packet length (byte 0: 13, or an advanced-burst length of 1 to 3
// units), whether every packet is accepted (byte 0 bit 7, the packet-error-rate
// test), the byte count the radio reports (byte 1) and the air bytes (the rest,
// at most the radio's 42-byte buffer). The reception check must keep every read
// and write inside the radio record and the engine's receive buffer, and a good
// packet must leave exactly the expected payload length.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ant.h"
#include "boot_harness.h"
#include "chip.h"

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
  if (size < 2) return 0;
  (void)firmware();
  const uint8_t units = data[0] & 3;
  ant_engine.packet_length = units ? static_cast<uint8_t>(8 * units + 6) : uint8_t{13};
  ant_engine.per.armed = data[0] >> 7;
  ant_engine.transfer_state = 0;
  ant_engine.current = 0;
  ant_channels[0].network = data[0] >> 2 & 7;
  ant_radio.rx_count = data[1];
  const size_t n = size - 2 < sizeof ant_radio.rx_air ? size - 2 : sizeof ant_radio.rx_air;
  std::memset(ant_radio.rx_air, 0, sizeof ant_radio.rx_air);
  if (n) std::memcpy(ant_radio.rx_air, data + 2, n);
  ant_step.received = 0;
  ant_rx_done();
  if (ant_step.received && ant_radio.rx_count != ant_engine.packet_length + 2) {
    std::fprintf(stderr, "a reception of %u bytes was taken for a %u-byte packet\n", ant_radio.rx_count,
                 ant_engine.packet_length);
    std::abort();
  }
  return 0;
}
