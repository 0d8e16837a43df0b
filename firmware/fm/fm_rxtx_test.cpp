// Loading, starting and stopping the receiver and the transmitter of the FM block,
// checked on the simulated block's registers against the configuration items.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

#include "chip.h"
#include "chip_io.h"
#include "fm_ctrl.h"
#include "fm_state_queue.h"
#include "fm_test_support.h"
#include "firmware_test.h"
#include "pf_cfg.h"
#include "pfal_fm_core.h"
#include "pfal_fm_rxtx.h"
#include "pfal_fm_ssbi.h"

using fm_test::Rig;
using sim::FmChip;

namespace {

// The mode goes in first because PFAL_FM_CORE_Init takes no argument: which side it prepares can
// only come from the mode already set. Both calls share one on_core run.
void power_up(Rig& rig, uint8_t mode) {
  rig.on_core([mode] {
    FM_SetMode(mode);
    PFAL_FM_CORE_Init();
  });
}

// Reads four bytes, lowest first: 44 33 22 11 gives 0x11223344. The top byte is cast before its
// shift because a promoted int would reach the sign bit with any byte from 0x80 up.
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

}  // namespace

// The receiver load at power-up writes the items into their registers.
FW_TEST(FmRxTx, ReceiverLoadFromTheItems) {
  Rig rig(chip);
  FmChip& fm = chip.fm();
  power_up(rig, FM_MODE_RX);
  const uint8_t* i32 = PF_CFG_Item(32);
  const uint8_t* i40 = PF_CFG_Item(40);
  const uint8_t* i41 = PF_CFG_Item(41);
  const uint8_t* i42 = PF_CFG_Item(42);
  const uint8_t* i49 = PF_CFG_Item(49);
  // Mostly the first and last registers of each run, so a load that is shifted or cut short shows
  // up at one end. Full runs and their write order are checked in
  // SequencesWriteTheirRegistersInOrder.
  const std::pair<uint16_t, uint8_t> expected[] = {
      {0x334, i32[24]}, {0x335, i32[25]}, {0x336, i32[26]}, {0x337, i32[27]},
      {0x304, PF_CFG_Item(21)[14]}, {0x308, PF_CFG_Item(38)[3]},
      {0x30A, 0x40},  // item 38 byte 0 = 2
      {0x30C, 0x60},  // item 38 byte 1 = 1
      {0x352, i40[3]}, {0x353, i40[0]}, {0x354, i40[1]}, {0x33E, i40[4]}, {0x341, i40[7]},
      {0x345, i41[3]}, {0x342, i41[0]}, {0x349, i41[7]}, {0x34E, i41[12]},  // words most significant byte first
      {0x35D, i42[0]}, {0x360, i42[3]}, {0x361, i42[4]}, {0x36C, i42[15]}, {0x36D, i40[8]}, {0x370, i40[11]},
      {0x327, i49[0]}, {0x328, i49[1]}, {0x331, i49[10]}, {0x332, i49[11]}, {0x333, i49[12]},
      {0x338, 0x01},
  };
  for (const auto& [reg, value] : expected) EXPECT_EQ(fm.reg(reg), value) << std::hex << reg;
  const uint8_t* i51 = PF_CFG_Item(51);
  // Item 51 holds halfwords with the low byte first. The second goes up by 10 bits and the first
  // is ORed in: halfwords 0x0005 and 0x0003 give 0xC05.
  EXPECT_EQ(in_dword(PFAL_FM_DEMOD_BASE + 0x08), uint32_t(i51[2] | i51[3] << 8) << 10 | (i51[0] | i51[1] << 8));
  const uint8_t* i52 = PF_CFG_Item(52);
  // The byte moves up one place and bit 0 is set in the gap, so 0xA6 gives 0x14D.
  EXPECT_EQ(in_dword(PFAL_FM_DEMOD_BASE + 0x00), i52[6] * 2u + 1);
  EXPECT_EQ(in_dword(PFAL_FM_RX_FRONT_BASE + 0x28), uint32_t(i52[0] | i52[1] << 8));
  EXPECT_EQ(in_dword(PFAL_FM_DEMOD_BASE + 0x18), i52[5]);
  // Both audio channels muted, emphasis bit as the receive emphasis asks.
  EXPECT_EQ(in_dword(PFAL_FM_DEMOD_BASE + 0x1C) & 0x30, 0x30u);
}

