// What the HAL needs of the GPIO controller device: after the nine common slots,
// configure a line from its configuration word, set an output line's level and
// read an input line's level. A configuration word holds the line number in bits
// 4..13, bit 14 makes the line an output, the low 4 bits select the function
// (0 plain GPIO, 1 the alternate function).
#pragma once

#include <cstdint>

#include "dal_device.h"

constexpr uint32_t HAL_GPIO_IF_VERSION = 0x10001;

struct tHalGpioDevice {
  DalDevice common;
  DALResult (*ConfigLine)(DalDeviceHandle* h, uint32_t config, uint32_t enable);
  DALResult (*SetOutput)(DalDeviceHandle* h, uint32_t config, uint32_t high);
  DALResult (*ReadInput)(DalDeviceHandle* h, uint32_t config, uint32_t* high);
};

constexpr uint32_t halGpioConfig(uint32_t line, bool output, uint32_t function) {
  return 0x20048000u | (output ? 1u << 14 : 0u) | line << 4 | function;
}
