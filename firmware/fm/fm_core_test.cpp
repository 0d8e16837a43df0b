// The FM chip core against the simulated FM block: the start-up set-up, power-up
// and power-down with the core interrupt, and the calibrations the host runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>

#include "chip.h"
#include "dal_clock.h"
#include "dal_device.h"
#include "fm_ctrl.h"
#include "hal_channel.h"
#include "pfal_fm_sys.h"
#include "pm.h"
#include "fm_state_queue.h"
#include "fm_test_support.h"
#include "firmware_test.h"
#include "pf_cfg.h"
#include "pfal_fm_core.h"
#include "tmc.h"
#include "pm_test_support.h"

using fm_test::Bytes;
using fm_test::command;
using fm_test::Rig;
using sim::FmChip;
using Step = FmChip::BusStep;

namespace {

Step W(uint16_t a, uint8_t v) { return {true, a, v}; }

// The writes of a bus log, in order.
std::vector<Step> writes(const std::vector<Step>& log) {
  std::vector<Step> out;
  for (const Step& s : log)
    if (s.write) out.push_back(s);
  return out;
}

// A command whose handler waits on FM timers: the reply after the waits.
Bytes complete_after_waits(sim::Chip& chip, Rig& rig, const Bytes& cmd) {
  rig.write(cmd);
  chip.run_for(19200000ull * 3);
  std::vector<Bytes> got = rig.read();
  return got.size() == 1 ? got[0] : Bytes{};
}

uint16_t module_status(Rig& rig) {
  Bytes r = rig.complete(command(0xFC09));
  for (size_t i = 7; i + 2 < r.size(); i += 3)
    if (r[i] == 4) return static_cast<uint16_t>(r[i + 1] | r[i + 2] << 8);
  return 0xFFFF;
}

}  // namespace

// The configuration registers of the pin controller's model that pins 42 and 41
// (the FM pins) are written with, in order: pull 1:0, function 5:2, drive 8:6.
struct PinWrites {
  explicit PinWrites(sim::Chip& chip) {
    for (uint32_t pin : {42u, 41u}) {
      sim::Register& cfg = chip.memory().reg(0xFD511000 + 16 * pin);
      auto before = cfg.on_write;
      cfg.on_write = [this, pin, before](uint32_t old_value, uint32_t written) {
        log.push_back({pin, written});
        if (before) before(old_value, written);
      };
    }
  }
  std::vector<std::pair<uint32_t, uint32_t>> log;
};
// The common 19.2 MHz clock of the Bluetooth and FM radios, through the clock device
// (run on the core).
constexpr uint32_t kRadioClockBranch = 0xFB21B03C;     // bit 31: the clock is off
constexpr uint32_t kRadioClockGenerator = 0xFB21B160;  // its root generator's command register
struct RadioClock {
  RadioClock() {
    EXPECT_EQ(DAL_DeviceAttach(DALDEVICEID_CLOCK, &h), DAL_SUCCESS);
    if (h) {
      EXPECT_EQ(DalClock_GetClockId(h, "slvs_common_bt_fm_19m_clk", &id), DAL_SUCCESS);
    }
  }
  ~RadioClock() {
    if (h) (void)DAL_DeviceDetach(h);
  }
  DalDeviceHandle* h = nullptr;
  ClockIdType id = 0;
};
bool radio_clock_on(sim::Chip& chip) { return (chip.memory().read(kRadioClockBranch, 4) & 0x80000000u) == 0; }

constexpr uint32_t pin_cfg(uint32_t function, uint32_t pull, uint32_t drive) {
  return pull | function << 2 | drive << 6;
}