// Item 38 values outside 0..3 leave their registers as they were.
FW_TEST(FmRxTx, Item38OutOfRangeWritesNothing) {
  Rig rig(chip);
  FmChip& fm = chip.fm();
  // Three different marker values, none of them a value this test expects the load to write, so a
  // write to any of the three registers is visible.
  fm.set_reg(0x30A, 0x5A);
  fm.set_reg(0x30B, 0x5B);
  fm.set_reg(0x30C, 0x5C);
  rig.on_core([] {
    // 4 is the first value past the accepted range.
    PF_CFG_Item(38)[0] = 4;
    PF_CFG_Item(38)[1] = 4;
    PFAL_FM_RX_LoadItem38();
  });
  EXPECT_EQ(fm.reg(0x30A), 0x5A);
  EXPECT_EQ(fm.reg(0x30B), 0x5B);
  EXPECT_EQ(fm.reg(0x30C), 0x5C);
  // Byte 0 stays out of range while byte 1 takes the highest accepted value, which shows that each
  // byte is checked by itself. Register 0x30B belongs to byte 1: it kept its marker while byte 1
  // was 4 and is cleared now that byte 1 is 3.
  rig.on_core([] {
    PF_CFG_Item(38)[0] = 4;
    PF_CFG_Item(38)[1] = 3;
    PFAL_FM_RX_LoadItem38();
  });
  EXPECT_EQ(fm.reg(0x30A), 0x5A);
  EXPECT_EQ(fm.reg(0x30C), 0xA0);
  EXPECT_EQ(fm.reg(0x30B), 0x00);
}

// The 48 MHz crystal picks the other receiver byte and transmitter word.
FW_TEST(FmRxTx, CrystalChoosesTheLoadValues) {
  Rig rig(chip);
  FmChip& fm = chip.fm();
  const uint8_t* i40 = PF_CFG_Item(40);
  const uint8_t* i55 = PF_CFG_Item(55);
  // Code 1 selects item 40 byte 1 and item 55 bytes 4 to 7; code 3 selects item 40 byte 2 and item
  // 55 bytes 8 to 11.
  for (uint32_t crystal : {1u, 3u}) {
    fm.set_crystal_code(crystal);
    rig.on_core([] { FM_SetMode(FM_MODE_RX); PFAL_FM_RX_LoadItems40to42(); });
    EXPECT_EQ(fm.reg(0x354), crystal == 3 ? i40[2] : i40[1]) << crystal;
    // The encoder word is read back only after the mode has gone to off, so it must survive that
    // change.
    rig.on_core([] { FM_SetMode(FM_MODE_TX); PFAL_FM_TX_LoadConfig(); FM_SetMode(FM_MODE_OFF); });
    EXPECT_EQ(in_dword(PFAL_FM_ENCODER_BASE + 0x04), le32(i55 + (crystal == 3 ? 8 : 4))) << crystal;
  }
}

