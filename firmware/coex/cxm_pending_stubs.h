// The interval scheduler, multi-channel handling, interval handlers and the LTE
// side as the control plane sees them. Their bodies in pending_stubs.cpp are
// minimal: the interval state reads 0, starts and stops only record the call,
// LTE messages are not acted on. The time-sharing and LTE work replaces them.
#pragma once

#include <cstdint>

#include "cxm.h"

// The interval record and scheduler configuration fields the control plane reads.
struct CxM_IntervalInfo {
  CxM_TimerCallback endCallback;  // the end-of-interval callback (null while none)
  uint8_t running;
  uint8_t state;                  // the scheduler's state 0..3
  uint8_t earlyReleaseInhibit;
  uint8_t dhcpByte;
  uint32_t dhcpWord;              // the timing record's DHCP word
  uint32_t limits[2];             // 10 and 15 at start
  uint32_t a2dpBudget, a2dpBudgetSaved;
  uint32_t btWindowUs, wlanWindowUs;
  uint32_t scoBlankingThreshold;
  uint32_t dynLongBtExtAllowedDHCP, scoBlankingThresholdDHCP;
  uint32_t dhcpProtectBtUs, dhcpProtectWlanUs;
  uint32_t shortestBleIntervalUs;
  uint32_t btAccumulatedTime;
};
extern CxM_IntervalInfo CxM_IntervalRecord;

// An interval request handed to CxM_INTERVAL_setup.
struct CxM_IntervalDescriptor {
  uint32_t kind;
  uint32_t btUs;
  uint32_t wlanUs;
};

// Calls the stand-ins received, for the tests.
struct CxM_PendingCalls {
  uint32_t interval_start, interval_stop, reschedule, set_durations, setup;
  uint32_t mcc_start, mcc_stop, mcc_3wire, mcc_phase, mcc_restart;
  uint32_t power_off, resume, early_release_stops;
  uint32_t lte_messages, lte_hooks, decoded_packets, decoded_bytes;
  uint8_t last_started;           // the BTC setting of the last start
  uint32_t last_selector;
};
extern CxM_PendingCalls cxm_pending_calls;

void CXM_INTERVAL_Init(uint8_t btc);       // intervals started for the setting
void CXM_INTERVAL_Stop(void);              // intervals stopped
void CxM_INTERVAL_Reschedule(void);        // intervals re-scheduled
void CxM_INTERVAL_SetDurations(uint32_t selector);
void CxM_INTERVAL_setup(const CxM_IntervalDescriptor* descriptor, uint32_t flags);
uint32_t CxM_INTERVAL_ScoBlankingThreshold(uint32_t duration_us);
void CxM_INTERVAL_PowerOff(void);
void CxM_INTERVAL_Resume(uint8_t btc);
// Stops the timer callbacks of the five handlers that an early grant release ends.
void CxM_INTERVAL_StopEarlyReleaseHandlers(void);

void CxM_MCC_Start(void);
void CxM_MCC_Stop(void);
void CxM_MCC_Set3Wire(uint32_t on);
void CxM_MCC_HandlePhase(uint32_t phase);
void CxM_DP_wlanMccRestart(void);

// LTE side: message types 0x2xxx, the two post-message hooks, the packet decoder
// of the modem port, and the registration task of the WWAN state client.
uint32_t CxM_CP_ProcLteMessage(const uint32_t* msg);
void CxM_LTE_PostMessageHooks(void);
void lte_ml1_cxm_hxp_decode_header(const uint8_t* packet, uint32_t length);
void hxp_client_register_thread(uint32_t param);
