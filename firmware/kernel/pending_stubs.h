// Services of the kernel's neighbours that are not built yet, with their final
// names and signatures. Each temporary version records the call.
#pragma once

#include <cstdint>

#include "msg_const.h"

// --- Debug messages -----------------------------------------------------------------
void msg_send_plain(const msg_const_record* desc);
void msg_send_args_1(const msg_const_record* desc, uint32_t a1);
void msg_send_args_2(const msg_const_record* desc, uint32_t a1, uint32_t a2);
void msg_send_args_3(const msg_const_record* desc, uint32_t a1, uint32_t a2, uint32_t a3);
// Formats on the target.
void msg_send_sprintf(const msg_const_record* desc, ...);
// Only the message RAM trace (the fatal-error path).
void msg_trace_args_3(const msg_const_record* desc, uint32_t a1, uint32_t a2, uint32_t a3);

// One message per call site: a descriptor in read-only data, then the send.
#define MSG_SEND_1(file, level, fmt, a1)                                                  \
  do {                                                                                    \
    static const msg_const_record msg_desc_ = {static_cast<uint16_t>(__LINE__),          \
                                               MSG_SSID_DFLT, level, fmt, file};          \
    msg_send_args_1(&msg_desc_, static_cast<uint32_t>(a1));                               \
  } while (0)
#define MSG_SEND_2(file, level, fmt, a1, a2)                                              \
  do {                                                                                    \
    static const msg_const_record msg_desc_ = {static_cast<uint16_t>(__LINE__),          \
                                               MSG_SSID_DFLT, level, fmt, file};          \
    msg_send_args_2(&msg_desc_, static_cast<uint32_t>(a1), static_cast<uint32_t>(a2));    \
  } while (0)
#define MSG_SEND_0(file, level, fmt)                                                      \
  do {                                                                                    \
    static const msg_const_record msg_desc_ = {static_cast<uint16_t>(__LINE__),          \
                                               MSG_SSID_DFLT, level, fmt, file};          \
    msg_send_plain(&msg_desc_);                                                           \
  } while (0)

// What the temporary message entries recorded: the newest messages, with their
// text formatted by the firmware's formatter.
struct pending_msg_entry {
  const msg_const_record* desc;
  uint32_t nargs;
  uint32_t args[3];
  char text[200];
};
constexpr int PENDING_MSG_RING = 32;
struct pending_msg_log_type {
  uint32_t sent;    // msg_send_* calls
  uint32_t traced;  // msg_trace_args_3 calls
  pending_msg_entry ring[PENDING_MSG_RING];
};
extern pending_msg_log_type pending_msg_log;
// The newest recorded message (age 0) or an older one; null when there is none.
const pending_msg_entry* pending_msg_recent(uint32_t age);
