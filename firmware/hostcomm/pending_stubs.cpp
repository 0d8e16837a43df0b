#include "pending_stubs.h"

#include <cstring>

#include "chip.h"
#include "chip_io.h"
#include "oru.h"

pending_hostcomm_counts pending_hostcomm_calls;

// --- Register-space mapping and inter-processor interrupts: waits for the drivers --------
namespace {
struct Region {
  const char* name;
  uint32_t base;
};
const Region kRegions[] = {{"RPM_SS_MSG_RAM_START_ADDRESS", 0xFC428000}, {"CLK_CTL", 0xFC400000},
                           {"CORE_TOP_CSR", 0xFD480000},  {"TLMM", 0xFD500000}};
constexpr uint32_t kIpcOutgoing = 0xFB21C064;
}  // namespace

// The regions are mapped one to one: the virtual base is the physical one.
DALResult DalHWIO_MapRegion(DalDeviceHandle*, const char* name, uint8_t** virt_base) {
  ++pending_hostcomm_calls.map_region;
  if (!name || !virt_base) return -1;
  for (const Region& r : kRegions) {
    if (std::strcmp(r.name, name) == 0) {
      *virt_base = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(r.base));
      return 0;
    }
  }
  *virt_base = nullptr;
  return -1;
}

DALResult DalIPCInt_Raise(DalDeviceHandle*, uint32_t target, uint32_t interrupt) {
  ++pending_hostcomm_calls.ipc_raise;
  if (interrupt > 3) return -1;
  uint32_t bit;
  switch (target) {
    case 2: bit = 12 + interrupt; break;
    case 4: bit = 4 + interrupt; break;
    case 6: case 11: bit = 8 + interrupt; break;
    case 8: bit = interrupt; break;
    case 12: bit = 24 + interrupt; break;
    default: return -1;
  }
  pending_hostcomm_calls.last_ipc_target = target;
  pending_hostcomm_calls.last_ipc_bit = bit;
  out_dword(kIpcOutgoing, 1u << bit);
  return 0;
}

// --- Interrupt controller: waits for its driver --------------------------------------------
// Until then the registered handlers are run by a dispatcher of this stand-in.
namespace {
constexpr uint32_t kLines = sim::InterruptController::kLines;
DALISR g_isr[kLines];
DALISRCtx g_ctx[kLines];
bool g_dispatcher_installed;

void standin_dispatch_irq() {
  sim::InterruptController& ic = sim::Chip::current().interrupts();
  uint32_t id = ic.acknowledge(sim::InterruptController::kIrq);
  if (id == sim::InterruptController::kSpurious) return;
  oru_int_enable(0);
  if (id < kLines && g_isr[id]) g_isr[id](g_ctx[id]);
  oru_int_disable(0);
  ic.end_of_interrupt(id);
}
}  // namespace

DALResult DalInterruptController_RegisterISR(DalDeviceHandle*, DALInterruptID id, DALISR isr,
                                             DALISRCtx ctx, uint32_t word) {
  ++pending_hostcomm_calls.register_isr;
  if (id >= kLines || !isr) return -1;
  sim::InterruptController& ic = sim::Chip::current().interrupts();
  if (!g_dispatcher_installed) {
    ic.set_group_enabled(sim::InterruptController::kIrq, true);
    oru_set_interrupt_handler(0, standin_dispatch_irq);
    g_dispatcher_installed = true;
  }
  g_isr[id] = isr;
  g_ctx[id] = ctx;
  ic.set_edge(id, (word & 7) >= 4);
  ic.set_priority(id, 0x78);
  ic.set_group(id, sim::InterruptController::kIrq);
  ic.set_pending(id, false);
  ic.set_enabled(id, true);
  return 0;
}

DALResult DalInterruptController_Unregister(DalDeviceHandle*, DALInterruptID id) {
  ++pending_hostcomm_calls.unregister;
  if (id >= kLines) return -1;
  sim::InterruptController& ic = sim::Chip::current().interrupts();
  ic.set_pending(id, false);
  ic.set_enabled(id, false);
  g_isr[id] = nullptr;
  return 0;
}

DALResult DalInterruptController_InterruptTrigger(DalDeviceHandle*, DALInterruptID id) {
  ++pending_hostcomm_calls.trigger;
  if (id >= kLines) return -1;
  sim::Chip::current().interrupts().set_pending(id, true);
  return 0;
}

// --- Message RAM trace, built-in diag commands, watchdog: wait for their services --------
pending_diag_counts pending_diag_calls;

void f3_trace_save(const void*, const uint32_t*, uint32_t, const void*, uint32_t) {
  ++pending_diag_calls.trace_saves;
}
void err_f3_trace_save_msg(uint16_t, const char*) { ++pending_diag_calls.err_trace_saves; }
void diagdiag_tbl_init(void) { ++pending_diag_calls.builtin_tables; }
void diagdiag_ssid50_tbl_init(void) { ++pending_diag_calls.ssid50_tables; }
int32_t dog_register(void*, uint32_t, uint32_t) { return ++pending_diag_calls.dog_registers, 1; }
uint32_t dog_get_report_period(int32_t) { return 0; }
void dog_report(int32_t) { ++pending_diag_calls.dog_reports; }