FW_TEST(FmCoreBoot, SetUpSequenceOnTheChip) {
  chip.fm().set_reg(0x201, 0x3C);
  PinWrites pins(chip);
  Rig rig(chip);
  FmChip& fm = chip.fm();
  // FM asks for 19200 kHz with match mode 0x13 (kHz, rule 3); the clock driver knows
  // rules 0-2 only, refuses it and reports 0, which FM keeps. The clock keeps running
  // at 19.2 MHz from the crystal: the chip's generator makes it, the driver reports it.
  EXPECT_EQ(PFAL_FM_CORE_Platform.clock_khz, 0u);
  EXPECT_EQ(chip.clock_controller().domain_hz(kRadioClockGenerator), 19200000u);
  rig.on_core([] {
    RadioClock clock;
    uint32_t hz = 0;
    EXPECT_EQ(DalClock_GetClockFrequency(clock.h, clock.id, &hz), DAL_SUCCESS);
    EXPECT_EQ(hz, 19200000u);
  });
  // The pins through the pin-multiplexing driver: function 1, pull 1, drive 2 for
  // the set-up, function 0, pull 1 at the release; the last four writes (other boot
  // steps configure pin 42 before FM).
  ASSERT_GE(pins.log.size(), 4u);
  using PinLog = std::vector<std::pair<uint32_t, uint32_t>>;
  const PinLog want = {{42, pin_cfg(1, 1, 2)}, {41, pin_cfg(1, 1, 2)}, {42, pin_cfg(0, 1, 0)}, {41, pin_cfg(0, 1, 0)}};
  EXPECT_EQ(PinLog(pins.log.end() - 4, pins.log.end()), want);
  EXPECT_EQ(fm.power_words(), (std::vector<uint32_t>{0x8D205, 0x8D285}));
  const std::vector<Step> expected = {W(0x00, 0x00), W(0x93, 0x80), W(0x02, 0x11), W(0x02, 0x13), W(0x02, 0x17),
                                      W(0x201, 0xA5), W(0x201, 0x3C), W(0x02, 0x13), W(0x02, 0x11), W(0x02, 0x00),
                                      W(0x00, 0x01)};
  EXPECT_EQ(writes(fm.bus_log()), expected);
  EXPECT_EQ(fm.reg(0x201), 0x3C);  // the bus test put the byte back
  EXPECT_EQ(module_status(rig) & 0xFF, 0);
  EXPECT_STREQ(PFAL_FM_CORE_VersionString(), "KVT v1.0 RadioPhy vDova_GF_1.2 with 19.2MHz XO");
  // The crystal as the power manager reports it, on a second set-up.
  const std::pair<uint32_t, const char*> crystals[] = {{2, "38.4MHz"}, {3, "48MHz"}, {0, "Unknown"}};
  for (const auto& [code, name] : crystals) {
    fm.set_crystal_code(code);
    rig.on_core([] { (void)PFAL_FM_CORE_PlatformSetup(); });
    EXPECT_EQ(std::string(PFAL_FM_CORE_VersionString()),
              std::string("KVT v1.0 RadioPhy vDova_GF_1.2 with ") + name + " XO");
  }
}

// The set-up holds the radio clock while it drives the radio and gives it back at the
// end: with the boot's hold on the clock released first, the clock's branch is on at
// each of the set-up's power-word writes and off again once the set-up returned.
FW_TEST(FmCoreBoot, SetUpHoldsTheRadioClockOnlyWhileItRuns) {
  Rig rig(chip);
  std::vector<bool> on_at_power_word;
  sim::Register& word = chip.memory().reg(sim::kFmPowerWord);
  auto before = word.on_write;
  word.on_write = [&](uint32_t old_value, uint32_t written) {
    on_at_power_word.push_back(radio_clock_on(chip));
    if (before) before(old_value, written);
  };
  rig.on_core([] {
    RadioClock clock;
    uint32_t released = 0;
    uint8_t on = 1;
    while (on && released < 4) {
      EXPECT_EQ(DalClock_DisableClock(clock.h, clock.id), DAL_SUCCESS);
      ++released;
      EXPECT_EQ(DalClock_IsClockEnabled(clock.h, clock.id, &on), DAL_SUCCESS);
    }
    ASSERT_EQ(on, 0) << "the clock stays held after " << released << " releases";
    EXPECT_EQ(PFAL_FM_CORE_PlatformSetup(), 0);
    EXPECT_EQ(DalClock_IsClockEnabled(clock.h, clock.id, &on), DAL_SUCCESS);
    EXPECT_EQ(on, 0);  // given back
    for (uint32_t i = 0; i < released; ++i) (void)DalClock_EnableClock(clock.h, clock.id);
  });
  word.on_write = before;
  EXPECT_EQ(on_at_power_word, std::vector<bool>(2, true));
  EXPECT_TRUE(radio_clock_on(chip));  // the boot's hold is back
}

FW_TEST(FmCoreBoot, FailedBusTestAndUnknownChip) {
  chip.fm().set_bus_test_fails(true);
  chip.set_bt_chip_id(0x0400);
  chip.set_chip_class(2);
  Rig rig(chip);
  EXPECT_EQ(module_status(rig) & 0xFF, 9);
  EXPECT_STREQ(PFAL_FM_CORE_VersionString(), "KVT v2.0 RadioPhy vVuko_TSMC_4.0 with 19.2MHz XO");
  chip.set_bt_chip_id(0x9999);  // the identity is read once at boot; the names come from it
  chip.set_chip_class(0);
  rig.on_core([] { EXPECT_EQ(PFAL_FM_CORE_PlatformSetup(), 9); });
}