// The tuner preparation: receive takes 0x103 from register 9 bit 6 and keeps
// 0x130 bit 7; transmit writes 0x103 := 0 and takes bit 7 from item 60 byte 12.
FW_TEST(FmRxTx, TunerPreparationByMode) {
  Rig rig(chip);
  FmChip& fm = chip.fm();
  struct Case {
    uint8_t mode, reg9, i60b12;
    uint8_t r103;
    bool bit7;
  };
  // 0x08 is bit 3 of byte 12. The second row has that bit clear and still expects bit 7 set, since
  // receive ignores the item there; the last row clears it, since transmit does not.
  const Case cases[] = {
      {FM_MODE_RX, 0x00, 0x08, 0x0C, true}, {FM_MODE_RX, 0x40, 0x00, 0x04, true},
      {FM_MODE_TX, 0x00, 0x08, 0x00, true}, {FM_MODE_TX, 0x00, 0x00, 0x00, false},
  };
  for (const Case& c : cases) {
    // Bit 7 starts set in every case. Otherwise a kept bit and a cleared one would look alike, and
    // the previous case's result would leak into this one.
    fm.set_reg(0x130, 0x80);
    rig.on_core([&] {
      FM_SetMode(c.mode);
      // Register 9 and the item byte must be in place before PFAL_FM_RX_PrepareTuner, which takes
      // both from there and not as arguments.
      FM_CTRL_SetReg(9, c.reg9);
      PF_CFG_Item(60)[12] = c.i60b12;
      PFAL_FM_RX_PrepareTuner();
      FM_SetMode(FM_MODE_OFF);
    });
    EXPECT_EQ(fm.reg(0x103), c.r103) << int(c.mode) << "/" << int(c.reg9);
    EXPECT_EQ((fm.reg(0x130) & 0x80) != 0, c.bit7) << int(c.mode) << "/" << int(c.i60b12);
    EXPECT_EQ(fm.reg(0x101) & 1, 1);
    EXPECT_EQ(fm.reg(0x134), PF_CFG_Item(60)[7]);
  }
}

// Core start and stop switch the interrupt sources each core serves.
FW_TEST(FmRxTx, CoresStartAndStopTheirInterrupts) {
  Rig rig(chip);
  FmChip& fm = chip.fm();
  rig.on_core([] { FM_SetMode(FM_MODE_RX); PFAL_FM_RX_StartCore(); });
  // The mask 7 << 11 covers bits 11 to 13. The receiver core uses bits 11 and 12 (0x1800), the
  // transmitter core bit 13 (0x2000).
  EXPECT_EQ(in_dword(sim::kFmCoreIntEnable) & (7u << 11), 3u << 11);
  EXPECT_EQ(fm.reg(0x30E), 1);
  EXPECT_EQ(fm.reg(0x303), 1);
  // Stopping one core and starting the other in a single run proves the handover: bits 11 and 12
  // must be gone and bit 13 alone left.
  rig.on_core([] { PFAL_FM_RX_StopCore(); FM_SetMode(FM_MODE_TX); PFAL_FM_TX_StartCore(); });
  EXPECT_EQ(in_dword(sim::kFmCoreIntEnable) & (7u << 11), 1u << 13);
  // Bits 0 and 2 of the encoder word are both set while the transmitter core runs, and both clear
  // after its stop.
  EXPECT_EQ(in_dword(PFAL_FM_ENCODER_BASE) & 5, 5u);
  rig.on_core([] { PFAL_FM_TX_StopCore(); FM_SetMode(FM_MODE_OFF); });
  EXPECT_EQ(in_dword(sim::kFmCoreIntEnable) & (7u << 11), 0u);
  EXPECT_EQ(in_dword(PFAL_FM_ENCODER_BASE) & 5, 0u);
}

namespace {

// Every register write of the block in the order the firmware makes it: an SSBI
// register as its address (below 0x8000), a memory-mapped word as its address.
class WriteLog {
 public:
  using Step = std::pair<uint32_t, uint32_t>;
  // Hooks the SSBI command register and every address in words. The addresses must differ from
  // each other, as one listed twice would have each write logged twice.
  WriteLog(sim::Chip& chip, std::initializer_list<uint32_t> words) : memory_(chip.memory()) {
    // A command carries data in bits 0 to 7, the register address in bits 8 to 22, and bit 24 set
    // for a read, which is skipped. Command 0x33519 is logged as {0x335, 0x19}.
    watch(sim::kFmSsbiCommand, [this](uint32_t cmd) {
      if (!(cmd & 1u << 24)) steps.push_back({cmd >> 8 & 0x7fff, cmd & 0xff});
    });
    for (uint32_t w : words) watch(w, [this, w](uint32_t v) { steps.push_back({w, v}); });
  }
  // The hooks capture this object, so they must be gone before it is; a later register write would
  // otherwise append to a destroyed vector.
  ~WriteLog() {
    for (auto& [address, hook] : saved_) memory_.reg(address).on_write = hook;
  }

