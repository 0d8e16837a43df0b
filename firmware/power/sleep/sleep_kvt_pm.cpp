// "kvt_pm.powercollapse": the radio modules' power-collapse hooks, in table order on
// entry and again in table order on exit.
#include "sleep_modes.h"
#include "tmc.h"

void kvt_pm_powercollapse_enter(uint64_t) {
  for (radio_module_if& m : radio_module_table)
    if (m.pc_enter) m.pc_enter();
}

void kvt_pm_powercollapse_exit(void) {
  for (radio_module_if& m : radio_module_table)
    if (m.pc_exit) m.pc_exit();
}
