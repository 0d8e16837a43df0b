// PMIC GPIO: the pins of a power-management chip, configured field by field
// through read-modify-writes of the pin's register bytes; the enable bit comes
// last so that a pin switches only once fully configured.
#include "pmic_internal.h"

namespace {

struct Field {
  uint8_t pm_gpio_reg_config::*reg;
  uint8_t mask, shift;
};
constexpr Field kMode = {&pm_gpio_reg_config::mode, 0x70, 4};
constexpr Field kSource = {&pm_gpio_reg_config::mode, 0x0E, 1};
constexpr Field kInvert = {&pm_gpio_reg_config::mode, 0x01, 0};
constexpr Field kVoltage = {&pm_gpio_reg_config::voltage_source, 0x07, 0};
constexpr Field kPull = {&pm_gpio_reg_config::pull, 0x07, 0};
constexpr Field kBuffer = {&pm_gpio_reg_config::output, 0x30, 4};
constexpr Field kDrive = {&pm_gpio_reg_config::output, 0x03, 0};
constexpr Field kEnable = {&pm_gpio_reg_config::enable, 0x80, 7};

pm_gpio_driver* Driver(uint32_t chip) {
  pm_driver_state& pm = pm_state();
  return chip < pm.chip_count ? pm.chips[chip].gpio : nullptr;
}

uint32_t Write(pm_gpio_driver* g, uint32_t pin, const Field& f, uint32_t value) {
  uint16_t address = static_cast<uint16_t>(g->base + (pin << 8) + g->regs.*f.reg);
  return pm_comm_write_byte_mask(g->slave, address, f.mask, static_cast<uint8_t>(value << f.shift), 0);
}

struct Step {
  const Field* field;
  uint32_t value;
};

// Writes the steps in order and stops at the first error.
uint32_t Apply(pm_gpio_driver* g, uint32_t pin, const Step* steps, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t r = Write(g, pin, *steps[i].field, steps[i].value);
    if (r != PM_ERR_FLAG__SUCCESS) return r;
  }
  return PM_ERR_FLAG__SUCCESS;
}

// A single-field setter: 15 for a bad pin, 14 for a bad value.
uint32_t SetField(uint32_t chip, uint32_t pin, const Field& f, uint32_t value, uint32_t limit) {
  pm_gpio_driver* g = Driver(chip);
  if (!g) return PM_ERR_FLAG__FEATURE_NOT_SUPPORTED;
  if (pin >= g->pins) return PM_ERR_FLAG__PAR2_OUT_OF_RANGE;
  if (value >= limit) return PM_ERR_FLAG__PAR1_OUT_OF_RANGE;
  return Write(g, pin, f, value);
}

uint32_t Bit(uint32_t v) { return v == 1 ? 1 : 0; }

}  // namespace

uint32_t pm_dev_gpio_config_bias_voltage(uint32_t chip, uint32_t pin, uint32_t voltage_source) {
  pm_gpio_driver* g = Driver(chip);
  if (!g) return PM_ERR_FLAG__FEATURE_NOT_SUPPORTED;
  if (pin >= g->pins) return PM_ERR_FLAG__PAR5_OUT_OF_RANGE;
  if (voltage_source >= 8) return PM_ERR_FLAG__PAR1_OUT_OF_RANGE;
  const Step s[] = {{&kMode, 1}, {&kVoltage, voltage_source}, {&kBuffer, 0}, {&kInvert, 1},
                    {&kDrive, 3}, {&kSource, 0},             {&kEnable, 1}};
  return Apply(g, pin, s, 7);
}

uint32_t pm_dev_gpio_config_digital_input(uint32_t chip, uint32_t pin, uint32_t pull, uint32_t voltage_source,
                                          uint32_t drive, uint32_t source) {
  pm_gpio_driver* g = Driver(chip);
  if (!g) return PM_ERR_FLAG__FEATURE_NOT_SUPPORTED;
  if (pin >= g->pins) return PM_ERR_FLAG__PAR5_OUT_OF_RANGE;
  if (pull >= 6) return PM_ERR_FLAG__PAR1_OUT_OF_RANGE;
  if (voltage_source >= 8) return PM_ERR_FLAG__PAR2_OUT_OF_RANGE;
  if (drive >= 4) return PM_ERR_FLAG__PAR3_OUT_OF_RANGE;
  if (source >= 8) return PM_ERR_FLAG__PAR4_OUT_OF_RANGE;
  const Step s[] = {{&kMode, 0},       {&kVoltage, voltage_source}, {&kPull, pull},  {&kDrive, drive},
                    {&kSource, source}, {&kInvert, 0},              {&kEnable, 1}};
  return Apply(g, pin, s, 7);
}

uint32_t pm_dev_gpio_config_digital_output(uint32_t chip, uint32_t pin, uint32_t buffer, uint32_t voltage_source,
                                           uint32_t source, uint32_t drive, uint32_t invert) {
  pm_gpio_driver* g = Driver(chip);
  if (!g) return PM_ERR_FLAG__FEATURE_NOT_SUPPORTED;
  if (pin >= g->pins) return PM_ERR_FLAG__PAR6_OUT_OF_RANGE;
  if (buffer >= 3) return PM_ERR_FLAG__PAR1_OUT_OF_RANGE;
  if (voltage_source >= 8) return PM_ERR_FLAG__PAR2_OUT_OF_RANGE;
  if (source >= 8) return PM_ERR_FLAG__PAR3_OUT_OF_RANGE;
  if (drive >= 4) return PM_ERR_FLAG__PAR4_OUT_OF_RANGE;
  const Step s[] = {{&kMode, 1},      {&kVoltage, voltage_source}, {&kInvert, Bit(invert)}, {&kBuffer, buffer},
                    {&kDrive, drive}, {&kSource, source},          {&kEnable, 1}};
  return Apply(g, pin, s, 7);
}