FW_TEST(FmCorePower, InitVotesRegistersTheInterruptAndCleanupUndoes) {
  Rig rig(chip);
  FmChip& fm = chip.fm();
  fm.clear_bus_log();
  rig.on_core([] {
    FM_SetMode(FM_MODE_RX);
    PFAL_FM_CORE_Init();
  });
  EXPECT_EQ(rig.messages("SELVARN Version KVT v1.0 RadioPhy vDova_GF_1.2 with 19.2MHz XO"), 1u);
  EXPECT_TRUE(pm_test::holds(0x20000003u));
  EXPECT_TRUE(pm_test::holds(0x20000D00u));
  EXPECT_NE(PFAL_FM_CORE_Vars.intc, nullptr);
  EXPECT_EQ(fm.power_words().back(), 0x8D285u);
  // The power-up gives the WLAN channel information's low bytes to 0x48 and 0x49.
  uint32_t first = 0, second = 0;
  rig.on_core([&] { EXPECT_EQ(halGetCoexChannelInfo(&first, &second), 0); });
  const std::vector<Step> w = writes(fm.bus_log());
  const std::vector<Step> wlan = {W(0x02, 0x17), W(0x48, static_cast<uint8_t>(first)), W(0x49, static_cast<uint8_t>(second))};
  EXPECT_NE(std::search(w.begin(), w.end(), wlan.begin(), wlan.end()), w.end());
  // The receive state is still 0, so the routine declines the source it hears.
  out_dword(sim::kFmCoreIntEnable, 1u << 11);
  fm.raise_sources(1u << 11);
  rig.diag.pump();
  EXPECT_EQ(rig.messages("PFAL_FM_CORE_Isr: Do Not Handle the ISR : Radio(1), RX(0), TX(0)"), 1u);
  out_dword(sim::kFmCoreIntStatus, 1u << 11);
  rig.on_core([] {
    PFAL_FM_CORE_Cleanup();
    FM_SetMode(FM_MODE_OFF);
  });
  EXPECT_EQ(rig.messages("PFAL_FM_CORE_Cleanup: UnRegister FM Core ISR"), 1u);
  EXPECT_EQ(PFAL_FM_CORE_Vars.intc, nullptr);
  EXPECT_EQ(pm_test::vote(PM_VRES_PWR, 2), 1u);        // disabled: its other votes dropped
  EXPECT_EQ(pm_test::vote(PM_VRES_CPU_CLK, 2), 0u);
  fm.raise_sources(1u << 11);
  rig.diag.pump();
  EXPECT_EQ(rig.messages("Do Not Handle the ISR"), 1u);  // unregistered: nothing runs
  EXPECT_EQ(writes(fm.bus_log()).back(), W(0x00, 0x01));
}

