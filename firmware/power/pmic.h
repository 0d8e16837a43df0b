// The PMIC driver: the power-management chips on the SPMI bus (discovery,
// register access, the register snapshot), the regulator resources that the
// resource-power processor owns, the client resources whose modes become fixed
// regulator vectors, and the chips' GPIO pins.
#pragma once

#include <cstdint>

enum pm_err_flag_type : uint32_t {
  PM_ERR_FLAG__SUCCESS = 0,
  PM_ERR_FLAG__BUS_ERR = 9,
  PM_ERR_FLAG__PAR1_OUT_OF_RANGE = 14,
  PM_ERR_FLAG__PAR2_OUT_OF_RANGE = 15,
  PM_ERR_FLAG__PAR3_OUT_OF_RANGE = 16,
  PM_ERR_FLAG__PAR4_OUT_OF_RANGE = 17,
  PM_ERR_FLAG__PAR5_OUT_OF_RANGE = 18,
  PM_ERR_FLAG__PAR6_OUT_OF_RANGE = 19,
  PM_ERR_FLAG__FEATURE_NOT_SUPPORTED = 22,
  PM_ERR_FLAG__PERIPHERAL_INFO_UNAVAILABLE = 26,
  PM_ERR_FLAG__INVALID_PERIPHERAL = 47,
  PM_ERR_FLAG__DEV_NULL = 106,
  PM_ERR_FLAG__NULL_OUTPUT = 114,
};

constexpr uint32_t PM_MAX_CHIPS = 3;
constexpr uint32_t PM_MODEL_UNKNOWN = 0x7FFFFFFF;

// The start-up entry "pm".
void pm_init(void);

uint32_t pm_comm_read_byte(uint32_t slave, uint16_t address, uint8_t* data, uint8_t priority);
uint32_t pm_comm_write_byte(uint32_t slave, uint16_t address, uint8_t data, uint8_t priority);
uint32_t pm_comm_read_byte_array(uint32_t slave, uint16_t address, uint32_t count, uint8_t* data, uint8_t priority);
uint32_t pm_comm_write_byte_array(uint32_t slave, uint16_t address, uint32_t count, const uint8_t* data,
                                  uint8_t priority);
uint32_t pm_comm_read_byte_mask(uint32_t slave, uint16_t address, uint8_t mask, uint8_t* data, uint8_t priority);
uint32_t pm_comm_write_byte_mask(uint32_t slave, uint16_t address, uint8_t mask, uint8_t value, uint8_t priority);

uint32_t pm_get_pmic_model(uint32_t chip);
uint32_t pm_get_pmic_revision(uint32_t chip);
uint32_t pm_get_slave_id(uint32_t chip, uint32_t slave_index, uint32_t* slave_id);

// Reads the register snapshot kept for crash analysis (stops at the first error).
uint32_t pm_log_resource_state_read(void);
void pm_log_resource_state(void);
struct pm_snapshot_entry {
  const char* name;
  uint32_t slave;
  uint32_t count;
  struct {
    uint16_t reg;
    uint8_t value;
  } regs[7];
};
const pm_snapshot_entry* pm_snapshot(uint32_t index);  // 5 entries

// PMIC GPIO (chip index first). Results as above.
struct pm_gpio_status_type {
  uint8_t voltage_source, out_buffer_config, invert, out_drive_strength, pull, source, ext_pin, enabled;
};
uint32_t pm_dev_gpio_config_bias_voltage(uint32_t chip, uint32_t pin, uint32_t voltage_source);
uint32_t pm_dev_gpio_config_digital_input(uint32_t chip, uint32_t pin, uint32_t pull, uint32_t voltage_source,
                                          uint32_t drive, uint32_t source);
uint32_t pm_dev_gpio_config_digital_output(uint32_t chip, uint32_t pin, uint32_t buffer, uint32_t voltage_source,
                                           uint32_t source, uint32_t drive, uint32_t invert);
uint32_t pm_dev_gpio_config_digital_input_output(uint32_t chip, uint32_t pin, uint32_t source, uint32_t pull,
                                                 uint32_t voltage_source, uint32_t buffer, uint32_t drive);
uint32_t pm_dev_gpio_set_voltage_source(uint32_t chip, uint32_t pin, uint32_t value);
uint32_t pm_dev_gpio_set_output_buffer_configuration(uint32_t chip, uint32_t pin, uint32_t value);
uint32_t pm_dev_gpio_set_inversion_configuration(uint32_t chip, uint32_t pin, uint32_t value);
uint32_t pm_dev_gpio_set_current_source_pulls(uint32_t chip, uint32_t pin, uint32_t value);
uint32_t pm_dev_gpio_set_ext_pin_config(uint32_t chip, uint32_t pin, uint32_t value);
uint32_t pm_dev_gpio_set_output_buffer_drive_strength(uint32_t chip, uint32_t pin, uint32_t value);
uint32_t pm_dev_gpio_set_source_configuration(uint32_t chip, uint32_t pin, uint32_t value);
uint32_t pm_dev_gpio_set_mux_ctrl(uint32_t chip, uint32_t pin, uint32_t value);  // not supported: 22
uint32_t pm_dev_gpio_status_get(uint32_t chip, uint32_t pin, pm_gpio_status_type* status);
uint32_t pm_gpio_config_digital_input(uint32_t pin, uint32_t pull, uint32_t voltage_source, uint32_t drive,
                                      uint32_t source);
uint32_t pm_gpio_config_digital_output(uint32_t pin, uint32_t buffer, uint32_t voltage_source, uint32_t source,
                                       uint32_t drive, uint32_t invert);
