// The coexistence UART and the external peer on its line: the frame (0x7E, L =
// message bytes + 1 unescaped, the message with 0x7D and 0x7E sent as 0x7D and the
// byte XOR 0x20, 0x7E), the receive FIFO with its count, flush, enable and overrun,
// status bits acknowledged by writing them back, and the peer's acknowledgements.
#include <gtest/gtest.h>

#include <vector>

#include "chip.h"
#include "clock_test_support.h"
#include "chip_coex_uart.h"
#include "chip_interrupts.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kStatus = sim::kCoexUartBase + 0x00, kControl = sim::kCoexUartBase + 0x0c,
                   kFifo = sim::kCoexUartBase + 0x14, kTx = sim::kCoexUartBase + 0x18,
                   kRx = sim::kCoexUartBase + 0x1c;

struct Rig {
  sim::Chip chip;
  sim::AddressSpace& m = chip.memory();
  sim::CoexUartPeer peer{chip};
  uint32_t waiting() { return m.read(kFifo, 4) >> 24 & 0x3f; }
  Bytes drain() {
    Bytes out;
    for (uint32_t n = waiting(); n; n = waiting())
      for (uint32_t i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(m.read(kRx, 4)));
    return out;
  }
  void transmit(const Bytes& bytes) {
    for (uint8_t b : bytes) m.write(kTx, 4, b);
  }
  void run(uint64_t ticks) { sim_test::run_events_for(chip.clock(), ticks); }
};

TEST(ChipCoexUart, FramesEscapeFlagAndEscapeBytesButNotTheLength) {
  struct Case {
    Bytes message, frame;
  };
  const Case cases[] = {
      {{0x01, 0x00, 0x00, 0x05}, {0x7e, 5, 0x01, 0x00, 0x00, 0x05, 0x7e}},
      {{0x06, 0x7e, 0x7d, 0x20}, {0x7e, 5, 0x06, 0x7d, 0x5e, 0x7d, 0x5d, 0x20, 0x7e}},
      {Bytes(0x7d, 0x11), [] {
         Bytes f = {0x7e, 0x7e};  // a length of 0x7e goes out as it is
         f.insert(f.end(), 0x7d, 0x11);
         f.push_back(0x7e);
         return f;
       }()},
  };
  for (const Case& c : cases) EXPECT_EQ(sim::CoexUartPeer::frame(c.message), c.frame) << c.message.size();
}

// The receive FIFO: nothing while receive is off; then the count in bits 24-29 (63 at
// most in view), data in order, the 65th byte lost with the overrun bit, a flush.
TEST(ChipCoexUart, ReceiveFifoCountsFlushesAndOverruns) {
  Rig r;
  r.peer.send_raw({1, 2, 3});
  EXPECT_EQ(r.waiting(), 0u) << "bytes while receive is off are lost";
  EXPECT_EQ(r.m.read(kStatus, 4), 0u);
  r.m.write(kControl, 4, 1);
  r.m.write(kFifo, 4, 0x00200020);  // init flushes; the flush bit reads back clear
  r.m.write(sim::kCoexUartBase + 0x08, 4, 0x12345678);  // the configuration word latches
  EXPECT_EQ(r.m.read(sim::kCoexUartBase + 0x08, 4), 0x12345678u);
  EXPECT_EQ(r.m.read(kFifo, 4), 0x00000020u);
  EXPECT_EQ(r.chip.coex_uart().flushes(), 1u);
  r.peer.send_raw({1, 2, 3});
  EXPECT_EQ(r.waiting(), 3u);
  EXPECT_EQ(r.m.read(kStatus, 4), sim::CoexUart::kRxData);
  EXPECT_EQ(r.m.read(kRx, 4), 1u);
  EXPECT_EQ(r.waiting(), 2u);
  r.m.write(kFifo, 4, 1u << 21);
  EXPECT_EQ(r.waiting(), 0u);
  EXPECT_EQ(r.m.read(kRx, 4), 0u);
  EXPECT_EQ(r.m.read(kStatus, 4), 0u);
  EXPECT_EQ(r.chip.coex_uart().flushes(), 2u);

  Bytes many(65);
  for (size_t i = 0; i < many.size(); ++i) many[i] = static_cast<uint8_t>(i);
  r.peer.send_raw(many);
  EXPECT_EQ(r.waiting(), 63u);
  EXPECT_EQ(r.chip.coex_uart().rx_waiting(), 64u);
  EXPECT_EQ(r.m.read(kStatus, 4), sim::CoexUart::kRxData | sim::CoexUart::kOverrun);
  const Bytes got = r.drain();
  EXPECT_EQ(got, Bytes(many.begin(), many.begin() + 64));
}