// The process measurement from the host, computed here from the model's counts.
FW_TEST(FmCal, ProcessMeasurementFromTheHost) {
  Rig rig(chip);
  FmChip& fm = chip.fm();
  const std::array<double, 4> corner = {1.03, 0.91, 1.07, 0.97};
  fm.set_process_corner(corner);
  Bytes r = rig.complete(command(0x5406, {1}));
  ASSERT_EQ(r.size(), 6u + 1 + 23);
  EXPECT_EQ(r[5], 0);
  EXPECT_EQ(r[6], 1);
  const uint16_t nominal[4] = {237, 183, 206, 211};
  uint16_t m[4];
  for (int i = 0; i < 4; ++i) m[i] = static_cast<uint16_t>(std::lround(corner[i] * nominal[i]));
  const uint8_t* d = r.data() + 7;
  const int order[4] = {0, 1, 2, 3};  // m0, m1, m2, m3 as the reply carries them
  for (int i : order) EXPECT_EQ(d[2 * i] | d[2 * i + 1] << 8, m[i]) << i;
  double r1 = double(m[1]) / nominal[1], r2 = double(m[2]) / nominal[2], r3 = double(m[3]) / nominal[3];
  auto round_half = [](double v) { return static_cast<long>(v >= 0 ? v + 0.5 : v - 0.5); };
  double w = 0.126 * r1 + 0.874 * r3;
  const double consts[4] = {82, 70, 59, 54};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(d[8 + i], static_cast<long>((consts[i] + 32) / w - 32 + 0.5)) << "level " << i;
  EXPECT_EQ(d[12], std::clamp(12 - round_half((r1 - 1) / 0.025), 0L, 31L));
  const double steps[7] = {0.796, 0.849, 0.907, 0.968, 1.042, 1.131, 1.226};
  int idx = 0;
  while (idx < 7 && !(r1 < steps[idx])) ++idx;
  EXPECT_EQ(d[13], 7 - idx);
  EXPECT_EQ(d[14], 7 - idx);
  EXPECT_EQ(fm.reg(0x132), (7 - idx) | (7 - idx) << 3);
  double wc = 0.28 * r1 + 0.72 * r2;
  EXPECT_EQ(d[15], static_cast<long>((90.3 - 7.629) / (4.398 * wc) - 1 + 0.5));
  EXPECT_EQ(d[16], static_cast<long>((51.6 - 7.629) / (4.398 * wc) - 1 + 0.5));
  EXPECT_EQ(d[17], static_cast<long>((4.0 - 1.047) / (0.948 * wc) + 0.5));
  EXPECT_EQ(d[18], static_cast<long>((3.0 - 1.047) / (0.948 * wc) + 0.5));
  // The radio was off: it is off again, and the block powered down.
  EXPECT_EQ(FM_GetMode(), FM_MODE_OFF);
  EXPECT_EQ(writes(fm.bus_log()).back(), W(0x00, 0x01));
  EXPECT_EQ(PFAL_FM_CORE_Vars.intc, nullptr);
}

// Edge cases of the codes: the strict step comparison, a 48 MHz crystal and a
// nominal of 0 (infinite and NaN ratios saturate, NaN giving 0).
FW_TEST(FmCal, ProcessCodesAtTheirEdges) {
  Rig rig(chip);
  FmChip& fm = chip.fm();
  fm.set_process_nominals({1000, 1000, 1000, 1000});
  fm.set_process_corner({1.0, 0.796, 1.0, 1.0});
  rig.on_core([] {
    uint8_t* nom = PF_CFG_Item(37);
    for (int i = 0; i < 4; ++i) nom[2 * i] = 0xE8, nom[2 * i + 1] = 0x03;  // 1000
    PFAL_FM_CORE_Platform.cal_mode = PFAL_FM_CAL_PROCESS;
    PFAL_FM_CORE_Calibrate();
    EXPECT_EQ(PF_CFG_Item(32)[13], 6);  // r1 = 0.796 exactly is not below the first step
  });
  fm.set_crystal_code(3);
  fm.set_process_corner({1.0, 1.0, 1.0, 1.0});
  rig.on_core([] {
    PFAL_FM_CORE_Calibrate();
    EXPECT_EQ(PF_CFG_Item(32)[4] | PF_CFG_Item(32)[5] << 8, 800);  // 1000 / 1.25
    EXPECT_EQ(PF_CFG_Item(32)[12], 20);  // r1 = 0.8: 12 + 8
  });
  fm.set_crystal_code(1);
  rig.on_core([] {
    uint8_t out[32] = {};
    PFAL_FM_CORE_CalcCode129(INFINITY, out);
    EXPECT_EQ(out[12], 0);
    PFAL_FM_CORE_CalcCode129(-INFINITY, out);
    EXPECT_EQ(out[12], 31);
    PFAL_FM_CORE_CalcCode129(NAN, out);
    EXPECT_EQ(out[12], 12);
    PFAL_FM_CORE_CalcCode140(INFINITY, 1.0f, out);  // w infinite: every level 0
    for (int i = 8; i < 12; ++i) EXPECT_EQ(out[i], 32 - 32) << i;
    std::memset(out, 0xAA, sizeof out);
    PFAL_FM_CORE_CalcCode173(NAN, 1.0f, out);
    for (int i = 16; i < 20; ++i) EXPECT_EQ(out[i], 0) << i;
    EXPECT_EQ(PFAL_FM_CORE_CalcCode132(NAN, out), 0);
    EXPECT_EQ(PFAL_FM_SatToInt(1e12), INT32_MAX);
    EXPECT_EQ(PFAL_FM_SatToUint(-5.0), 0u);
  });
}

