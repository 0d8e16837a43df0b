#include "pending_stubs.h"

#include "chip.h"

ubsp_pending_counts ubsp_pending_calls;

void ubsp_ulog_printf(uint32_t, const char*, ...) { ++ubsp_pending_calls.ubsp_ulog_printf; }
void ubsp_wlan_enter(void) { ++ubsp_pending_calls.ubsp_wlan_enter; }
void ubsp_wlan_exit(void) { ++ubsp_pending_calls.ubsp_wlan_exit; }
void ubsp_jump_to_vector(uint32_t address) {
  ++ubsp_pending_calls.ubsp_jump_to_vector;
  sim::Chip::current().core().halt("JumpToDDR", "ubsp_main", 0, address);
}
