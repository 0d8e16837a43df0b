// The Bluetooth sleep-clock calibration around the 32 MHz clock's switch, against the
// chip's latch, system counter and compensation block; and the radio GPIOs.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "chip_io.h"
#include "dal_tlmm.h"
#include "diag.h"
#include "firmware_test.h"
#include "pm_btclk.h"
#include "rpm_test_support.h"

namespace {

using Writes = std::vector<std::pair<uint32_t, uint32_t>>;

pm_resource* bt32() { return &pm_resource_table()[PM_RES_BT_32M_CLK]; }

FW_TEST(PmBtClock, OffThenOnProgramsTheCompensationFromTheTwoSamples) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  sim::BtClockCal& cal = chip.bt_clock_cal();
  static uint32_t counter_off, counter_on, branch_off, branch_on, control_off, control_on, started_off;
  // Nothing sampled yet.
  EXPECT_EQ(pm_btclk()->attempts, 0u);
  EXPECT_EQ(pm_btclk()->countdown, 0u);
  EXPECT_EQ(pm_btclk()->enabled, 1u);
  // As the power manager's start-up: the count set, the calibration running.
  host.component([] {
    pm_pfal_btclk_init(nullptr);
    pm_pfal_btclk_start_calibration(bt32());
  });
  EXPECT_EQ(chip.memory().read(0xFB440070, 4), 62500u);
  EXPECT_EQ(chip.memory().read(0xFB440100, 4), 7u);

  // The clock already runs at 32 MHz: nothing happens.
  host.component([] { pm_pfal_handle_bt_clock_cal(bt32(), 32000); });
  EXPECT_EQ(cal.latch_requests(), 0u);

  cal.set_bt_clock(0x1234, 0x56);
  // The count the calibration reached is the one saved; a large count over a second
  // off gives a correction beyond 32 bits.
  chip.memory().write(0xFB440070, 4, 0xF0000000u);
  host.component([] {
    pm_pfal_handle_bt_clock_cal(bt32(), 0);
    counter_off = pm_btclk()->off.counter;
    branch_off = in_dword(0xFB21B038) & 1;
    control_off = in_dword(0xFB440100);
    started_off = pm_btclk()->started;
  });
  cal.set_bt_clock(0x9876, 0x21);
  chip.run_for(19200 * 1000);
  // The count saved at switch-off is written back at switch-on.
  chip.memory().write(0xFB440070, 4, 1);
  const size_t writes_before = chip.bt_baseband().compensation_writes().size();
  host.component([] {
    pm_pfal_handle_bt_clock_cal(bt32(), 32000);
    counter_on = pm_btclk()->on.counter;
    branch_on = in_dword(0xFB21B038) & 1;
    control_on = in_dword(0xFB440100);
  });
  EXPECT_EQ(cal.latch_requests(), 2u);
  EXPECT_EQ(chip.memory().read(0xFB440070, 4), 0xF0000000u);
  EXPECT_EQ(pm_btclk()->saved_count, 0xF0000000u);
  EXPECT_EQ(pm_btclk()->attempts, 2u);
  EXPECT_EQ(pm_btclk()->retries, 0u);
  EXPECT_EQ(pm_btclk()->countdown, 375u);  // the latch completed within its first request
  EXPECT_EQ(pm_btclk()->last_counter, counter_on);
  EXPECT_EQ(branch_off, 0u);
  EXPECT_EQ(branch_on, 1u);
  EXPECT_EQ(control_off, 0u);
  EXPECT_EQ(started_off, 0u);
  EXPECT_EQ(pm_btclk()->started, 1u);
  EXPECT_EQ(control_on, 7u);
  EXPECT_EQ(pm_btclk()->off.clock, 0x1234u);
  EXPECT_EQ(pm_btclk()->on.clock, 0x9876u);
  ASSERT_GT(counter_on, counter_off);
  const uint64_t correction = ((uint64_t{counter_on - counter_off} * 0xF0000000u) >> 7) / 5000;
  EXPECT_GT(correction >> 32, 1u);
  const Writes expected = {{0x38, 0x9876},
                           {0x3C, 0x21},
                           {0x30, 0x1234},
                           {0x34, 0x56},
                           {0x2C, 0x41140},
                           {0x30, static_cast<uint32_t>(correction)},
                           {0x34, static_cast<uint32_t>(correction >> 32)},
                           {0x2C, 0x14140},
                           {0x2C, 0x2406F}};
  // The baseband's own set-up writes the block too: what the switch-on wrote.
  const Writes& all = chip.bt_baseband().compensation_writes();
  EXPECT_EQ(Writes(all.begin() + static_cast<std::ptrdiff_t>(writes_before), all.end()), expected);
}

// A latch that never completes: five requests of 375 polls, then the sample anyway;
// with the calibration disabled a start only marks it started.
FW_TEST(PmBtClock, ALatchThatNeverCompletesIsSampledAfterTheFifthRequest) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  chip.bt_clock_cal().set_latch_polls(sim::BtClockCal::kNever);
  static uint32_t attempts, retries, control, busy_waits, countdown;
  host.component([] {
    pm_pfal_btclk_init(nullptr);
    const uint32_t before = pm_btclk()->attempts;
    pm_pfal_btclk_save(bt32());
    attempts = pm_btclk()->attempts - before;
    retries = pm_btclk()->retries;
    busy_waits = pm_btclk()->busy_waits;
    countdown = pm_btclk()->countdown;
    pm_btclk()->enabled = 0;
    pm_pfal_btclk_start_calibration(bt32());
    control = in_dword(0xFB440100);
  });
  EXPECT_EQ(chip.bt_clock_cal().latch_requests(), 5u);
  EXPECT_EQ(attempts, 1u);
  EXPECT_EQ(retries, 5u);
  EXPECT_EQ(countdown, 0u);
  // The done bit never rose, so each new request found the latch idle.
  EXPECT_EQ(busy_waits, 0u);
  EXPECT_EQ(control, 0u);
  EXPECT_EQ(pm_btclk()->started, 1u);
  EXPECT_FALSE(chip.core().halted());
}

// Each of GPIOs 36-40: function 1, input, pull 1, drive 2.
FW_TEST(PmGpio, TheFiveRadioGpiosAreConfiguredActive) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  static uint32_t active[5], config[5], gpio0;
  host.component([] {
    pm_gpio_active(nullptr);
    DalDeviceHandle* h = nullptr;
    ASSERT_EQ(DAL_DeviceAttach(DALDEVICEID_TLMM, &h), DAL_SUCCESS);
    for (uint32_t pin = 36; pin <= 40; ++pin) {
      DalTlmm_IsGpioActive(h, pin, &active[pin - 36]);
      DalTlmm_ReadHardwareConfig(h, pin, &config[pin - 36]);
    }
    // Only these five: GPIO 0 stays as it was.
    DalTlmm_IsGpioActive(h, 0, &gpio0);
  });
  for (uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(active[i], 1u) << "GPIO " << 36 + i;
    EXPECT_EQ(config[i], DAL_GPIO_CFG(36 + i, 1, 0, 1, 2)) << "GPIO " << 36 + i;
  }
  EXPECT_EQ(gpio0, 0u);
}

}  // namespace