FW_TEST(FmCal, SideOffsetsFromTheHost) {
  Rig rig(chip);
  FmChip& fm = chip.fm();
  Bytes r = complete_after_waits(chip, rig, command(0x5406, {2}));
  ASSERT_EQ(r.size(), 55u);
  EXPECT_EQ(r[5], 0);
  Bytes expected;
  for (uint32_t side = 1; side <= 2; ++side)
    for (uint16_t v = 0; v < 8; ++v)
      for (uint16_t b = 0; b < 3; ++b) expected.push_back(fm.side_offset(side, static_cast<uint16_t>(0x311 + 3 * v - b)));
  EXPECT_EQ(Bytes(r.begin() + 7, r.end()), expected);
  EXPECT_EQ(fm.reg(0x35B) & 1, 0);
  EXPECT_EQ(fm.reg(0x106) & 4, 0);
  EXPECT_EQ(chip.fm_debug_pins() & 1, 0);
}

FW_TEST(FmCal, QuadrantSearchFindsTheMinimum) {
  Rig rig(chip);
  FmChip& fm = chip.fm();
  fm.set_quadrant_minimum(2000, 100);
  auto xy = [](const Bytes& r) {
    return std::pair<int, int>(static_cast<int16_t>(r[7] | r[8] << 8), static_cast<int16_t>(r[9] | r[10] << 8));
  };
  Bytes r = complete_after_waits(chip, rig, command(0x5406, {3}));
  ASSERT_EQ(r.size(), 11u);
  EXPECT_EQ(r[5], 0);
  // Bounds [1843, 2252] x [-204, 204] and 5 halvings: the final box is 1/32 of them.
  auto [x, y] = xy(r);
  EXPECT_LE(std::abs(x - 2000), (2252 - 1843) / 32 + 1);
  EXPECT_LE(std::abs(y - 100), (204 + 204) / 32 + 1);
  EXPECT_EQ(fm.reg(0x334) | fm.reg(0x335) << 8, static_cast<uint16_t>(x));  // programmed from the live item
  EXPECT_EQ(FM_GetMode(), FM_MODE_OFF);
  // No iterations: the midpoints of the initial bounds.
  rig.on_core([] { PF_CFG_Item(36)[8] = 0; });
  EXPECT_EQ(xy(complete_after_waits(chip, rig, command(0x5406, {3}))), (std::pair<int, int>(2047, 0)));
  // Below the signal threshold (item 36 byte 11 = -107): the results stay.
  fm.set_reg(0x356, static_cast<uint8_t>(-108));
  rig.on_core([] { PF_CFG_Item(36)[8] = 5; });
  EXPECT_EQ(xy(complete_after_waits(chip, rig, command(0x5406, {3}))), (std::pair<int, int>(2047, 0)));
}

FW_TEST(FmCal, CommandsRefuseOtherSelectorsAndLengths) {
  Rig rig(chip);
  Bytes refused = rig.complete(command(0x5406, {4}));
  ASSERT_EQ(refused.size(), 7u);
  EXPECT_EQ(Bytes(refused.begin() + 5, refused.end()), (Bytes{0x12, 4}));
  struct Case {
    uint8_t selector;
    size_t data;
    uint8_t status;
  };
  const Case cases[] = {{1, 23, 0}, {1, 22, 0x12}, {1, 24, 0x12}, {1, 0, 0x12}, {3, 4, 0}, {2, 48, 0}, {0, 4, 0x12}};
  for (const Case& c : cases) {
    Bytes p = {c.selector};
    for (size_t i = 0; i < c.data; ++i) p.push_back(static_cast<uint8_t>(0x40 + i));
    Bytes r = rig.complete(command(0x5407, p));
    ASSERT_EQ(r.size(), 7u) << int(c.selector) << " " << c.data;
    EXPECT_EQ(r[5], c.status) << int(c.selector) << " " << c.data;
    EXPECT_EQ(r[6], c.selector);
  }
  // Stored in the order the data travel: m0, m1, m2, m3, then bytes 8-14 and 16-23.
  const uint8_t* cal = PF_CFG_Item(32);
  EXPECT_EQ(cal[0], 0x40);
  EXPECT_EQ(cal[4], 0x42);
  EXPECT_EQ(cal[6], 0x44);
  EXPECT_EQ(cal[2], 0x46);
  EXPECT_EQ(cal[8], 0x48);
  EXPECT_EQ(cal[16], 0x4F);
  EXPECT_EQ(cal[24], 0x40);  // selector 3 writes the live item
  EXPECT_EQ(PF_CFG_Item(35)[15], 0x40 + 47);
}

