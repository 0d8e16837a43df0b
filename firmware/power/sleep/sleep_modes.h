// The enter and exit functions and inits of the built-in LPRs' modes.
#pragma once

#include <cstdint>

// "cpu_vdd": power collapse with the local wake-up timer or with the resource-power
// processor's help.
void cpu_vdd_lpr_init(void);
void cpu_vdd_enter_headswitched(uint64_t deadline);
void cpu_vdd_enter_handshake(uint64_t deadline);
void cpu_vdd_exit(void);
// "cxo": the crystal oscillator's vote in the sleep set.
void cxo_lpr_init(void);
void cxo_shutdown_enter(uint64_t deadline);
void cxo_shutdown_exit(void);
// "rpm": the sleep set sent and acknowledged.
void rpm_sync_enter(uint64_t deadline);
void rpm_sync_exit(void);
// "kvt_pm": the radio modules' power-collapse hooks.
void kvt_pm_powercollapse_enter(uint64_t deadline);
void kvt_pm_powercollapse_exit(void);
// "kvt_ubsp": the power manager's hand-over to the low-power image.
void pm_ubsp_init(void);
void pm_enter_ubsp(uint64_t deadline);
void pm_exit_ubsp(void);
