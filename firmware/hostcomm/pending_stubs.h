// Services and devices that are not built yet, with their final names, ids and
// signatures: the chip information device, which the kernel's stand-in driver
// serves until then, the message trace and the built-in diag command tables.
#pragma once

#include <cstdint>

#include "dal_device.h"

// --- Chip information ------------------------------------------------------------------
constexpr DALDEVICEID DALDEVICEID_CHIPINFO = 0x0200006F;

// --- Power resource graph: markers ------------------------------------------------------
void npa_define_marker(const char* name);
extern uint32_t pending_npa_markers;

// --- Message RAM trace and the fatal path's trace save (wait for the trace service) ---
void f3_trace_save(const void* desc, const uint32_t* args, uint32_t nargs, const void* packet,
                   uint32_t kind);
void err_f3_trace_save_msg(uint16_t line, const char* file);

// --- Built-in diag commands (wait for the built-in command tables) ----------------------
void diagdiag_tbl_init(void);         // the built-in tables
void diagdiag_ssid50_tbl_init(void);  // subsystem 50, once after start

struct pending_diag_counts {
  uint32_t trace_saves;
  uint32_t err_trace_saves;
  uint32_t builtin_tables;
  uint32_t ssid50_tables;
};
extern pending_diag_counts pending_diag_calls;

// --- Message-protocol service framework (waits for the framework) -----------------------
void hxp_csi_registry_init(void);
extern uint32_t pending_hxp_registry_inits;