// A 1 written to a status bit clears it; received data still waiting sets bit 24 again
// with a new edge on line 136. Line errors keep only bits 0, 1, 25 and 26.
TEST(ChipCoexUart, StatusBitsClearByWritingThemBack) {
  Rig r;
  auto& irq = r.chip.interrupts();
  irq.set_edge(sim::kCoexUartLine, true);  // one pending per edge
  r.m.write(kControl, 4, 1);
  r.peer.send_raw({9});
  EXPECT_TRUE(irq.pending(sim::kCoexUartLine));
  irq.set_pending(sim::kCoexUartLine, false);
  r.m.write(kStatus, 4, sim::CoexUart::kRxData);
  EXPECT_EQ(r.m.read(kStatus, 4), sim::CoexUart::kRxData) << "the byte still waits";
  EXPECT_TRUE(irq.pending(sim::kCoexUartLine));
  irq.set_pending(sim::kCoexUartLine, false);
  r.drain();
  r.m.write(kStatus, 4, sim::CoexUart::kRxData);
  EXPECT_EQ(r.m.read(kStatus, 4), 0u);
  EXPECT_FALSE(irq.pending(sim::kCoexUartLine));

  r.peer.inject_line_error(0xffffffff, {0x55});
  EXPECT_EQ(r.m.read(kStatus, 4), 0x06000003u | sim::CoexUart::kRxData);
  EXPECT_TRUE(irq.pending(sim::kCoexUartLine));
  r.m.write(kStatus, 4, 0x02000001);
  EXPECT_EQ(r.m.read(kStatus, 4), 0x04000002u | sim::CoexUart::kRxData);
  EXPECT_EQ(r.drain(), Bytes{0x55});
  r.m.write(kStatus, 4, 0x07030103);
  EXPECT_EQ(r.m.read(kStatus, 4), 0u);
}

// What the controller transmits is unframed; each message but an acknowledgement is
// acknowledged with {0, its bytes 1 and 2, its type} after the peer's delay; frames
// whose length does not match are dropped, and a closing flag may open the next frame.
TEST(ChipCoexUart, PeerUnframesAndAcknowledgesMessages) {
  Rig r;
  r.m.write(kControl, 4, 1);
  // Bytes before the first flag are no frame; a doubled flag opens once: {6, 0x7e, 9}.
  r.transmit({2, 0x05, 0x7e, 0x7e, 4, 0x06, 0x7d, 0x5e, 0x09, 0x7e});
  ASSERT_EQ(r.peer.messages.size(), 1u);
  EXPECT_EQ(r.peer.messages[0], (Bytes{0x06, 0x7e, 0x09}));
  ASSERT_EQ(r.peer.acks_sent.size(), 1u);
  EXPECT_EQ(r.peer.acks_sent[0], (Bytes{0, 0x7e, 0x09, 0x06}));
  r.run(r.peer.ack_delay - 1);
  EXPECT_EQ(r.waiting(), 0u);
  r.run(1);
  EXPECT_EQ(r.drain(), (Bytes{0x7e, 5, 0, 0x7d, 0x5e, 0x09, 0x06, 0x7e}));

  r.peer.clear();
  r.transmit({3, 0x07, 0x7e});  // the closing flag opened this one, but L says 2 bytes
  r.transmit({2, 0x08, 0x7e, 4, 0x00, 0x01, 0x02, 0x7e});  // {8}, then an acknowledgement
  EXPECT_EQ(r.peer.messages, (std::vector<Bytes>{{0x08}, {0x00, 0x01, 0x02}}));
  EXPECT_EQ(r.peer.reports(), (std::vector<Bytes>{{0x08}}));
  EXPECT_EQ(r.peer.acks_sent, (std::vector<Bytes>{{0, 0, 0, 0x08}})) << "an acknowledgement is not acknowledged";

  r.peer.clear();
  r.peer.set_ack_mode(sim::CoexUartPeer::AckMode::WrongType);
  r.transmit({4, 0x06, 0x01, 0x02, 0x7e});
  EXPECT_EQ(r.peer.acks_sent, (std::vector<Bytes>{{0, 0x01, 0x02, 0x07}}));
  r.peer.set_ack_mode(sim::CoexUartPeer::AckMode::Silent);
  r.transmit({4, 0x06, 0x01, 0x02, 0x7e});
  EXPECT_EQ(r.peer.messages.size(), 2u);
  EXPECT_EQ(r.peer.acks_sent.size(), 1u);
}

}  // namespace