  // Never cleared, so each case builds its own log. Values are those the firmware wrote, not what
  // the register holds afterwards.
  std::vector<Step> steps;

 private:
  // Puts note in front of the hook already on the register and still calls that hook, because the
  // simulated block's own reaction may depend on it. Noting first keeps the order right if that
  // reaction writes further registers. The old hook may be empty, and calling an empty
  // std::function throws, hence the test.
  void watch(uint32_t address, std::function<void(uint32_t)> note) {
    sim::Register& r = memory_.reg(address);
    saved_.push_back({address, r.on_write});
    auto before = r.on_write;
    r.on_write = [before, note](uint32_t old_value, uint32_t written) {
      note(written);
      if (before) before(old_value, written);
    };
  }
  sim::AddressSpace& memory_;
  std::vector<std::pair<uint32_t, std::function<void(uint32_t, uint32_t)>>> saved_;
};

constexpr uint32_t kFront = PFAL_FM_RX_FRONT_BASE;
constexpr uint32_t kDemod = PFAL_FM_DEMOD_BASE;
constexpr uint32_t kCore = PFAL_FM_CORE_BASE;
constexpr uint32_t kEnc = PFAL_FM_ENCODER_BASE;
constexpr uint32_t kRot = 0xFB1900C0;
constexpr uint32_t kRdsDemod = 0xFB190080;

// Memory-mapped writes are seen only at these addresses. When a sequence starts to use another
// word, add it here, or the comparison will not notice it.
const std::initializer_list<uint32_t> kWords = {
    kFront + 0x00, kFront + 0x04, kFront + 0x28, kFront + 0x2C, kFront + 0x30, kFront + 0x34, kFront + 0x38,
    kFront + 0x3C, kDemod + 0x00, kDemod + 0x08, kDemod + 0x0C, kDemod + 0x10, kDemod + 0x14, kDemod + 0x18,
    kDemod + 0x1C, kRot + 0x18,   kRdsDemod,     kCore + 0x08,  kCore + 0x2C,  kCore + 0x34,  kCore + 0x38,
    kCore + 0x3C,  kEnc + 0x00,   kEnc + 0x04,   kEnc + 0x08,   kEnc + 0x0C};

// Item n byte k := n * 8 + k (low byte): every byte of every item tells where it went.
void fill_item(uint32_t id) {
  // Items longer than eight bytes run on into the next item's values: item 40 byte 8 and item 41
  // byte 0 are both 0x48. The target register tells them apart in the tables below.
  uint8_t* p = PF_CFG_Item(id);
  for (uint32_t k = 0; k < PF_CFG_ItemLength(id); ++k) p[k] = static_cast<uint8_t>(id * 8 + k);
}

}  // namespace

