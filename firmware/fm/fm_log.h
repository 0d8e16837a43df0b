// FM diagnostic messages: printf-style texts of subsystem 35 at level mask 4, one
// descriptor per call site, and the consistency-check line "Assert[%s][%d]".
#pragma once

#include <cstdint>

#include "msg_const.h"

constexpr uint16_t FM_MSG_SSID = 35;
constexpr uint32_t FM_MSG_LEVEL = 4;

#define FM_MSG(file, ...)                                                                  \
  do {                                                                                     \
    static const msg_const_record fm_msg_desc_ = {static_cast<uint16_t>(__LINE__),        \
                                                  FM_MSG_SSID, FM_MSG_LEVEL,               \
                                                  FM_MSG_FIRST(__VA_ARGS__, 0), file};     \
    msg_send_sprintf(&fm_msg_desc_ FM_MSG_REST(__VA_ARGS__, 0));                           \
  } while (0)
#define FM_MSG_FIRST(fmt, ...) fmt
#define FM_MSG_REST(fmt, ...) , __VA_ARGS__

// A failed consistency check: the source file and line of the check.
void FM_AssertFailed(const char* file, uint32_t line);
