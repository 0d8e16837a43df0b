// The link manager's side of the coexistence manager: the 13 callbacks it
// registers, the CP2BT message module with its own workloop (WLAN channel mask,
// LTE channel range, 3-wire sense, LTE connected state, role switch and link
// low-power commands), the AFH exclusions they cause, the direct clock and
// link-critical callbacks, and the LTE frame clock with its transmit power
// back-off (llm_lte_clock.cpp).
#pragma once

#include <cstdint>

#include "cxm.h"
#include "dal_device.h"
#include "dalsys.h"

// --- Coexistence state -------------------------------------------------------------
// Flag bit 0: the LTE link is connected and Bluetooth links run at maximum
// transmit power (the power-control evaluation reads it).
struct LLM_CxmStateRecord {
  uint8_t force_pta_low, lte_low, lte_high, flags;
  uint16_t wlan_mask;  // bit n-1: WLAN channel n (1-14) in use
};
extern LLM_CxmStateRecord LLM_CxmState;
constexpr uint8_t LLM_CXM_MAX_POWER = 0x01;

// The channels the last WLAN and the last LTE exclusion took out of the host
// classification (79-bit maps in three words' bytes; a set bit: not excluded).
extern uint8_t LLM_cxmWlanExcluded[12];
extern uint8_t LLM_cxmLteExcluded[12];
// The 3-wire sense mask the link manager keeps (the RF-disable value of the
// vendor RF control).
extern uint16_t LLM_cxmThreeWireSense;
// The module's workloop (null until the module is initialised).
extern DALSYSWorkLoopHandle LLM_cxmWorkloop;

// CP2BT messages: {id, first, second}, 8 or 12 bytes, in a WConn command buffer.
struct CxM_Cp2BtMsg {
  uint32_t id, first, second;
};
enum : uint32_t {
  LLM_CXM_WLAN_CHANMAP = 0x1000,
  LLM_CXM_ROLE_SWITCH = 0x1004,
  LLM_CXM_THREE_WIRE = 0x1005,
  LLM_CXM_LLPS = 0x1006,
  LLM_CXM_LTE_CHANMAP = 0x1007,
  LLM_CXM_LTE_STATE = 0x1008,
};
constexpr uint32_t LLM_CXM_PRIORITY = 1;
constexpr uint32_t LLM_CXM_WORKLOOP_PRIORITY = 226;
constexpr uint32_t LLM_CXM_WORKLOOP_EVENTS = 10;
constexpr uint32_t LLM_CXM_WORKLOOP_STACK = 2048;
// The coexistence priority-mask register of the Bluetooth core.
constexpr uint32_t LLM_CXM_PRIORITY_MASK_REG = 0xFB3FF168;
// The LLM workloop events that recompute the host classification.
constexpr uint32_t LLM_CXM_EV_WLAN_MAP = 21;
constexpr uint32_t LLM_CXM_EV_LTE_RANGE = 22;

// The record the controller's start-up registers with the coexistence manager.
extern const CxM_BtRegistration LLM_cxmCallbacks;
// Registers it (the controller's start-up, once).
void LLM_cxmRegister(void);

// 0 on success, 1 when a step failed (its diag message sent).
uint32_t LLM_cxmModuleInit(void);
// Applies one CP2BT message on the module's workloop and frees its buffer.
void LLM_cxmCommandHandler(void* message, uint32_t length);

// The callbacks, in the order of the record.
void CxM_MSG_CP2BT_AFH_ChanMap(uint32_t wlan_mask);
void CxM_MSG_CP2BT_LTE_AFHChanMap(uint32_t low, uint32_t high);
uint32_t CxM_CLOCK_getBtClkN(uint32_t* out);
void CxM_MSG_CP2BT_ConfigCoex_helper(uint32_t selection);
void CxM_MSG_CP2BT_RoleSwitch2M(uint32_t handle);
void CxM_MSG_CP2BT_SetLocalLps(uint32_t handle, uint32_t command);
uint32_t CxM_CLOCK_getBtPiconetClkN(uint32_t* out, uint32_t handle);
void CxM_MSG_CP2BT_LTE_ConnectedState(uint32_t state);
void CxM_CP2BT_ForcePTALowPriority(uint32_t on);
uint32_t CxM_MSG_CP2BT_IsBTLinkCritical(void);
uint32_t CxM_CLOCK_CalClockOffset(uint32_t tdd_config, uint32_t clock_offset, uint32_t reference);
void CxM_CP2BT_LTE_SetFrameSyncCapture(uint32_t setting);
uint32_t CxM_CP2BT_SimGetRand(void);

void LLM_CxM_EnableForcePTALowPriority(int16_t on);

// Channel helpers on a map of at least 10 bytes (bit c of byte c/8).
void LLM_afhClearWlanChannel(uint16_t wlan_channel, uint8_t* map);
void LLM_afhClearWlanChannels(uint16_t wlan_mask, uint8_t* map);
void LLM_afhClearChannelRange(uint32_t low, uint32_t high, uint8_t* map);
// LLM events 21 and 22: the WLAN or LTE exclusion applied to the host classification.
void LLM_cxmWlanMapChanged(void);
void LLM_cxmLteRangeChanged(void);

// The coexistence role-switch request of the LE links (link index, role) -> status.
uint8_t LLM_cxmRoleSwitchRequest(uint8_t link_index, uint8_t role);

// --- LTE frame clock and transmit power back-off ------------------------------------
// A clock pair: ticks of 312.5 us (28 bits) and the fraction in 1/16 us (0..4999).
struct LLM_LteClockPair {
  uint32_t ticks;
  uint16_t fraction;
};
struct LLM_LteClockRecord {
  uint8_t tdd_config;
  uint8_t sim_active;
  uint8_t lte_timing_active;  // read by the baseband when it sets its coexistence priorities
  float txfer;                // eSCO error figure (written by the transmit path)
  int8_t esco_backoff, esco_last_power;
  uint8_t esco_power_index;
  float a2dp_figure;          // A2dpDP (written by the transmit path)
  float a2dp_backoff;
  int8_t a2dp_last_power;
  uint8_t a2dp_power_index;
  uint32_t flags;             // bit 2: a role switch is in progress
  int32_t clock_offset;       // 19.2 MHz periods
  LLM_LteClockPair captured, previous;
  uint16_t sync_counter;
  int32_t accumulated_error;  // 1/16 us; 0: not aligned yet
  int32_t this_delta;
  uint32_t failure_count;
  uint8_t sim_reset;          // asks the coexistence manager to restart its simulated frames
};
extern LLM_LteClockRecord LLM_lteClock;
constexpr uint32_t LLM_LTE_ROLE_SWITCH = 0x4;
constexpr int32_t LLM_LTE_ALIGN_LIMIT = 480;  // 30 us

struct LLM_LteTimers {
  DalDeviceHandle* tx_power_timer;
  DALSYSEventHandle tx_power_event;
  uint32_t backoff_runs;
  DalDeviceHandle* sim_timer;
  DALSYSEventHandle sim_event;
};
extern LLM_LteTimers LLM_lteTimers;
constexpr uint32_t LLM_LTE_TX_POWER_PERIOD_US = 5000;
constexpr uint32_t LLM_LTE_SIM_PERIOD_US = 10008;

// 1 accepted, 0 a frame-alignment failure (reference in 1/16 us).
uint32_t LLM_lteFrameAlign(int32_t reference);
void LLM_lteSimFrameSync(uint32_t on);
void LLM_lteSimTimerTick(void);
void LLM_lteTxPowerBackoffTick(void);
void LLM_lteCreateTxPwrTimer(void);
void LLM_lteCreateSimTimer(void);
