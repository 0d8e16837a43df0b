#include <cstring>

#include "fm_ctrl.h"
#include "fm_pending_stubs.h"
#include "fm_tx_state.h"

#include "chip.h"
#include "tmc.h"

fm_pending_counts fm_pending_calls;

// --- Item apply steps (RDS intake) -------------------------------------------------
void PFAL_FM_RDS_LoadConfig(void) { ++fm_pending_calls.item_loads; }

// --- RDS receive decoding and transmit group building -----------------------------
void FM_RX_RDS_ResetPsList(void) { ++fm_pending_calls.ps_list_resets; }
void FM_RX_RDS_ClearStat(uint32_t) { ++fm_pending_calls.stat_clears; }
uint32_t FM_RX_RDS_QueueCount(void) { return fm_pending_calls.rds_queued; }
void FM_RX_RDS_ProcessNext(void) {
  ++fm_pending_calls.rds_process;
  if (fm_pending_calls.rds_queued) --fm_pending_calls.rds_queued;
}


// --- RDS reception and receive decoding ----------------------------------------------
void PFAL_FM_CORE_RdsSelectMode(void) { ++fm_pending_calls.rds_selects; }
void PFAL_FM_RDS_TimerExpiry(uint8_t) {}
void FM_RX_RDS_ResetAf(void) {}
void FM_RX_RDS_ResetPs(void) {}
void FM_RX_RDS_ResetRt(void) {}
void FM_RX_RDS_ResetGroup1(void) {}
void FM_RX_RDS_ResetPtyn(void) {}
void FM_RX_RDS_ResetRtPlus(void) {}
void FM_RX_RDS_FlushBuffer(void) {}
void FM_RX_RDS_MarkNewPsList(void) {}
uint16_t FM_RX_RDS_GetCurrentPi(void) { return fm_pending_calls.current_pi; }

// --- Chip-layer neighbours (audio path, receiver and transmitter set-up, RDS intake,
// signal quality, tuning): each records its name in call order ----------------------
namespace {
void step(const char* name) {
  fm_pending_counts& c = fm_pending_calls;
  if (c.chip_step_count < sizeof c.chip_steps / sizeof c.chip_steps[0]) c.chip_steps[c.chip_step_count] = name;
  ++c.chip_step_count;
}
}  // namespace

void PFAL_FM_RDS_Stop(void) { step("RDS_Stop"); }
void PFAL_FM_RDS_ResetEngine(void) { step("RDS_ResetEngine"); }
void PFAL_FM_RDS_Isr(uint32_t) { step("RDS_Isr"); }
// The decoder records the reset clears hold the transmit records too.
void FM_RX_RDS_Reset(void) {
  step("RDS_Reset");
  FM_TX_RDS_ResetRecords();
}

// --- Platform services the chip core asks -------------------------------------------
DALResult DalTlmm_ConfigGpio(DalDeviceHandle*, uint32_t config, uint32_t) {
  fm_pending_counts& c = fm_pending_calls;
  if (c.gpio_config_count < 32) c.gpio_configs[c.gpio_config_count] = config;
  ++c.gpio_config_count;
  return 0;
}
int halGetCoexChannelInfo(uint32_t* first, uint32_t* second) {
  *first = *second = 0;
  return 0;
}
uint32_t ChipInfo_GetVersion(void) { return tmc_chip_GetId(); }
uint32_t ChipInfo_GetRevision(void) { return tmc_chip_GetClass(); }
// The crystal the simulated chip is fitted with.
uint32_t pm_get_status_flag(void) { return sim::Chip::current().fm().crystal_code(); }
