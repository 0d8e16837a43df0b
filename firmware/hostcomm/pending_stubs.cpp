// Services of components that are not built yet, with their final names and
// signatures. Each records its calls.
#include "pending_stubs.h"

// --- Power resource graph: markers ------------------------------------------------------
uint32_t pending_npa_markers;
void npa_define_marker(const char*) { ++pending_npa_markers; }

// --- Message RAM trace, built-in diag commands: wait for their services ------------------
pending_diag_counts pending_diag_calls;

void f3_trace_save(const void*, const uint32_t*, uint32_t, const void*, uint32_t) {
  ++pending_diag_calls.trace_saves;
}
void err_f3_trace_save_msg(uint16_t, const char*) { ++pending_diag_calls.err_trace_saves; }
void diagdiag_tbl_init(void) { ++pending_diag_calls.builtin_tables; }
void diagdiag_ssid50_tbl_init(void) { ++pending_diag_calls.ssid50_tables; }

// --- Message-protocol service framework: its supported-messages registry ---------------
uint32_t pending_hxp_registry_inits;
void hxp_csi_registry_init(void) { ++pending_hxp_registry_inits; }
