// The role switch at the baseband: the switch jobs (kind 15 at the switch
// instant, kind 16 for each step up to the deadline) and the switch frames.
// Becoming master (the controller was the slave): the FHS of the new piconet,
// the new slave's ID (descriptor 26), the first POLL on the new LT_ADDR
// (descriptor 27). Becoming slave: the new master's FHS answered with an ID
// (descriptor 28), the first exchange in the new piconet (descriptor 29). A switch
// that misses its deadline falls back to the old roles.
#pragma once

#include <cstdint>

#include "pfal_lc.h"

struct LLM_LinkRecord;
struct SLC_ActivityCtx;
struct SLC_DispatchJob;
struct SYS_DB_PiconetRecord;

// State bits of the switch in progress.
enum : uint8_t {
  SLC_SW_IN_PROGRESS = 1u << 0,
  SLC_SW_WAIT_ANSWER = 1u << 1,  // becoming master: the FHS waits for its ID
  SLC_SW_NEW_TIMING = 1u << 2,   // the answer (or the FHS) came: the new piconet's timing is known
  SLC_SW_RESTORE = 1u << 3,      // becoming slave: the new piconet's offset to be put in place
  SLC_SW_REFRESH = 1u << 4,      // the deadline to be refreshed from the new piconet's clock
  SLC_SW_WAIT_INSTANT = 1u << 5,
};
constexpr uint8_t SLC_SW_BECOME_MASTER = 0, SLC_SW_BECOME_SLAVE = 1;

struct SLC_SwitchCtx {
  SLC_DispatchJob* job;
  LLM_LinkRecord* link;
  SYS_DB_PiconetRecord* old_piconet;
  SYS_DB_PiconetRecord* new_piconet;
  uint32_t deadline, instant;
  BT_Clock saved_offset;  // becoming slave: the new piconet's offset the FHS gave
  uint32_t fhs_rx_clock;  // the activity clock of the slot the FHS is awaited in
  uint8_t state, role;
  uint8_t record[16];  // byte 12: the new LT_ADDR (the link's move between piconets), 13: the old one
  uint32_t fhs_sent, ids_sent, completed, failed;
};
extern SLC_SwitchCtx SLC_switch;

// Kinds 15 and 16.
uint32_t SLC_RoleSwitchInstant(SLC_DispatchJob* job);
uint32_t SLC_RoleSwitchStep(SLC_DispatchJob* job);
// Ends a switch of the link's (its detach, a reset): the context is cleared.
void SLC_RoleSwitchClear(void);

// Descriptor 26: the FHS of the new piconet and the new slave's ID.
void SLC_SwitchMasterChannelSetup(void);
uint32_t SLC_SwitchFhsTx(SLC_ActivityCtx* next);
uint32_t SLC_SwitchIdRxSetup(SLC_ActivityCtx* next);
uint32_t SLC_SwitchIdRxDone(SLC_ActivityCtx* done);
// Descriptor 27: the first POLL to the new slave.
uint32_t SLC_SwitchMasterPoll(SLC_ActivityCtx* next);
uint32_t SLC_SwitchMasterRxDone(SLC_ActivityCtx* done);
// Descriptor 28: the new master's FHS and the ID that answers it.
uint32_t SLC_SwitchFhsRxSetup(SLC_ActivityCtx* next);
uint32_t SLC_SwitchFhsRxDone(SLC_ActivityCtx* done);
uint32_t SLC_SwitchFhsRx(SLC_ActivityCtx* done);
uint32_t SLC_SwitchIdTx(SLC_ActivityCtx* next);
// Descriptor 29: the first exchange with the new master.
void SLC_SwitchSlaveSetup(void);
uint32_t SLC_SwitchSlaveTx(SLC_ActivityCtx* next);
uint32_t SLC_SwitchSlaveRxDone(SLC_ActivityCtx* done);
