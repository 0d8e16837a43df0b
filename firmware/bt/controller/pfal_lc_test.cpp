// The link controller's platform layer on the baseband model: clock arithmetic,
// slot offsets between piconets, the frame-sync report through interrupt 111,
// stopping the baseband, the register reset and packet programming.
#include <gtest/gtest.h>

#include "bt_llm.h"
#include "bt_services.h"
#include "chip_io.h"
#include "diag_test_support.h"
#include "firmware_test.h"
#include "pfal_lc.h"
#include "pfal_lc_regs.h"
#include "sys_db.h"

namespace {

// Both constants count the same 19.2 MHz counter: 312.5 us × 19.2 is 6000, and 1 ms is 19200.
constexpr uint64_t kTick = 6000;  // counter ticks in one 312.5 us clock tick
constexpr uint64_t kMs = 19200;

bool operator==(const BT_Clock& a, const BT_Clock& b) { return a.clock == b.clock && a.fraction == b.fraction; }

diag_test::Host boot_bt(sim::Chip& chip) {
  diag_test::boot(chip, 230);
  return diag_test::Host(chip);
}

// A clock value is a 28-bit tick count plus a fraction of 0 to 4999, in sixteenths of a
// microsecond. A fraction sum of 5000 carries into the ticks, as {5, 2500} + {1, 2500} = {7, 0}. A
// negative one borrows: {10, 100} - {3, 200} gives 100 - 200 + 5000 = 4900 and 10 - 3 - 1 = 6.
// Rounding up adds 3 ticks, or 4 when the fraction is not zero, and clears the fraction, so
// {0xFFFFFFE, 1} wraps to {2, 0}.
TEST(PfalLcClock, ArithmeticWrapsCarriesAndRounds) {
  enum Op { Add, Sub, Units, Round };
  const struct {
    Op op;
    BT_Clock a, b;
    uint32_t units;
    BT_Clock want;
  } kCases[] = {
      {Add, {0xFFFFFFF, 4999}, {0, 1}, 0, {0, 0}},
      {Add, {5, 2500}, {1, 2500}, 0, {7, 0}},
      {Sub, {0, 0}, {0, 1}, 0, {0xFFFFFFF, 4999}},
      {Sub, {10, 100}, {3, 200}, 0, {6, 4900}},
      {Units, {}, {}, 4999, {0, 4999}},
      {Units, {}, {}, 5000, {1, 0}},
      {Round, {8, 0}, {}, 0, {11, 0}},
      {Round, {8, 1}, {}, 0, {12, 0}},
      {Round, {0xFFFFFFE, 1}, {}, 0, {2, 0}},
  };
  for (const auto& c : kCases) {
    // Rounding works in place, so the result has to start as a copy of the first operand; the
    // other operations take a separate output.
    BT_Clock out = c.a;
    switch (c.op) {
      case Add: PFAL_LC_ClockAdd(&c.a, &c.b, &out); break;
      case Sub: PFAL_LC_ClockSub(&c.a, &c.b, &out); break;
      case Units: PFAL_LC_ClockFromUnits(c.units, &out); break;
      case Round: PFAL_LC_ClockRoundUp(&out); break;
    }
    EXPECT_TRUE(out == c.want) << c.op << ": " << out.clock << "," << out.fraction;
  }
  // The complement form of a negative duration subtracts it; the output may alias.
  BT_Clock d, c = {100, 10};
  // Four units negated act as {0xFFFFFFF, 4995}. Added to {100, 10} that carries once and wraps to
  // {100, 5}, and the extra unit below brings it to {100, 6}.
  PFAL_LC_ClockFromUnits(4, &d);
  PFAL_LC_ClockNegate(&d);
  PFAL_LC_ClockAdd(&c, &d, &c);
  BT_Clock one = {0, 1};
  PFAL_LC_ClockAdd(&c, &one, &c);  // the complement is one unit short of -d
  EXPECT_TRUE(c == (BT_Clock{100, 6}));
  // The order is taken around the 28-bit wrap: 2 lies four ticks after 0xFFFFFFE, although it is
  // the smaller number.
  EXPECT_TRUE(BT_ClockAtOrAfter(2, 0xFFFFFFE));
  EXPECT_FALSE(BT_ClockAtOrAfter(0xFFFFFFE, 2));
}

FW_TEST(PfalLcClock, SlotOffsetsBetweenPiconetsAndTheOffsetInForceIsRestored) {
  auto host = boot_bt(chip);
  host.component([] { LLM_serverInit(); });  // the link manager's piconet records
  ASSERT_NE(SYS_DB_piconets[0], nullptr);
  ASSERT_NE(SYS_DB_piconets[1], nullptr);
  chip.run_for(1234567);
  const struct {
    BT_Clock difference;
    // The expected microseconds are the difference within one frame of four ticks (1250 us), with
    // the remainder cut off. {3, 4999} is 19999 units, and 19999 / 16 gives 1249; {4, 0} is a
    // whole frame and gives 0. Only the low two bits of the tick count matter, so 0x0FFFFFFF gives
    // the same result as 3.
    uint16_t us;
  } kCases[] = {{{3, 4999}, 1249}, {{4, 0}, 0}, {{1, 16}, 313}, {{0x0FFFFFFF, 4999}, 1249}};
  static PFAL_LC_SlotOffset out;
  static sim::BtBaseband::ClockValue at;
  for (const auto& c : kCases) {
    SYS_DB_piconets[1]->offset = {0x123456, 1000};
    PFAL_LC_ClockAdd(&SYS_DB_piconets[1]->offset, &c.difference, &SYS_DB_piconets[0]->offset);
    host.component([&chip] {
      // Puts a recognisable offset in force before the call, so the check after it can tell that
      // the same offset is in force again.
      out_dword(PFAL_BB_BASE + BB_CLK_OPERAND, 77);
      out_dword(PFAL_BB_BASE + BB_CLK_OPERAND + 4, 4321);
      out_dword(PFAL_BB_BASE + BB_CLK_CMD, BB_CLK_SET_OFFSET);
      SYS_DB_SetLinkClockOffset(&out, SYS_DB_piconets[0], SYS_DB_piconets[1]);
      // Read straight after the call: the expected instant is computed from this reading, so it
      // must fall in the same four-tick frame of piconet A as the call, or it would come out four
      // ticks later.
      at = chip.bt_baseband().native();
    });
    EXPECT_EQ(out.microseconds, c.us) << c.difference.clock << "," << c.difference.fraction;
    EXPECT_TRUE(chip.bt_baseband().offset_in_force() == (sim::BtBaseband::ClockValue{77, 4321}));
    // The instant: piconet B's clock at the last frame boundary of piconet A's clock.
    BT_Clock native = {at.word, static_cast<uint16_t>(at.fraction)};
    BT_Clock a_now, frame, want;
    // Native time plus A's offset is A's clock. Clearing the low two bits and the fraction gives
    // the frame start, subtracting A's offset returns to native time, and adding B's offset gives
    // B's clock at that instant.
    PFAL_LC_ClockAdd(&native, &SYS_DB_piconets[0]->offset, &a_now);
    frame = {a_now.clock & ~3u, 0};
    PFAL_LC_ClockSub(&frame, &SYS_DB_piconets[0]->offset, &frame);
    PFAL_LC_ClockAdd(&frame, &SYS_DB_piconets[1]->offset, &want);
    EXPECT_EQ(out.clock, want.clock);
  }
}

FW_TEST(PfalLcClock, FrameSyncReportsEveryDividerPlusOnePulsesWithTheCapturedClock) {
  auto host = boot_bt(chip);
  static uint32_t mode;
  // The handler is registered before bit 7 of the interrupt enable is set, so no frame-sync
  // interrupt can arrive without it.
  host.component([] {
    PFAL_LC_RegisterIsr();
    mode = PFAL_LC_SetClockCtxMode(1);
    pfal_bb_set_bit(BB_INT_ENABLE, 7);
  });
  ASSERT_NE(PFAL_LC_Ctx.intc, nullptr);
  EXPECT_EQ(mode, 2u);
  EXPECT_EQ(chip.bt_baseband().latch(BB_CLK_CTRL), 2u);
  // With divider d one pulse in d + 1 is reported: eight pulses give 8 reports for 0 and 8 / 4 = 2
  // for 3. The eighth pulse is reported in both cases, so the clock left at the end is that of the
  // last pulse.
  for (uint8_t divider : {0, 3}) {
    LLM_CXM_frameSyncReport = {0, divider};
    llm_standin.lte_metrics = 0;
    uint64_t start = chip.clock().now();
    for (uint32_t i = 1; i <= 8; ++i)
      chip.clock().schedule_at(start + i * 10 * kTick + 1200, [&chip] { chip.bt_baseband().frame_sync_pulse(); });
    // The last pulse comes 80 ticks and 1200 counts after the start, which leaves nearly ten ticks
    // for its interrupt to be handled.
    chip.run_for(90 * kTick);
    EXPECT_EQ(llm_standin.lte_metrics, divider == 0 ? 8u : 2u) << int(divider);
    uint64_t last = start + 80 * kTick + 1200;
    EXPECT_EQ(llm_standin.lte_clock.clock, (last / kTick) & BT_CLOCK_MASK);
    // A tick is 6000 counts but 5000 clock units, hence the factor 10 / 12: 1200 counts into a
    // tick are 1000 units.
    EXPECT_EQ(llm_standin.lte_clock.fraction, (last % kTick) * 10 / 12);  // 1/16 us into the tick
    EXPECT_EQ(chip.bt_baseband().status() & 0x80, 0u);  // acknowledged each time
  }
  // Mode 0 writes nothing.
  chip.memory().write(PFAL_BB_BASE + BB_CLK_CTRL, 4, 5);
  // The register was preset to 5, which differs from the 2 written by mode 1, so a write of either
  // kind would show.
  host.component([] { mode = PFAL_LC_SetClockCtxMode(0); });
  EXPECT_EQ(mode, 0u);
  EXPECT_EQ(chip.bt_baseband().latch(BB_CLK_CTRL), 5u);
}

FW_TEST(PfalLcClock, StopBasebandQuietsTheInterruptsAfterTheNextTickAndAborts) {
  auto host = boot_bt(chip);
  chip.memory().write(PFAL_BB_BASE + BB_INT_ENABLE, 4, 0xFFFFFFFF);
  chip.memory().write(PFAL_BB_BASE + BB_INT_STATUS, 4, 0xFF);
  static uint64_t took;
  static uint32_t status;
  host.component([&chip] {
    // Time is taken on the simulated clock inside the component, so it covers the stop call alone.
    uint64_t t0 = chip.clock().now();
    PFAL_LC_StopBaseband();
    took = chip.clock().now() - t0;
    status = chip.bt_baseband().status();
  });
  EXPECT_FALSE(chip.core().halted());
  EXPECT_LE(took, kTick + 100);  // the wait ended at the next clock tick
  // From all ones, bits 0 to 5 and bit 7 are cleared, while bit 6 and everything above bit 7 stay
  // enabled. The status check below uses the same mask, 0xBF, and so says nothing about bit 6.
  EXPECT_EQ(chip.bt_baseband().latch(BB_INT_ENABLE), 0xFFFFFF40u);
  EXPECT_EQ(status & 0xBF, 0u);
  EXPECT_EQ(chip.bt_baseband().latch(BB_ABORT) & 2, 2u);  // the slot operation was cancelled
}

// Reads a whole 32-bit word at a byte offset into the exchange memory; callers mask or shift when
// only a byte or halfword counts.
uint32_t xm(sim::Chip& chip, uint32_t off) { return chip.memory().read(PFAL_BB_EXCHANGE + off, 4); }

FW_TEST(PfalLcBaseband, ResetWritesTheResetValuesAndGatherTables) {
  auto host = boot_bt(chip);
  // The registers and memory are filled beforehand with the opposite of what is expected, ones
  // where zeros should appear and zeros where the template goes, so a value the reset fails to
  // write is noticed.
  for (uint32_t off : {0x0B0u, 0x068u, 0x1A0u, 0x1A4u, 0x0C0u})
    chip.memory().write(PFAL_BB_BASE + off, 4, 0xFFFFFFFF);
  for (uint32_t off = 0xEE4; off < 0xF64; off += 4) chip.memory().write(PFAL_BB_EXCHANGE + off, 4, 0);
  for (uint32_t off = 0x450; off < 0x460; off += 4) chip.memory().write(PFAL_BB_EXCHANGE + off, 4, 0xFFFFFFFF);
  host.component([] { PFAL_LC_ResetClockState(); });
  // Several registers hold absolute addresses into the exchange memory, so their expected values
  // are built from its base.
  constexpr uint32_t X = PFAL_BB_EXCHANGE;
  const struct {
    uint32_t off, value;
  } kRegs[] = {{0x000, 0},        {0x004, 0},        {0x00C, 0},        {0x010, 0},        {0x028, 0},
               {0x030, 0},        {0x034, 0},        {0x048, 0},        {0x068, 0},
               {0x06C, 0},        {0x070, 2},        {0x074, 0},        {0x078, 78},       {0x0B0, 0x0C},
               {0x0B4, 0x18},     {0x0B8, 0},        {0x0C0, 8},        {0x0C8, 0xFF},     {0x0D8, 0},
               {0x0DC, X + 0x450}, {0x0E0, X + 0xEB0}, {0x0E4, X + 0xEBC}, {0x0E8, X + 0xEC4},
               {0x0EC, X + 0xECC}, {0x0F0, X + 0xEBC}, {0x0F4, 0},        {0x14C, 0},
               {0x150, X + 0x430}, {0x1A0, 0},        {0x1A4, 0x40},     {0x1E8, 12},       {0x1EC, 2},
               {0x37C, 0},        {0x3A0, 1}};
  for (const auto& r : kRegs) EXPECT_EQ(chip.bt_baseband().latch(r.off), r.value) << std::hex << r.off;
  EXPECT_EQ(chip.bt_baseband().status() & 0x3E, 0u);
  EXPECT_EQ(chip.memory().read(0xFB440130, 4), 0xFB29u);
  EXPECT_EQ(chip.memory().read(0xFB440134, 4), 0xFB29u);
  EXPECT_EQ(xm(chip, 0x430) & 0xFFFF, 8u);
  EXPECT_EQ(xm(chip, 0x434), 0x000C0004u);  // {4, 0x000C}
  EXPECT_EQ(xm(chip, 0xECC), 0x0C74001Du);  // {29, 0x0C74}
  EXPECT_EQ(xm(chip, 0xED0), 0u);
  for (uint32_t off = 0x450; off < 0x460; off += 4) EXPECT_EQ(xm(chip, off), 0u) << std::hex << off;  // the block
  // The encryption engine's blocks got their template: A0 flags, B0 flags, the
  // counter blocks' last byte.
  EXPECT_EQ(xm(chip, 0xEE4) & 0xFF, 0x01u);
  EXPECT_EQ(xm(chip, 0xEF4) & 0xFF, 0x49u);
  // The top byte of a little-endian word is its last in memory: these are the bytes at 0xF53 and
  // 0xF63, each the end of a 16-byte block counted from 0xEE4.
  EXPECT_EQ(xm(chip, 0xF50) >> 24, 0x01u);
  EXPECT_EQ(xm(chip, 0xF60) >> 24, 0x01u);
  EXPECT_EQ(PFAL_LC_Ctx.fixed_channel, 2);
  EXPECT_EQ(PFAL_LC_Ctx.fixed_channel_owner, 1);
}

// Types 0x1F and 0x0F share their low four bits, yet bit 4 moves the rate from 0 to 2. Bit 4 is
// not enough by itself, since 0x13 stays at rate 0.
FW_TEST(PfalLcBaseband, PacketHeadersAndTheRateOfEachType) {
  auto host = boot_bt(chip);
  const struct {
    uint32_t type, rate;
  } kRates[] = {{0x14, 1}, {0x18, 2}, {0x13, 0}, {0x1F, 2}, {0x0F, 0}, {0x1C, 1}};
  static uint32_t type;
  for (const auto& r : kRates) {
    type = r.type;
    host.component([] { PFAL_LC_ProgramTxPacket(type, 0, 1, 0, 0); });
    EXPECT_EQ(pfal_rm_rate, r.rate) << std::hex << r.type;
  }
  host.component([] {
    PFAL_LC_ProgramTxPacket(0x1E, 1, 7, 1, 0);
    PFAL_LC_ProgramTxPayloadHeader(27, 1, 2);
  });
  // The address 7 is in the low bits, type 0x1E starts at bit 8, and the 5 from bit 16 is flow and
  // seqn set with arqn clear.
  EXPECT_EQ(xm(chip, BB_XM_TX_HEADER), 0x00051E07u);
  // The length 27 (0x1B) starts at bit 16; the low 6 is 2 | 1 << 2.
  EXPECT_EQ(xm(chip, BB_XM_TX_PAYLOAD_HEADER), 0x001B0006u);
  host.component([] {
    static const uint8_t addr[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    PFAL_LC_SetAddress(addr);
    PFAL_LC_ProgramLeTxHeader(5, 1, 3, 34);  // RxAdd keeps its low bit only
  });
  EXPECT_EQ(chip.bt_baseband().latch(BB_ADDR_LO), 0x44332211u);
  EXPECT_EQ(chip.bt_baseband().latch(BB_ADDR_HI), 0x6655u);
  // 0x22 is the length 34 and 0xC5 is 5 | 1 << 6 | 1 << 7. An unmasked RxAdd of 3 would spill into
  // bit 8 and give 0x1C5.
  EXPECT_EQ(xm(chip, BB_XM_TX_HEADER), 0x002200C5u);
  EXPECT_EQ(PFAL_LC_stats.le_tx, 1u);
  // The key fills the four words 0x04C-0x058, little-endian; 0x05C is not the key's.
  const uint32_t after_key = chip.bt_baseband().latch(0x05C);
  host.component([] {
    // The buffer runs four bytes past the 16-byte key, so copying a fifth word would put
    // 0xA5A5A5A5 into 0x05C.
    static const uint8_t key[20] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09,
                                    0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0xA5, 0xA5, 0xA5, 0xA5};
    PFAL_LC_SetEncryptionKey(key);
  });
  const uint32_t kKeyWords[] = {0x03020100, 0x07060504, 0x0B0A0908, 0x0F0E0D0C};
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(chip.bt_baseband().latch(0x04C + 4 * i), kKeyWords[i]) << i;
  EXPECT_EQ(chip.bt_baseband().latch(0x05C), after_key);
  // Received headers decode field by field.
  PFAL_BB_RxHeader h = pfal_bb_decode_rx_header(0x00051E07);
  EXPECT_EQ(h.lt_addr, 7);
  // Only the low four bits of the type are decoded, so the 0x1E sent comes back as 0xE.
  EXPECT_EQ(h.type, 0xE);
  EXPECT_EQ(h.flow + 2 * h.arqn + 4 * h.seqn, 5);
  // The length field is ten bits wide: the upper half 0xFFFF is cut to 0x3FF.
  EXPECT_EQ(pfal_bb_decode_rx_payload_header(0xFFFF0006).length, 0x3FF);
}

}  // namespace