// Each load step, start, stop and sample-path switch writes its registers in the
// documented order, and nothing else (the transmitter's start last: its RDS
// interrupt then keeps coming).
FW_TEST(FmRxTx, SequencesWriteTheirRegistersInOrder) {
  Rig rig(chip);
  rig.bounded_ms = 20;  // a started transmitter core keeps interrupting
  FmChip& fm = chip.fm();
  fm.set_crystal_code(1);
  rig.on_core([] {
    for (uint32_t id : {21u, 32u, 38u, 40u, 41u, 42u, 49u, 51u, 52u, 55u, 56u}) fill_item(id);
    // The fill leaves 0x30 and 0x31 in these bytes, outside 0..3, and the load would then skip
    // 0x30A to 0x30C. So this has to come after the loop.
    PF_CFG_Item(38)[0] = 2;
    PF_CFG_Item(38)[1] = 1;
  });
  using Steps = std::vector<WriteLog::Step>;
  struct Case {
    const char* what;
    uint8_t mode;
    std::function<void()> setup;  // the block's state before, on the test side
    // A plain pointer is enough: the PFAL functions and the lambdas without captures both convert
    // to it.
    void (*run)();
    // Values are whole words, so they also show which bits survive. With 0xF6 preset, the receive
    // path switch writes 0x07 and then 0x06: bits 4 to 7 are dropped, and bit 0 is raised during
    // the switch and lowered at its end.
    Steps expected;
  };
  auto words = [&](std::initializer_list<std::pair<uint32_t, uint32_t>> ws) {
    for (auto [a, v] : ws) chip.memory().hw_set(a, v);
  };
  // Register 0x342 + k takes item 41 byte k, but each group of four is written from its highest
  // address down: 0x345 gets byte 3 (0x4B) first and 0x342 gets byte 0 (0x48) last.
  Steps s40 = {{0x352, 0x43}, {0x353, 0x40}, {0x354, 0x41}, {0x33E, 0x44}, {0x33F, 0x45}, {0x340, 0x46},
               {0x341, 0x47}, {0x345, 0x4B}, {0x344, 0x4A}, {0x343, 0x49}, {0x342, 0x48}, {0x349, 0x4F},
               {0x348, 0x4E}, {0x347, 0x4D}, {0x346, 0x4C}, {0x34D, 0x53}, {0x34C, 0x52}, {0x34B, 0x51},
               {0x34A, 0x50}, {0x351, 0x57}, {0x350, 0x56}, {0x34F, 0x55}, {0x34E, 0x54}};
  // This run ends at 0x36C, and item 40 bytes 8 to 11 continue at 0x36D.
  for (uint32_t k = 0; k < 16; ++k) s40.push_back({0x35D + k, 0x50 + k});  // item 42 bytes 0..15
  for (uint32_t k = 0; k < 4; ++k) s40.push_back({0x36D + k, 0x48 + k});   // item 40 bytes 8..11
  // Presets hold bits that the step must leave alone or clear. Receiver start turns 0x2001 into
  // 0x2801 and then 0x3801, one interrupt bit per write, with bit 13 and the low bits kept.
  // Transmitter start first clears bits 11 and 12 (0x1802 to 0x0002) and only later sets bit 13.
  // The second transmitter stop shows that the final encoder write happens even when bit 0 is
  // already clear.
  const Case cases[] = {
      {"item 32", FM_MODE_RX, [] {}, PFAL_FM_RX_LoadItem32, {{0x335, 0x19}, {0x334, 0x18}, {0x337, 0x1B}, {0x336, 0x1A}}},
      {"item 21", FM_MODE_RX, [] {}, PFAL_FM_RX_LoadItem21, {{0x304, 0xB6}}},
      {"item 38", FM_MODE_RX, [] {}, PFAL_FM_RX_LoadItem38, {{0x308, 0x33}, {0x30A, 0x40}, {0x30C, 0x60}, {0x30B, 0x00}}},
      {"items 40-42", FM_MODE_RX, [] {}, PFAL_FM_RX_LoadItems40to42, s40},
      {"item 49", FM_MODE_RX, [] {}, PFAL_FM_RX_LoadItem49,
       {{0x328, 0x89}, {0x327, 0x88}, {0x32A, 0x8B}, {0x329, 0x8A}, {0x32C, 0x8D}, {0x32B, 0x8C},
        {0x32E, 0x8F}, {0x32D, 0x8E}, {0x330, 0x91}, {0x32F, 0x90}, {0x332, 0x93}, {0x331, 0x92}, {0x333, 0x94}}},
      // Words 0x9998, 0x9B9A, 0x9D9C.
      {"item 51", FM_MODE_RX, [] {}, PFAL_FM_RX_LoadItem51,
       {{kDemod + 0x08, 0x9B9Au << 10 | 0x9998u}, {kDemod + 0x0C, 0x9D9C}}},
      {"item 52", FM_MODE_RX, [] {}, PFAL_FM_RX_LoadItem52,
       {{kFront + 0x2C, 0xA3}, {kFront + 0x30, 0xA2}, {kFront + 0x34, 0xA4}, {kFront + 0x28, 0xA1A0},
        {kDemod + 0x00, 0xA6 * 2 + 1}}},
      {"receiver core start", FM_MODE_RX, [&] { words({{kCore + 0x08, 0x2001}}); }, PFAL_FM_RX_StartCore,
       {{kFront + 0x04, 1}, {kFront + 0x04, 0}, {kCore + 0x08, 0x2801}, {kCore + 0x08, 0x3801}, {0x307, 0x01},
        {0x30E, 0x01}, {kFront + 0x00, 1}, {kFront + 0x38, 0}, {kFront + 0x3C, 0}, {kRot + 0x18, 0},
        {kRdsDemod, 0}, {kCore + 0x3C, 9}, {0x283, 0x09}, {0x284, 0x00}, {0x285, 0x00}, {0x37F, 0x00},
        {0x303, 0x01}}},
      {"receiver core stop", FM_MODE_RX, [&] { words({{kCore + 0x08, 0x3802}}); }, PFAL_FM_RX_StopCore,
       {{kCore + 0x08, 0x3002}, {kCore + 0x08, 0x2002}, {0x30E, 0x00}, {0x307, 0x00}, {kFront + 0x00, 0}}},
      {"receive path on", FM_MODE_RX, [&] { words({{kCore + 0x2C, 0xF6}}); }, [] { PFAL_FM_RX_EnableOutput(1); },
       {{kCore + 0x38, 3}, {0x282, 0x01}, {kCore + 0x2C, 0x07}, {0x280, 0x03}, {kCore + 0x34, 1},
        {kCore + 0x2C, 0x06}, {0x280, 0x01}}},
      {"receive path off", FM_MODE_RX, [&] { words({{kCore + 0x2C, 0x06}}); }, [] { PFAL_FM_RX_EnableOutput(0); },
       {{0x280, 0x02}, {kCore + 0x38, 0}, {0x282, 0x00}, {kCore + 0x34, 0}, {kCore + 0x2C, 0x07}}},
      {"transmit path on", FM_MODE_TX, [&] { words({{kCore + 0x2C, 0xF6}}); }, [] { PFAL_FM_TX_EnableOutput(1); },
       {{0x280, 0x03}, {kCore + 0x2C, 0x07}, {0x280, 0x01}, {kCore + 0x34, 1}, {kCore + 0x2C, 0x06}}},
      {"transmit path off", FM_MODE_TX, [&] { words({{kCore + 0x2C, 0x06}}); }, [] { PFAL_FM_TX_EnableOutput(0); },
       {{0x280, 0x02}, {kCore + 0x2C, 0x07}, {kCore + 0x34, 0}}},
      {"tuner stop, receive", FM_MODE_RX, [&] { fm.set_reg(0x101, 0x0F); }, PFAL_FM_RX_StopTuner,
       {{0x103, 0x0C}, {0x303, 0x00}, {0x101, 0x0E}}},
      {"tuner stop, transmit", FM_MODE_TX, [&] { fm.set_reg(0x101, 0x0F); }, PFAL_FM_RX_StopTuner,
       {{0x103, 0x00}, {0x101, 0x0E}}},
      // Item 55: words 0xB9B8, 0xBBBA; byte 12 = 0xC4 (bits 0-1 = 0, 2-3 = 1, 4 = 0),
      // byte 13 = 0xC5; crystal code 1 takes bytes 4..7.
      {"item 55", FM_MODE_TX, [&] { words({{kEnc, 0xFFFFF3E0}, {kEnc + 0x0C, 0x3}}); }, PFAL_FM_TX_LoadItem55,
       {{0x200, 0x02}, {kEnc + 0x04, 0xBFBEBDBC}, {kEnc + 0x08, (0xB9B8u & 0x3FFF) | (0xBBBAu & 0x3FFF) << 14},
        {kEnc, 0x3E0 | 1u << 10}, {kEnc + 0x0C, 0x1}}},
      {"item 56", FM_MODE_TX, [] {}, PFAL_FM_TX_LoadItem56,
       {{0x202, 0xC1}, {0x201, 0xC0}, {0x204, 0xC3}, {0x203, 0xC2}, {0x206, 0xC5}, {0x205, 0xC4},
        {0x208, 0xC7}, {0x207, 0xC6}, {0x20A, 0xC9}, {0x209, 0xC8}, {0x20D, 0xCB}, {0x20C, 0xCA},
        {0x20F, 0xCD}, {0x20E, 0xCC}}},
      {"transmitter core stop", FM_MODE_TX, [&] { words({{kCore + 0x08, 0x2002}, {kEnc, 0x55F}}); },
       PFAL_FM_TX_StopCore,
       {{kEnc, 0x55B}, {0x20B, 0x00}, {0x210, 0x00}, {kCore + 0x08, 0x0002}, {0x200, 0x00}, {kEnc, 0x55A}}},
      {"transmitter core stop, encoder bit 0 clear", FM_MODE_TX,
       [&] { words({{kCore + 0x08, 0x2002}, {kEnc, 0x55E}}); }, PFAL_FM_TX_StopCore,
       {{kEnc, 0x55A}, {0x20B, 0x00}, {0x210, 0x00}, {kCore + 0x08, 0x0002}, {0x200, 0x00}, {kEnc, 0x55A}}},
      {"transmitter core start", FM_MODE_TX, [&] { words({{kCore + 0x08, 0x1802}, {kEnc, 0x123455A}}); },
       PFAL_FM_TX_StartCore,
       {{kCore + 0x08, 0x0002}, {kEnc, 0x55E}, {0x20B, 0x01}, {0x210, 0x01}, {kCore + 0x08, 0x2002},
        {0x200, 0x01}, {kEnc, 0x55F}, {kCore + 0x3C, 9}, {0x283, 0x09}, {0x284, 0x00}, {0x285, 0x00}}},
  };
  for (const Case& c : cases) {
    c.setup();
    // Built after the setup, so presets stay out of the log. The two FM_SetMode calls are inside
    // the logged span and must therefore write none of the watched registers.
    WriteLog log(chip, kWords);
    rig.on_core([&] {
      FM_SetMode(c.mode);
      c.run();
      FM_SetMode(FM_MODE_OFF);
    });
    // Comparing whole vectors catches a missing, extra, repeated or reordered write as well as a
    // wrong value.
    EXPECT_EQ(log.steps, c.expected) << c.what;
  }
}

