// The message RAM trace: every debug message, and the fatal path's own, written
// in compact binary form into a 64 KB ring in RAM, so that the most recent
// messages survive into a crash dump.
#pragma once

#include <cstdint>

constexpr uint32_t F3_TRACE_RING_SIZE = 65536;
constexpr uint32_t F3_TRACE_MAGIC = 0xa55a6bb6;
constexpr uint8_t F3_TRACE_CONTROL_ON = 0x01;
constexpr uint8_t F3_TRACE_CONTROL_BUFFERED_ONLY = 0x08;
constexpr uint8_t F3_TRACE_DETAIL_ARGS = 0x01;
constexpr uint8_t F3_TRACE_DETAIL_TIMESTAMP = 0x02;
constexpr uint8_t F3_TRACE_DETAIL_HIGH_LEVELS = 0x04;
constexpr uint32_t F3_TRACE_HEADER_SIZE = 64;  // two zero words, self address, 40 bytes of build id, zeros
constexpr uint16_t F3_TRACE_CMD = 5142;       // subsystem 18

struct f3_trace_state {
  uint8_t control;
  uint8_t detail;
  uint8_t wrapped;
  uint32_t initialised;
  uint32_t level_mask;
  uint32_t write_index;
};

// One record for a message (descriptor: a msg_const_record or msg_ksr_const_record;
// packet: the diag-buffer packet built for it, or null; kind 0 ordinary, 1 compressed).
void f3_trace_save(const void* desc, const uint32_t* args, uint32_t nargs, const void* packet,
                   uint32_t kind);
// The fatal path's crash-time save of the call site that reported.
void err_f3_trace_save_msg(uint16_t line, const char* file);
void f3_trace_set_config(uint8_t control, uint8_t detail);
// The trace command's request check (subsystem 18, 5142): 0 with the control and detail
// bytes, else the diag error code (21 shorter than 8 bytes, 20 a non-zero first word or
// shorter than 16 bytes). A pure function of the bytes.
uint8_t f3_trace_cmd_check(const uint8_t* request, uint32_t length, uint8_t* control,
                           uint8_t* detail);
// Start-up entry "diag_f3_trace_devcfg": the two settings from device configuration.
void f3_trace_read_devcfg(void);
// Start-up entry "diag_f3_trace": the ring and the trace's diag command.
void f3_trace_start(void);

// The ring, its header record and the state.
const uint8_t* f3_trace_ring(void);
const uint8_t* f3_trace_header(void);
const f3_trace_state* f3_trace_get_state(void);
// The call site the fatal path saved last: line and the file text's address.
struct f3_trace_site {
  uint16_t line;
  uint32_t file;
};
const f3_trace_site* f3_trace_last_site(void);
