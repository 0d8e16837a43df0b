// The PMIC driver's shared records: the chips found and their GPIO drivers.
#pragma once

#include <cstdint>

#include "dal_props.h"
#include "pmic.h"
#include "pmic_props.h"

struct pm_gpio_driver {
  uint32_t slave;  // the chip's first slave
  uint32_t pins;
  uint16_t base;
  pm_gpio_reg_config regs;
};

struct pm_chip_info {
  uint32_t model, revision, metal;
  uint32_t slave;
  pm_gpio_driver* gpio;
};

struct pm_driver_state {
  bool initialised;
  uint32_t chip_count;
  pm_chip_info chips[PM_MAX_CHIPS];
  bool configured;
  DALSYSPropertyHandle props;
};

pm_driver_state& pm_state(void);
[[noreturn]] void pm_malloc_failed(void);
void* pm_malloc(uint32_t bytes);

// Regulator and client resources of the selected configuration (pmic_resources.cpp).
void pm_define_resources(pm_driver_state& pm);