// The tuner registers from item 60, every unlisted bit read back unchanged; receive
// keeps 0x130 bit 7, transmit takes it from byte 12 bit 3. Platform variant 0 logs
// no register write.
FW_TEST(FmRxTx, TunerPreparationWritesItem60) {
  Rig rig(chip);
  FmChip& fm = chip.fm();
  // Byte 4 = 0xB5, 5 = 0x3C, 6 = 0x5D, 7..11 = 0x71..0x75, 12 = 0xC6.
  const uint8_t item60[] = {0xB5, 0x3C, 0x5D, 0x71, 0x72, 0x73, 0x74, 0x75, 0xC6};
  const uint16_t tuner[] = {0x120, 0x12B, 0x12E, 0x130, 0x13E, 0x13F, 0x131, 0x134,
                            0x135, 0x136, 0x13A, 0x13B, 0x147, 0x17A};
  using Steps = std::vector<WriteLog::Step>;
  // Only 0x103 and 0x130 depend on mode and register 9. For 0x130, receive keeps bit 7 of the
  // preset 0xAA and gets 0xDB; transmit takes bit 3 of 0xC6, which is 0, and gets 0x5B.
  auto expected = [](uint32_t r103, uint32_t r130) {
    return Steps{{0x101, 0xAB}, {0x103, r103}, {0x120, 0x6A}, {0x12B, 0x4A}, {0x12E, 0xBA}, {0x130, r130},
                 {0x13E, 0x3C}, {0x13F, 0xBA}, {0x131, 0xA5}, {0x134, 0x71}, {0x135, 0x72}, {0x136, 0x73},
                 {0x13A, 0x74}, {0x13B, 0x75}, {0x147, 0xCA}, {0x17A, 0xCA}};
  };
  struct Case {
    uint8_t mode, reg9;
    Steps steps;
  };
  const Case cases[] = {
      {FM_MODE_RX, 0x00, expected(0x0C, 0xDB)},
      {FM_MODE_RX, 0x40, expected(0x04, 0xDB)},
      {FM_MODE_TX, 0x40, expected(0x00, 0x5B)},
  };
  for (const Case& c : cases) {
    // Presets are renewed for each case because the previous one overwrote them. The alternating
    // bits of 0xAA reveal both a bit wrongly set and a bit wrongly cleared.
    fm.set_reg(0x101, 0xAA);
    for (uint16_t r : tuner) fm.set_reg(r, 0xAA);
    WriteLog log(chip, {});
    // Starts as true so that the check below fails if the lambda never reaches its last line.
    bool logged = true;
    rig.on_core([&] {
      // Fills bytes 4 to 12 of item 60; the bytes before them stay as they are.
      std::copy(std::begin(item60), std::end(item60), PF_CFG_Item(60) + 4);
      // Entries left from earlier would make the log look used, so it is emptied right before the
      // calls under test.
      PFAL_FM_RegLogReset();
      FM_SetMode(c.mode);
      FM_CTRL_SetReg(9, c.reg9);
      PFAL_FM_RX_PrepareTuner();
      FM_SetMode(FM_MODE_OFF);
      logged = !PFAL_FM_RegLogState.empty;
    });
    EXPECT_EQ(log.steps, c.steps) << int(c.mode) << "/" << int(c.reg9);
    EXPECT_FALSE(logged);
  }
}