// The core interrupt's sources on a running receiver, and the DC-compensation bit
// that only versions outside the list change.
FW_TEST(FmCorePower, InterruptSourcesAndTheDccBit) {
  Rig rig(chip);
  FmChip& fm = chip.fm();
  rig.on_core([] {
    FM_SetMode(FM_MODE_RX);
    PFAL_FM_CORE_Init();
    FM_RX_STATE_SetState(1);
  });
  out_dword(sim::kFmCoreIntEnable, 0xFFFFF);
  struct Case {
    uint32_t bits;
    const char* rds_line;  // what the RDS intake logs for the bits, if anything
    uint8_t pilot;         // the pilot flag afterwards
  };
  const Case cases[] = {
      {(1u << 11) | (1u << 4), "RDS: SigDet", 1},
      {1u << 12, nullptr, 0},
      {1u << 5, "RDS: SigNotDet", 0},
      {1u << 9, nullptr, 0},
  };
  for (const Case& c : cases) {
    size_t sig = rig.messages("RDS: Sig");
    fm.raise_sources(c.bits);
    rig.diag.pump();
    out_dword(sim::kFmCoreIntStatus, c.bits);
    EXPECT_EQ(rig.messages("RDS: Sig") - sig, c.rds_line ? 1u : 0u) << std::hex << c.bits;
    if (c.rds_line) {
      EXPECT_GE(rig.messages(c.rds_line), 1u);
    }
    EXPECT_EQ(PFAL_FM_SYS_IsPilotPresent(), c.pilot) << std::hex << c.bits;
  }
  // Chip 0x5120 (the default) keeps the bit; the message tells when it was changed.
  fm.set_reg(0x30E, 0);
  rig.on_core([] { PFAL_FM_CORE_EnableDccBit(); });
  EXPECT_EQ(fm.reg(0x30E), 0);
  EXPECT_EQ(rig.messages("RX_DCC_CONTROL="), 0u);
}

FW_TEST(FmCorePower, DccBitChangesOnAnUnlistedVersion) {
  chip.set_bt_chip_id(0x0400);
  Rig rig(chip);
  FmChip& fm = chip.fm();
  fm.set_reg(0x30E, 0x01);
  rig.on_core([] { PFAL_FM_CORE_EnableDccBit(); });
  EXPECT_EQ(fm.reg(0x30E), 0x11);
  EXPECT_EQ(rig.messages("RX_DCC_CONTROL=0x11"), 1u);
  rig.on_core([] { PFAL_FM_CORE_DisableDccBit(); });
  EXPECT_EQ(fm.reg(0x30E), 0x01);
}

// The quadrant search's front end by item 36 byte 10: register 0x106 bits 0-2 := 6,
// then 0x103, 0x13C and 0x13E (and 0x13F for byte 10 = 0) from the values read;
// 0x13C and 0x106 are put back afterwards.
FW_TEST(FmCal, QuadrantSearchFrontEndByItem36Byte10) {
  Rig rig(chip);
  FmChip& fm = chip.fm();
  fm.set_crystal_code(1);
  for (uint8_t byte10 : {0, 1}) {
    fm.set_reg(0x106, 0xF9);
    fm.set_reg(0x13C, 0x5C);
    rig.on_core([byte10] { PF_CFG_Item(36)[10] = byte10; });
    fm.clear_bus_log();
    ASSERT_EQ(complete_after_waits(chip, rig, command(0x5406, {3})).size(), 11u);
    const std::vector<Step> log = fm.bus_log();
    auto at = std::find(log.begin(), log.end(), W(0x31, 0xCC));  // 0xCC: not the 48 MHz crystal
    ASSERT_GE(log.end() - at, 10) << int(byte10);
    const Step* s = &*at;
    ASSERT_FALSE(s[1].write);
    ASSERT_EQ(s[1].address, 0x106);
    EXPECT_EQ(s[2], W(0x106, static_cast<uint8_t>((s[1].value & 0xF8) | 0x06)));
    ASSERT_EQ(s[3].address, 0x103);
    ASSERT_EQ(s[4].address, 0x13C);
    const uint8_t r103 = s[3].value, r13c = s[4].value, r106 = s[1].value;
    const std::vector<Step> want =
        byte10 ? std::vector<Step>{W(0x103, static_cast<uint8_t>((r103 & 0xF5) | 0x11)), W(0x13C, 0x01), W(0x13E, 0x90)}
               : std::vector<Step>{W(0x103, static_cast<uint8_t>((r103 & 0xF7) | 0x19)), W(0x13C, 0x00), W(0x13F, 0x58),
                                   W(0x13E, 0x30)};
    EXPECT_EQ(std::vector<Step>(s + 5, s + 5 + want.size()), want) << int(byte10);
    // Then bit 0 of 0x338 is cleared and the measurement control 0x339 set to 1.
    const Step* t = s + 5 + want.size();
    ASSERT_FALSE(t[0].write);
    ASSERT_EQ(t[0].address, 0x338);
    EXPECT_EQ(t[1], W(0x338, static_cast<uint8_t>(t[0].value & 0xFE))) << int(byte10);
    EXPECT_EQ(t[2], W(0x339, 0x01)) << int(byte10);
    const std::vector<Step> w = writes(log);
    const std::vector<Step> restore = {W(0x13C, r13c), W(0x106, r106)};
    EXPECT_NE(std::search(w.begin(), w.end(), restore.begin(), restore.end()), w.end()) << int(byte10);
  }
}

