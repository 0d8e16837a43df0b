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
#include "pmic.h"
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

// The NV image's antenna description: two antennas of control type `ctrl` (1 the pin
// controller, 0 PMIC GPIOs) on lines `pin0`/`pin1`; antenna 1's PG1..PG4 are 0x66778899.
void describe(bool diversity, uint32_t pin0, uint32_t pin1, uint32_t ctrl = 1) {
  uint8_t* hw = halGetMacContext()->hphy.nvCache + kHwCalValues;
  uint32_t valid = 0;
  std::memcpy(&valid, hw, 4);
  put32(hw, diversity ? valid | 1u << 6 : valid & ~(1u << 6));
  put32(hw + 16, 2u << 24 | ctrl << 22 | 3u << 16 | pin0 << 8 | 0x11);
  put32(hw + 20, 0x22334455);
  put32(hw + 24, ctrl << 22 | pin1 << 8);
  put32(hw + 28, 0x66778899);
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
  // Whether the pin controller holds `pin` in its active configuration.
  uint32_t active(uint32_t pin) {
    uint32_t status = 9;
    rig.host.component([&] { DalTlmm_IsGpioActive(halAntCtrl.tlmm[0].handle, pin, &status); });
    return status;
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
  EXPECT_EQ(halAntCtrl.cfg.ant[1].PG[1], 0x66);  // antenna 1's second word, high byte first
  EXPECT_EQ(halAntCtrl.cfg.ant[1].PG[4], 0x99);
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
    // The enabled antenna's pin is configured active, the other's inactive.
    EXPECT_EQ(a.active(53), c.enabled0) << c.cfg;
    EXPECT_EQ(a.active(54), c.enabled1) << c.cfg;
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

// PMIC antennas: GPIO index GpioNum - 1, pull 5 and a digital output of buffer 0,
// voltage source 0, source 0, drive 3; the enabled antenna's GPIO is inverted, the
// other's not. A pull the PMIC refuses is logged and the output is left unconfigured;
// a refused output is logged after the pull was set.
FW_TEST(HalAntCtrl, PmicAntennasInvertTheEnabledLine) {
  Antennas a(chip);
  auto status = [&](uint32_t gpio) {
    pm_gpio_status_type st{};
    uint32_t r = 1;
    a.rig.host.component([&] { r = pm_dev_gpio_status_get(0, gpio, &st); });
    EXPECT_EQ(r, 0u) << gpio;
    return st;
  };
  auto preset = [&](uint32_t gpio) {  // an input with no pull, inverted
    a.rig.host.component([&] {
      pm_dev_gpio_config_digital_input(0, gpio, 0, 1, 1, 1);
      pm_dev_gpio_set_inversion_configuration(0, gpio, 1);
    });
  };
  preset(4);
  preset(6);
  a.start(0, [] { describe(true, 5, 7, 0); });
  ASSERT_FALSE(chip.core().halted()) << chip.halt().message;
  EXPECT_EQ(halAntCtrl.pmic[0].gpio, 4u);
  EXPECT_EQ(halAntCtrl.pmic[1].gpio, 6u);
  for (const uint32_t gpio : {4u, 6u}) {
    SCOPED_TRACE(gpio);
    const pm_gpio_status_type st = status(gpio);
    EXPECT_EQ(st.pull, 5);
    EXPECT_EQ(st.out_buffer_config, 0);
    EXPECT_EQ(st.voltage_source, 0);
    EXPECT_EQ(st.source, 0);
    EXPECT_EQ(st.out_drive_strength, 3);
    EXPECT_EQ(st.invert, gpio == 4 ? 1 : 0);  // antenna 0 enabled
  }
  EXPECT_EQ(a.select(1), 0u);
  EXPECT_EQ(status(4).invert, 0);
  EXPECT_EQ(status(6).invert, 1);
  EXPECT_EQ(halAntCtrl.antennaEnabled[0] + 2 * halAntCtrl.antennaEnabled[1], 2);

  // One shared PMIC line: its inversion is the antenna's id.
  a.start(0, [] { describe(true, 5, 5, 0); });
  EXPECT_EQ(status(4).invert, 0);
  EXPECT_EQ(a.select(1), 0u);
  EXPECT_EQ(status(4).invert, 1);
  EXPECT_EQ(a.select(0), 0u);
  EXPECT_EQ(status(4).invert, 0);

  // The PMIC's refusals, one step each.
  preset(4);
  halAntCtrl.pmic[0].pull = 6;  // beyond the PMIC's pulls
  a.rig.host.component([] { halAntennaCtrl_ConfigureGpio(0); });
  EXPECT_TRUE(wlan_test::logged("Error Encountered while setting pull for PMIC GPIO 4, error 0x"));
  EXPECT_FALSE(wlan_test::logged("configuring digital output properties on PMIC GPIO 4"));
  EXPECT_EQ(status(4).pull, 0);
  EXPECT_EQ(status(4).out_drive_strength, 1);  // the output step did not run
  halAntCtrl.pmic[0].pull = 5;
  halAntCtrl.pmic[0].out[3] = 4;  // beyond the PMIC's drive strengths
  a.rig.host.component([] { halAntennaCtrl_ConfigureGpio(0); });
  EXPECT_TRUE(wlan_test::logged("Error Encountered while configuring digital output properties on PMIC GPIO 4, error 0x"));
  EXPECT_EQ(status(4).pull, 5);
  halAntCtrl.pmic[0].out[3] = 3;
  // Accepted, the output's fifth parameter (inversion 0) clears the preset inversion.
  preset(4);
  a.rig.host.component([] { halAntennaCtrl_ConfigureGpio(0); });
  EXPECT_EQ(status(4).invert, 0);
  EXPECT_EQ(status(4).out_drive_strength, 3);
  EXPECT_FALSE(chip.core().halted());
}

}  // namespace