// The demodulator control word keeps its audio bits 4-5, sets bit 1 for the first
// receive emphasis and bit 0 for register 9 bit 3; hard mute copies register 9 bits
// 0-1 into bits 4-5 and keeps bits 0-1.
FW_TEST(FmRxTx, DemodControlAndHardMute) {
  Rig rig(chip);
  struct Case {
    uint8_t emphasis, reg9;
    uint32_t before, control, hard_mute;
  };
  // First row: 0xFF keeps bits 4-5 (0x30), emphasis 0 adds bit 1 and register 9 bit 3 adds bit 0,
  // giving 0x33. Hard mute on the same 0xFF copies zeros into bits 4-5 and keeps bits 0-1, giving
  // 0x03.
  const Case cases[] = {
      {0, 0x08, 0xFF, 0x33, 0x03}, {1, 0x00, 0xFF, 0x30, 0x03}, {1, 0x08, 0xCC, 0x01, 0x00},
      {0, 0x01, 0x00, 0x02, 0x10}, {1, 0x02, 0x10, 0x10, 0x20}, {0, 0x03, 0x0D, 0x02, 0x31},
  };
  rig.on_core([] { fill_item(52); });
  for (const Case& c : cases) {
    chip.memory().hw_set(kDemod + 0x1C, c.before);
    uint32_t control = 0, mute = 0;
    WriteLog log(chip, kWords);
    rig.on_core([&] {
      FM_CtrlVars.ucRxEmphasis = c.emphasis;
      FM_CTRL_SetReg(9, c.reg9);
      FM_SetMode(FM_MODE_RX);
      PFAL_FM_RX_LoadDemodControl();
      control = in_dword(kDemod + 0x1C);
      // Hard mute has to start from the same word as the control load, not from its result. This
      // write goes through the hook too and lands in the log.
      out_dword(kDemod + 0x1C, c.before);
      PFAL_FM_RX_UpdateHardMute();
      mute = in_dword(kDemod + 0x1C);
      FM_SetMode(FM_MODE_OFF);
    });
    EXPECT_EQ(control, c.control) << int(c.emphasis) << "/" << int(c.reg9);
    EXPECT_EQ(mute, c.hard_mute) << int(c.emphasis) << "/" << int(c.reg9);
    // The comparison below reads up to begin() + 4, so a shorter log must end the test here.
    ASSERT_GE(log.steps.size(), 4u);
    // Steps 1 to 3 only: the first entry is left out, as are those from the restore and the hard
    // mute. 0xA5 is item 52 byte 5 as filled above.
    EXPECT_EQ(std::vector<WriteLog::Step>(log.steps.begin() + 1, log.steps.begin() + 4),
              (std::vector<WriteLog::Step>{{kDemod + 0x18, 0xA5}, {kDemod + 0x10, 0x80}, {kDemod + 0x14, 0x80}}));
  }
}