uint32_t pm_dev_gpio_config_digital_input_output(uint32_t chip, uint32_t pin, uint32_t source, uint32_t pull,
                                                 uint32_t voltage_source, uint32_t buffer, uint32_t drive) {
  pm_gpio_driver* g = Driver(chip);
  if (!g) return PM_ERR_FLAG__FEATURE_NOT_SUPPORTED;
  if (pin >= g->pins) return PM_ERR_FLAG__PAR5_OUT_OF_RANGE;
  if (source >= 8) return PM_ERR_FLAG__PAR1_OUT_OF_RANGE;
  if (pull >= 6) return PM_ERR_FLAG__PAR2_OUT_OF_RANGE;
  if (voltage_source >= 8) return PM_ERR_FLAG__PAR3_OUT_OF_RANGE;
  if (buffer >= 3) return PM_ERR_FLAG__PAR4_OUT_OF_RANGE;
  if (drive >= 4) return PM_ERR_FLAG__PAR6_OUT_OF_RANGE;
  const Step s[] = {{&kMode, 2},    {&kSource, source}, {&kInvert, 0},    {&kPull, pull},
                    {&kVoltage, voltage_source}, {&kBuffer, buffer}, {&kDrive, drive}, {&kEnable, 1}};
  return Apply(g, pin, s, 8);
}

uint32_t pm_dev_gpio_set_voltage_source(uint32_t chip, uint32_t pin, uint32_t v) { return SetField(chip, pin, kVoltage, v, 8); }
uint32_t pm_dev_gpio_set_output_buffer_configuration(uint32_t chip, uint32_t pin, uint32_t v) {
  return SetField(chip, pin, kBuffer, v, 3);
}
uint32_t pm_dev_gpio_set_inversion_configuration(uint32_t chip, uint32_t pin, uint32_t v) {
  return SetField(chip, pin, kInvert, Bit(v), 2);
}
uint32_t pm_dev_gpio_set_current_source_pulls(uint32_t chip, uint32_t pin, uint32_t v) { return SetField(chip, pin, kPull, v, 6); }
uint32_t pm_dev_gpio_set_ext_pin_config(uint32_t chip, uint32_t pin, uint32_t v) {
  return SetField(chip, pin, kEnable, v, 2);
}
uint32_t pm_dev_gpio_set_output_buffer_drive_strength(uint32_t chip, uint32_t pin, uint32_t v) {
  return SetField(chip, pin, kDrive, v, 4);
}
uint32_t pm_dev_gpio_set_source_configuration(uint32_t chip, uint32_t pin, uint32_t v) { return SetField(chip, pin, kSource, v, 8); }
uint32_t pm_dev_gpio_set_mux_ctrl(uint32_t, uint32_t, uint32_t) { return PM_ERR_FLAG__FEATURE_NOT_SUPPORTED; }

uint32_t pm_dev_gpio_status_get(uint32_t chip, uint32_t pin, pm_gpio_status_type* st) {
  pm_gpio_driver* g = Driver(chip);
  if (!g) return PM_ERR_FLAG__FEATURE_NOT_SUPPORTED;
  if (pin >= g->pins) return PM_ERR_FLAG__PAR2_OUT_OF_RANGE;
  if (!st) return PM_ERR_FLAG__NULL_OUTPUT;
  uint16_t block = static_cast<uint16_t>(g->base + (pin << 8));
  uint8_t v = 0;
  uint32_t r;
  if ((r = pm_comm_read_byte(g->slave, block + g->regs.pull, &v, 0)) == 0) st->pull = v & 7;
  if ((r = pm_comm_read_byte(g->slave, block + g->regs.voltage_source, &v, 0)) == 0) st->voltage_source = v & 7;
  if ((r = pm_comm_read_byte(g->slave, block + g->regs.output, &v, 0)) == 0) {
    st->out_buffer_config = v >> 4 & 3;
    st->out_drive_strength = v & 3;
  }
  if ((r = pm_comm_read_byte(g->slave, block + g->regs.mode, &v, 0)) == 0) {
    st->source = v >> 1 & 7;
    st->invert = v & 1;
  }
  if ((r = pm_comm_read_byte(g->slave, block + g->regs.input, &v, 0)) == 0) st->ext_pin = (v & 0xF) ? 1 : 0;
  if ((r = pm_comm_read_byte(g->slave, block + g->regs.enable, &v, 0)) == 0) st->enabled = v >> 7 & 1;
  return r;
}

uint32_t pm_gpio_config_digital_input(uint32_t pin, uint32_t pull, uint32_t voltage_source, uint32_t drive,
                                      uint32_t source) {
  return pm_dev_gpio_config_digital_input(0, pin, pull, voltage_source, drive, source);
}
uint32_t pm_gpio_config_digital_output(uint32_t pin, uint32_t buffer, uint32_t voltage_source, uint32_t source,
                                       uint32_t drive, uint32_t invert) {
  return pm_dev_gpio_config_digital_output(0, pin, buffer, voltage_source, source, drive, invert);
}