// The side-offset capture's register writes: the set-up, the four steps and the
// settle step on 0x106 and 0x33D for each side, the switch between the sides and
// the clean-up, every other bit as it was before (the power-up before it loads
// some of these registers).
FW_TEST(FmCal, SideOffsetsWriteSequence) {
  Rig rig(chip);
  FmChip& fm = chip.fm();
  std::map<uint16_t, uint8_t> value = {{0x103, 0x81}, {0x106, 0x80}, {0x33D, 0x80}, {0x35B, 0xFF}, {0x304, 0xFF}};
  for (const auto& [reg, v] : value) fm.set_reg(reg, v);
  fm.clear_bus_log();
  ASSERT_EQ(complete_after_waits(chip, rig, command(0x5406, {2})).size(), 55u);
  const std::vector<Step> w = writes(fm.bus_log());
  size_t start = 0;
  while (start + 2 < w.size() && !(w[start].address == 0x103 && w[start + 1].address == 0x106 && w[start + 2].address == 0x33D))
    value[w[start].address] = w[start].value, ++start;
  ASSERT_LT(start + 2, w.size());
  // Each step is a write of the register's value with `set` bits set and `clear` bits cleared.
  std::vector<Step> want;
  auto step = [&](uint16_t reg, uint8_t set, uint8_t clear) {
    value[reg] = static_cast<uint8_t>((value[reg] | set) & ~clear);
    want.push_back(W(reg, value[reg]));
  };
  auto side = [&] {
    for (uint8_t st : {0, 1, 2, 3, 0}) {
      step(0x106, st, static_cast<uint8_t>(3 & ~st));
      step(0x33D, st, static_cast<uint8_t>(3 & ~st));
    }
  };
  step(0x103, 0x66, 0), step(0x106, 0x04, 0), step(0x33D, 0x04, 0), step(0x35B, 0, 0x01), step(0x304, 0, 0x04);
  want.push_back(W(0x30E, 0x01));
  side();
  step(0x103, 0, 0x04), step(0x35B, 0x01, 0), step(0x304, 0x04, 0);
  side();
  step(0x33D, 0, 0x04), step(0x304, 0, 0x04), step(0x35B, 0, 0x01), step(0x106, 0, 0x04);
  ASSERT_GE(w.size() - start, want.size());
  EXPECT_EQ(std::vector<Step>(w.begin() + static_cast<std::ptrdiff_t>(start),
                              w.begin() + static_cast<std::ptrdiff_t>(start + want.size())),
            want);
}

