// Services that the diag service calls and that are not built yet, with their
// final names and signatures. Each temporary version records its calls.
#pragma once

#include <cstdint>

#include "msg_const.h"

// --- Port API (waiting for the shared-memory ports) ----------------------------------
// Until the ports land, a port is a pair of in-memory packet queues: what the
// firmware writes waits for the host side, and the host side's packets are read
// by the firmware. The host side marks its events and raises one interrupt line;
// the line's handler (pending_smdl_deliver) runs the notify callbacks on the core.
struct smdl_handle;
typedef smdl_handle* smdl_handle_type;
enum smdl_event_type : uint32_t {
  SMDL_EVENT_OPEN = 1,
  SMDL_EVENT_READ = 2,
  SMDL_EVENT_WRITE = 3,
  SMDL_EVENT_CLOSE = 4,
  SMDL_EVENT_DSR = 5,
  SMDL_EVENT_CTS = 6,
  SMDL_EVENT_CD = 7,
  SMDL_EVENT_RI = 8,
  SMDL_EVENT_REMOTE_CLOSE = 9,
};
typedef void (*smdl_callback_t)(smdl_handle_type port, smdl_event_type event, void* data);
smdl_handle_type smdl_open(const char* name, uint32_t edge, uint32_t flags, uint32_t fifo_size,
                           smdl_callback_t notify, void* cb_data);
int32_t smdl_close(smdl_handle_type port);
int32_t smdl_rx_peek(smdl_handle_type port);
int32_t smdl_tx_peek(smdl_handle_type port);
int32_t smdl_read(smdl_handle_type port, uint32_t len, void* buffer, uint32_t flags);
int32_t smdl_write(smdl_handle_type port, uint32_t len, const void* buffer, uint32_t flags);

// The host side of the stand-in ports (harness use; no kernel calls).
constexpr uint32_t PENDING_SMDL_LINE = 200;  // interrupt line of the host's notices
void pending_smdl_host_open(const char* name);
void pending_smdl_host_close(const char* name);
void pending_smdl_host_write(const char* name, const void* data, uint32_t length);
// Next packet the firmware wrote on the port; false when none waits.
bool pending_smdl_host_read(const char* name, uint8_t* buffer, uint32_t size, uint32_t* length);
// The host stops / resumes reading: writes are refused while it is full.
void pending_smdl_host_set_full(const char* name, bool full);
bool pending_smdl_notices_pending(void);
// The line's handler: runs the notify callbacks of the marked events.
void pending_smdl_deliver(void);
struct pending_smdl_counts {
  uint32_t opens;
  uint32_t closes;
  uint32_t reads;
  uint32_t writes;
  uint32_t refused_writes;
};
extern pending_smdl_counts pending_smdl_calls;

// --- Message RAM trace and the fatal path's trace save ------------------------------
void f3_trace_save(const void* desc, const uint32_t* args, uint32_t nargs, const void* packet,
                   uint32_t kind);
void err_f3_trace_save_msg(uint16_t line, const char* file);

// --- Built-in diag commands ----------------------------------------------------------
void diagdiag_tbl_init(void);         // the built-in tables
void diagdiag_ssid50_tbl_init(void);  // subsystem 50, once after start

// --- Watchdog ------------------------------------------------------------------------
int32_t dog_register(void* tcb, uint32_t timeout_ms, uint32_t flags);
uint32_t dog_get_report_period(int32_t id);
void dog_report(int32_t id);

struct pending_diag_counts {
  uint32_t trace_saves;
  uint32_t err_trace_saves;
  uint32_t builtin_tables;
  uint32_t ssid50_tables;
  uint32_t dog_registers;
  uint32_t dog_reports;
};
extern pending_diag_counts pending_diag_calls;
