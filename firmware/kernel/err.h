// The fatal-error entry: stops the firmware.
#pragma once

#include <cstdint>

#include "msg_const.h"

[[noreturn]] void err_fatal(const msg_const_record* desc, uint32_t a1, uint32_t a2, uint32_t a3);

// A fatal error with a descriptor for this call site.
#define ERR_FATAL_FILE(file, fmt, a1, a2, a3)                                              \
  do {                                                                                     \
    static const msg_const_record err_fatal_desc_ = {                                     \
        static_cast<uint16_t>(__LINE__), MSG_SSID_DFLT, MSG_LEGACY_FATAL, fmt, file};    \
    err_fatal(&err_fatal_desc_, static_cast<uint32_t>(a1), static_cast<uint32_t>(a2),     \
              static_cast<uint32_t>(a3));                                                  \
  } while (0)