namespace {

// One boot per chip version (the version is read once at boot).
struct VersionRow {
  uint16_t version;
  const char* name;
  bool keeps_dcc;
};
VersionRow g_version_row;

void version_body(sim::Chip& chip) {
  const VersionRow row = g_version_row;
  chip.set_bt_chip_id(row.version);
  Rig rig(chip);
  EXPECT_EQ(std::string(PFAL_FM_CORE_VersionString()),
            std::string("KVT v1.0 RadioPhy v") + row.name + " with 19.2MHz XO")
      << std::hex << row.version;
  chip.fm().set_reg(0x30E, 0x01);
  rig.on_core([] { PFAL_FM_CORE_EnableDccBit(); });
  EXPECT_EQ(chip.fm().reg(0x30E), row.keeps_dcc ? 0x01 : 0x11) << std::hex << row.version;
  chip.fm().set_reg(0x30E, 0xFF);
  rig.on_core([] { PFAL_FM_CORE_DisableDccBit(); });
  EXPECT_EQ(chip.fm().reg(0x30E), row.keeps_dcc ? 0xFF : 0xEF) << std::hex << row.version;
}

// The demodulator's audio bits (word +0x1C): both mutes set, each cleared again
// unless its mute-mode bit of register 9 holds it; the receive emphasis bit; the
// transmit encoder's emphasis field; register 9 bit 6 as bit 3 of 0x103.
FW_TEST(FmCore, AudioBitsOfTheDemodulatorAndEncoder) {
  Rig rig(chip);
  FmChip& fm = chip.fm();
  const uint32_t control = PFAL_FM_DEMOD_BASE + 0x1C;
  for (uint8_t r9 = 0; r9 < 4; ++r9) {
    out_dword(control, 0x0F0F0F00u);
    rig.on_core([r9] {
      FM_SetMode(FM_MODE_RX);
      PFAL_FM_CORE_MuteAll();
      EXPECT_EQ(in_dword(PFAL_FM_DEMOD_BASE + 0x1C), 0x0F0F0F30u);
      FM_CTRL_SetReg(9, r9);
      PFAL_FM_CORE_ApplyMute();
    });
    EXPECT_EQ(in_dword(control), 0x0F0F0F00u | (r9 & 1 ? 0x10u : 0) | (r9 & 2 ? 0x20u : 0)) << int(r9);
  }
  struct Emphasis {
    uint8_t second;
    uint32_t before, after;
  };
  const Emphasis rx[] = {{0, 0x31, 0x33}, {1, 0x33, 0x31}, {2, 0x33, 0x33}, {2, 0x31, 0x31}};
  for (const Emphasis& e : rx) {
    out_dword(control, e.before);
    rig.on_core([&] { PFAL_FM_CORE_SetEmphasis(e.second); });
    EXPECT_EQ(in_dword(control), e.after) << int(e.second) << " " << e.before;
  }
  const Emphasis tx[] = {{0, 0xFFFF, 0xFBF}, {0, 0x000, 0x3A0}, {1, 0xFFF, 0xC1F + 0x260}, {1, 0x0040, 0x260}};
  for (const Emphasis& e : tx) {
    out_dword(PFAL_FM_ENCODER_BASE, e.before);
    rig.on_core([&] {
      FM_SetMode(FM_MODE_TX);
      PFAL_FM_CORE_SetEmphasis(e.second);
      FM_SetMode(FM_MODE_RX);
    });
    EXPECT_EQ(in_dword(PFAL_FM_ENCODER_BASE), e.after) << int(e.second) << " " << e.before;
  }
  for (uint8_t bit6 : {0, 1}) {
    fm.set_reg(0x103, bit6 ? 0xFF : 0x00);
    rig.on_core([bit6] {
      FM_CTRL_SetReg(9, bit6 ? 0x40 : 0x00);
      PFAL_FM_CORE_ApplyAudioBit6();
    });
    EXPECT_EQ(fm.reg(0x103), bit6 ? 0xF7 : 0x08) << int(bit6);
  }
  out_dword(PFAL_FM_DEMOD_BASE + 0x14, 0x80);
  rig.on_core([] { PFAL_FM_CORE_MuteAndSettle(); });
  EXPECT_EQ(in_dword(PFAL_FM_DEMOD_BASE + 0x14), 0u);
}


}  // namespace

// Every chip version's radio name in the version string, and whether the receiver's
// DC-compensation bit (register 0x30E bit 4) is left alone on it.
TEST(FmCoreBoot, RadioNameAndDccBitByChipVersion) {
  const VersionRow rows[] = {
      {0x100, "Vuko_TSMC_1.0", true},  {0x110, "Vuko_TSMC_1.1", true},  {0x200, "Vuko_TSMC_2.0", true},
      {0x300, "Vuko_TSMC_3.0", true},  {0x400, "Vuko_TSMC_4.0", false}, {0x1200, "Vuko_GF_2.0", true},
      {0x1300, "Vuko_GF_3.0", true},   {0x4100, "Dova_TSMC_1.0", true}, {0x5100, "Dova_GF_1.0", true},
      {0x5110, "Dova_GF_1.1", true},   {0x5111, "Dova_GF_1.11", true},  {0x5120, "Dova_GF_1.2", true},
      {0x5130, "Unknown", false},      {0x0101, "Unknown", false},
  };
  for (const VersionRow& row : rows) {
    g_version_row = row;
    SCOPED_TRACE(row.name);
    sim::testing::run_isolated(&version_body);
  }
}
