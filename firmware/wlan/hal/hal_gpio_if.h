// What the HAL needs of the pin-multiplexing device (dal_tlmm.h): configure a line
// from its configuration word, set an output line's level and read an input line's
// level. A configuration word holds the line number in bits 4..13, bit 14 makes the
// line an output, the low 4 bits select the function (0 plain GPIO, 1 the alternate
// function); the HAL's lines are pulled down with drive strength 2.
#pragma once

#include <cstdint>

#include "dal_tlmm.h"

constexpr uint32_t HAL_GPIO_IF_VERSION = DALTLMM_INTERFACE_VERSION;

constexpr uint32_t halGpioConfig(uint32_t line, bool output, uint32_t function) {
  return 0x20048000u | (output ? 1u << 14 : 0u) | line << 4 | function;
}
