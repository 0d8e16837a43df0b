// The power manager's log and the calibration of the Bluetooth sleep clock around
// the switching of the Bluetooth 32 MHz clock.
#pragma once

#include <cstdint>

#include "pm.h"

struct pm_btclk_sample {
  uint32_t counter;  // system counter
  uint32_t clock;    // Bluetooth clock
  uint16_t phase;
};
struct pm_btclk_state {
  uint8_t enabled;  // 1 at start
  uint8_t started;
  uint32_t saved_count;
  uint32_t countdown;
  uint32_t busy_waits;
  uint32_t attempts;
  uint32_t last_counter;
  pm_btclk_sample off;  // taken at switch-off
  uint32_t retries;     // latch requests of the last sample beyond the first
  pm_btclk_sample on;   // taken at switch-on
};
pm_btclk_state* pm_btclk(void);

// The calibrated switch of the Bluetooth 32 MHz clock resource: nothing when the
// frequency (kHz) is the applied one; switching off stops the calibration and saves a
// sample, then the resource's clock apply runs; switching on restores the count,
// programs the compensation from the two samples and starts the calibration again.
void pm_pfal_handle_bt_clock_cal(pm_resource* resource, uint32_t khz);
void pm_pfal_btclk_init(void* context);
void pm_pfal_btclk_start_calibration(pm_resource* resource);
void pm_pfal_btclk_stop_calibration(pm_resource* resource);
void pm_pfal_btclk_save(pm_resource* resource);
void pm_pfal_btclk_restore(pm_resource* resource);
// The five radio GPIOs' start-up configuration.
void pm_gpio_active(void* context);
