// Fuzz target: a received ANT packet as the baseband leaves it, through the
// receive window's frame end (`SLC_AntRxDone`) into the engine's reception check
// or the RF test's counters. The firmware boots once; each input sets the
// expected packet length (byte 0 bits 0-1: 13, or an advanced-burst length of 1 to
// 3 units), the network (bits 2-4), the RF test (bit 6) and whether every packet
// is accepted (bit 7, the packet-error-rate test); the receive status (byte 1),
// the header's first byte and its length byte (bytes 2, 3) and the received bytes
// (the rest, at most 64, into the exchange memory's receive area). With byte 0 bit
// 5 a good packet then goes through the transfer analysis and the advanced-burst
// negotiation: the last byte gives the running transfer (bits 3-4 its kind, bit 5
// this side sends it), the byte before it the transmit flags T, so they see any
// received flags, command bytes, sizes and hop lists. Every read and write must
// stay inside the baseband record's 42-byte buffer, the radio record, the
// engine's receive buffer and the transfer's buffers, and a good packet must
// leave exactly the expected payload length.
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
  if ((data[0] & 0x20) && !ant_radio.rf_test && ant_step.received && size >= 6) {
    // The transfer analysis and the negotiation on the received payload (the
    // state machine after them queues host events, which wake a firmware task:
    // the air tests run it).
    const uint8_t ctl = data[size - 1];
    const bool sender = (ctl & 0x20) != 0;
    ant_engine.transfer_state = static_cast<uint8_t>((ctl >> 3 & 3) | (sender ? 4 : 0));
    ant_transfer.tx_flags = data[size - 2];
    const uint8_t r = ant_step.rx[4];
    const uint8_t result = ant_transfer_check(r);
    if ((result == 2 || result == 4) && (r & 1))
      (void)ant_adv_negotiate(ant_step.rx, sender, ant_step.now, ant_channels[0].rf);
    ant_engine.transfer_state = 0;
    ant_transfer = AntTransfer{};
    ant_engine.packet_length = 13;
  }
  return 0;
}
