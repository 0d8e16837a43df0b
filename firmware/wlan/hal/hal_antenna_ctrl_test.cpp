// HAL antenna control through the HAL start (START_REQ with cfgAntennaDiversity) and
// the production test's ENABLE_CHAINS, with the antennas' lines read from the pin
// controller's model.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dal_tlmm.h"
#include "firmware_test.h"
#include "hal_antenna_ctrl.h"
#include "hal_context.h"
#include "wlan_test_support.h"

namespace {

using wlan_test::cfg_rec;
using wlan_test::Rig;
using wlan_test::start_req;
using wlan_test::u32v;

constexpr uint32_t kHwCalValues = 29752;

// The pin's output level (bit 1 of its in/out register).
uint32_t pin_out(sim::Chip& chip, uint32_t pin) { return chip.memory().hw_value(sim::kTlmmBase + 0x11004 + 16 * pin) >> 1 & 1; }

void put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// The NV image's antenna description: two pin-controller antennas on `pin0`/`pin1`.
void describe(bool diversity, uint32_t pin0, uint32_t pin1) {
  uint8_t* hw = halGetMacContext()->hphy.nvCache + kHwCalValues;
  uint32_t valid = 0;
  std::memcpy(&valid, hw, 4);
  put32(hw, diversity ? valid | 1u << 6 : valid & ~(1u << 6));
  put32(hw + 16, 2u << 24 | 1u << 22 | 3u << 16 | pin0 << 8 | 0x11);
  put32(hw + 20, 0x22334455);
  put32(hw + 24, 1u << 22 | pin1 << 8);
  put32(hw + 28, 0);
}

struct Antennas {
  explicit Antennas(sim::Chip& c) : chip(c), rig(c) { rig.open_ports(); }
  // A HAL start with the host's antenna choice, after a stop when one ran before; the
  // NV cache is reloaded on the way, so `nv` describes the antennas just before it.
  template <typename F>
  void start(uint32_t cfg, F nv) {
    if (started) rig.send(wlan_test::hal_msg(2, 12));
    started = true;
    nv();
    rig.send(start_req(0, cfg_rec(112, u32v(cfg))));
    rig.apps.read_packets(rig.wlan);
    chip.run_until_idle();
  }
  uint32_t select(uint32_t id) {
    uint32_t r = 0xff;
    rig.host.component([&] { r = halAntennaCtrl_SelectAntenna(id); });
    return r;
  }
  sim::Chip& chip;
  Rig rig;
  bool started = false;
};

FW_TEST(HalAntCtrl, WithoutDiversityNothingIsConfigured) {
  Antennas a(chip);
  halAntCtrl.tlmm[0].handle = halAntCtrl.tlmm[1].handle = nullptr;
  a.start(2, [] { describe(false, 53, 54); });
  ASSERT_FALSE(chip.core().halted()) << chip.halt().message;
  EXPECT_EQ(halAntCtrl.cfg.nvAntennaDiversity, 0);
  EXPECT_EQ(halAntCtrl.tlmm[0].handle, nullptr);
  EXPECT_EQ(a.select(1), 5u);
  EXPECT_FALSE(halAntennaCtrl_IsDiversityActive());
}

FW_TEST(HalAntCtrl, SharedLineLevelNamesTheAntenna) {
  Antennas a(chip);
  a.start(0, [] { describe(true, 53, 53); });
  ASSERT_FALSE(chip.core().halted()) << chip.halt().message;
  EXPECT_EQ(halAntCtrl.cfg.ant[0].PosType, 3);
  EXPECT_EQ(halAntCtrl.cfg.ant[0].PG[0], 0x11);
  EXPECT_EQ(halAntCtrl.cfg.ant[0].PG[1], 0x22);
  EXPECT_EQ(halAntCtrl.cfg.numberOfantennas, 2);
  EXPECT_EQ(pin_out(chip, 53), 0u);
  EXPECT_EQ(a.select(1), 0u);
  EXPECT_EQ(pin_out(chip, 53), 1u);
  EXPECT_EQ(halAntCtrl.antennaEnabled[0] + 2 * halAntCtrl.antennaEnabled[1], 2);
  EXPECT_EQ(a.select(0), 0u);
  EXPECT_EQ(pin_out(chip, 53), 0u);
  EXPECT_EQ(a.select(2), 5u);
  // Selecting the enabled antenna drives nothing.
  chip.memory().hw_set(sim::kTlmmBase + 0x11004 + 16 * 53, 2);
  EXPECT_EQ(a.select(0), 0u);
  EXPECT_EQ(pin_out(chip, 53), 1u);
}

FW_TEST(HalAntCtrl, HostChoiceAtStartAndEnableChains) {
  Antennas a(chip);
  struct Case {
    uint32_t cfg;
    uint8_t enabled0, enabled1;
  } cases[] = {{2, 0, 1}, {3, 1, 0}, {1, 1, 0}, {0, 1, 0}};
  for (const Case& c : cases) {
    a.start(c.cfg, [] { describe(true, 53, 54); });
    ASSERT_FALSE(chip.core().halted()) << chip.halt().message;
    EXPECT_EQ(halAntCtrl.antennaEnabled[0], c.enabled0) << c.cfg;
    EXPECT_EQ(halAntCtrl.antennaEnabled[1], c.enabled1) << c.cfg;
    EXPECT_EQ(pin_out(chip, 53), c.enabled0) << c.cfg;
    EXPECT_EQ(pin_out(chip, 54), c.enabled1) << c.cfg;
    EXPECT_EQ(halAntennaCtrl_IsDiversityActive(), c.cfg != 0) << c.cfg;
  }
  // The production test's ENABLE_CHAINS 8 selects antenna 1, 7 antenna 0.
  for (uint32_t chains : {8u, 7u}) {
    std::vector<uint8_t> m = wlan_test::hal_msg(70, 8 + 2785);
    m[8] = 0x4f;
    m[9] = 0x30;
    m[16] = static_cast<uint8_t>(chains);
    a.rig.send(m);
    ASSERT_EQ(a.rig.apps.read_packets(a.rig.wlan).size(), 1u);
    EXPECT_EQ(halAntCtrl.antennaEnabled[1], chains == 8 ? 1 : 0);
    EXPECT_EQ(pin_out(chip, 54), chains == 8 ? 1u : 0u);
    EXPECT_EQ(pin_out(chip, 53), chains == 8 ? 0u : 1u);
  }
}

// A pin-controller output that fails stops the firmware.
DALResult config_ok(DalDeviceHandle*, uint32_t, uint32_t) { return DAL_SUCCESS; }
DALResult out_fails(DalDeviceHandle*, uint32_t, uint32_t) { return DAL_ERROR; }

FW_TEST(HalAntCtrl, FailingLineOutputIsFatal) {
  Antennas a(chip);
  a.start(0, [] { describe(true, 53, 54); });
  ASSERT_FALSE(chip.core().halted()) << chip.halt().message;
  static DalTlmmInterface broken{};
  broken.ConfigGpio = config_ok;
  broken.GpioOut = out_fails;
  static DalDeviceHandle handle{0, &broken.common, nullptr};
  halAntCtrl.tlmm[1].handle = &handle;
  a.rig.host.component([] { halAntennaCtrl_SelectAntenna(1); });
  ASSERT_TRUE(chip.core().halted());
  EXPECT_EQ(chip.halt().message, "Antenna Diversity could not register with DAL");
}

}  // namespace
