// The descriptor that goes with every debug message and every fatal error: one
// per call site, in read-only data.
#pragma once

#include <cstdint>

struct msg_const_record {
  uint16_t line;
  uint16_t ss_id;  // subsystem id
  uint32_t ss_mask;
  const char* fmt;
  const char* fname;  // source file name without extension
};

// Subsystem id of the legacy (core services) messages and the level bits.
constexpr uint16_t MSG_SSID_DFLT = 0;
constexpr uint32_t MSG_LEGACY_LOW = 0x01;
constexpr uint32_t MSG_LEGACY_MED = 0x02;
constexpr uint32_t MSG_LEGACY_HIGH = 0x04;
constexpr uint32_t MSG_LEGACY_ERROR = 0x08;
constexpr uint32_t MSG_LEGACY_FATAL = 0x10;
