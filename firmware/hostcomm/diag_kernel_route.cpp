// The diag service's side of the kernel's diag route: command ranges the kernel
// adds become registered tables of their own.
#include "diag_internal.h"
#include "diag_route.h"
#include "diagcomm.h"
#include "diaglog.h"
#include "diagpkt.h"

namespace {

constexpr uint32_t kMaxTables = 8;
diagpkt_user_table_entry g_entries[kMaxTables];
diagpkt_master_table g_tables[kMaxTables];
uint32_t g_count;

void AddCommands(uint8_t ssid, uint16_t lo, uint16_t hi, diag_route_handler handler) {
  if (g_count >= kMaxTables) return;
  g_entries[g_count] = {lo, hi, handler};
  g_tables[g_count] = {0, 0xff, ssid, 1, 0xff, 0, -1, &g_entries[g_count]};
  diagpkt_tbl_register(&g_tables[g_count]);
  ++g_count;
}

// A kernel handler that must answer before it goes on (the answer of a request
// that then stops the firmware) has the response sent from its own call.
void CommitNow(void* rsp) {
  diagpkt_commit(rsp);
  if (!diagcomm_port_open(DIAGCOMM_PORT_DATA)) return;
  diagpkt_rsp_send();
  diagcomm_write_all();
}

const diag_route_type kRoute = {AddCommands,   diagpkt_subsys_alloc, diagpkt_err_rsp,
                                diaglog_alloc, diaglog_commit,       CommitNow};

}  // namespace

void diag_kernel_route_init(void) { diag_route_register(&kRoute); }
