// Debug messages: the descriptor that goes with every debug message and every
// fatal error (one per call site, in read-only data) and the message entries that
// every firmware component calls. The entries (msg_route.cpp) hand each message
// to the writers the diag service registers (msg_route.h).
#pragma once

#include <cstdint>

struct msg_const_record {
  uint16_t line;
  uint16_t ss_id;  // subsystem id
  uint32_t ss_mask;
  const char* fmt;
  const char* fname;  // source file name without extension
};

// Compressed messages: line, subsystem id, level mask and the format's hash.
struct msg_ksr_const_record {
  uint16_t line;
  uint16_t ss_id;
  uint32_t ss_mask;
  uint32_t hash;
};

// Subsystem id of the legacy (core services) messages and the level bits.
constexpr uint16_t MSG_SSID_DFLT = 0;
constexpr uint32_t MSG_LEGACY_LOW = 0x01;
constexpr uint32_t MSG_LEGACY_MED = 0x02;
constexpr uint32_t MSG_LEGACY_HIGH = 0x04;
constexpr uint32_t MSG_LEGACY_ERROR = 0x08;
constexpr uint32_t MSG_LEGACY_FATAL = 0x10;

// The entries; none blocks, any task or interrupt handler may call them.
void msg_send_plain(const msg_const_record* desc);
void msg_send_ts(const msg_const_record* desc, uint32_t ts_low, uint32_t ts_high);
void msg_send_args_1(const msg_const_record* desc, uint32_t a1);
void msg_send_args_2(const msg_const_record* desc, uint32_t a1, uint32_t a2);
void msg_send_args_3(const msg_const_record* desc, uint32_t a1, uint32_t a2, uint32_t a3);
void msg_send_var(const msg_const_record* desc, uint32_t nargs, ...);
// Formats on the target (arguments that are not plain words).
void msg_send_sprintf(const msg_const_record* desc, ...);
// The same, then the crash-time trace save of the fatal path.
void msg_send_plain_traced(const msg_const_record* desc);
void msg_send_args_1_traced(const msg_const_record* desc, uint32_t a1);
void msg_send_args_2_traced(const msg_const_record* desc, uint32_t a1, uint32_t a2);
void msg_send_args_3_traced(const msg_const_record* desc, uint32_t a1, uint32_t a2,
                            uint32_t a3);
// Compressed messages.
void msg_ksr_send_0(const msg_ksr_const_record* desc);
void msg_ksr_send_1(const msg_ksr_const_record* desc, uint32_t a1);
void msg_ksr_send_2(const msg_ksr_const_record* desc, uint32_t a1, uint32_t a2);
void msg_ksr_send_3(const msg_ksr_const_record* desc, uint32_t a1, uint32_t a2, uint32_t a3);
void msg_ksr_send_var(const msg_ksr_const_record* desc, uint32_t nargs, ...);
// Only the message RAM trace (the fatal-error path).
void msg_trace_args_3(const msg_const_record* desc, uint32_t a1, uint32_t a2, uint32_t a3);
// Whether the stream-1 run-time mask of the id has any of the level bits.
uint32_t msg_status(uint16_t ss_id, uint32_t level);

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
#define MSG_SEND_3(file, level, fmt, a1, a2, a3)                                          \
  do {                                                                                    \
    static const msg_const_record msg_desc_ = {static_cast<uint16_t>(__LINE__),          \
                                               MSG_SSID_DFLT, level, fmt, file};          \
    msg_send_args_3(&msg_desc_, static_cast<uint32_t>(a1), static_cast<uint32_t>(a2),     \
                    static_cast<uint32_t>(a3));                                           \
  } while (0)
#define MSG_SEND_0(file, level, fmt)                                                      \
  do {                                                                                    \
    static const msg_const_record msg_desc_ = {static_cast<uint16_t>(__LINE__),          \
                                               MSG_SSID_DFLT, level, fmt, file};          \
    msg_send_plain(&msg_desc_);                                                           \
  } while (0)
