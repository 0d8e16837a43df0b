// The LTE side of the manager: frame starts on the coexistence clock, the
// subframe table and its decisions, the duty cycle, the SINR blackouts and the
// power back-off, and the messages that carry their results to the control plane.
// Private to firmware/coex.
#pragma once

#include <cstdint>

#include "cxm_lte_link.h"

constexpr uint32_t CXM_LTE_TIME_MASK = 0x3fffff;
constexpr uint32_t CXM_LTE_SUBFRAME = 19200;
constexpr uint32_t CXM_LTE_FRAME = 192000;
constexpr uint8_t CXM_LTE_GRANT = 0x89, CXM_LTE_BLOCK = 0x8a;

// LTE flags of the coexistence state.
constexpr uint32_t CXM_LTE_READ_ANSWERED = 0x4, CXM_LTE_READ_PENDING = 0x8, CXM_LTE_TIMING_IN_USE = 0x10,
                   CXM_LTE_HIGH_DUTY = 0x80, CXM_LTE_MODE_MASK = 0x300, CXM_LTE_MODE_FORCED_TDM = 0x200,
                   CXM_LTE_TDD = 0x400, CXM_LTE_UL_ON = 0x800, CXM_LTE_AFH_SENT = 0x1000;
// WWAN feature bits this side reads.
constexpr uint16_t CXM_FEATURE_GRANTS = 0x2, CXM_FEATURE_GRANTS_ALT = 0x200, CXM_FEATURE_SINR = 0x10;

// Control-plane messages of the LTE side.
constexpr uint32_t CXM_MSG_LTE2CP_READ_RESP = 0x2007, CXM_MSG_LTE2CP_ACTIVATE = 0x200d,
                   CXM_MSG_LTE2CP_PHR_BACKOFF = 0x200f, CXM_MSG_LTE2CP_DUTY_CYCLE = 0x2010,
                   CXM_MSG_LTE2CP_MODE_UPDATE = 0x2011, CXM_MSG_LTE2CP_WLAN_TX_PWR = 0x2012,
                   CXM_MSG_LTE2CP_HXP_STATE_IND = 0x2013;

struct CxM_LteSubframe {
  uint8_t victim, anchor, decision;
  uint32_t start;
};
struct CxM_LteFrameStart {
  uint32_t ul, dl;
};
struct CxM_LteVictimLimit {
  uint8_t minLen, maxLen, level;
};
struct CxM_LteSinr {
  uint8_t measuring, tag;
  uint16_t frame, onCount, offCount, notices, period;
  int32_t ring[8];
  uint16_t ringIdx;
  uint8_t blackoutMode, offExpected;
  int32_t onAvg, onRem, offAvg, offRem;  // dB and hundredths
  uint16_t wOff, wOn, gain, epsilon, maxStep, newPower;
  uint16_t lastPower, minPower, maxPower;  // hundredths of dBm
  int32_t lastStep;
};
// A timed WLAN window; kind bits 0x1 grant, 0x2 block, 0x4 protect, 0x8 mergeable,
// 0x10 merge with the protect window.
struct CxM_LteGrantWindow {
  uint32_t start, end;
  uint8_t kind;
};
constexpr uint32_t CXM_LTE_GRANT_WINDOWS = 12;
struct CxM_LteGrantQueue {
  uint8_t rd, wr, merges;
  CxM_LteGrantWindow e[CXM_LTE_GRANT_WINDOWS];
};
// The victim decision of the last evaluation. Bits: 0x1 WLAN channel unsafe, 0x2 TX
// active, 0x4 LTE back-off, 0x8 LTE RX protection, 0x10 adjacent channel, 0x10000
// WWAN and WLAN in conflict (a victim-table entry in force).
constexpr uint32_t CXM_VICTIM_UNSAFE = 0x1, CXM_VICTIM_TX_ACTIVE = 0x2, CXM_VICTIM_LTE_BACKOFF = 0x4,
                   CXM_VICTIM_RX_PROTECT = 0x8, CXM_VICTIM_ADJACENT = 0x10, CXM_VICTIM_CONFLICT = 0x10000;
struct CxM_LteVictimResult {
  uint32_t bits;
  uint8_t min1, min2, max1, max2, thr1, thr2;
  uint8_t lteMaxPower, wlanMaxPower;  // dBm
  uint32_t lastFreq;                  // kHz
  uint16_t lastWlanMask;
  uint16_t unsafe2g;
  uint32_t unsafe5g;                  // lower MHz in bits 0-13, upper in 16-29
};
struct CxM_LteType {
  CxM_LteSubframe sf[10];
  CxM_LteFrameStart frame[2];
  uint8_t cur, other;
  uint32_t offset;
  uint8_t lastSf;
  uint8_t history[2], historyIdx;
  uint8_t resync;
  uint16_t notices, victims;
  uint8_t lastDuty;
  int8_t dutyPending;
  uint16_t dutyDropped;
  CxM_LteVictimLimit limits[2];
  uint8_t limitsEnabled;
  uint32_t lateNotices;
  CxM_LteSinr sinr;
  // The protect queue (windows of kind 0x4) and the grant queue (all others).
  CxM_LteGrantQueue protect, grant;
  uint8_t grantArmed;
  uint32_t grantDropped;  // oldest windows given up when a queue was full
  CxM_LteVictimResult victim;
};
extern CxM_LteType CxM_Lte;

uint32_t CxM_LTE_CheckFrameAlignment(uint32_t new_start, uint32_t current_start);
void CxM_LTE_ResetFrameTiming(void);
void CxM_MSG_WLAN_Block_SINR_Measurement(uint32_t subframe);
void CxM_LTE_SinrBlockTimerCb(uint32_t block);
void CxM_LTE_SinrPowerBackoff(const lte_ml1_cxm_notify_event_ind_msg* record);
void CxM_CP_LTE_WLAN_Power_Backoff_Init(void);
void CxM_CP_LTE_WLAN_Power_Backoff_DeInit(void);
void CxM_LTE_ResetStats(void);
uint32_t CxM_CP_ProcLteMessage(const uint32_t* msg);

void CxM_MSG_LTE2CP_Activate(void);
void CxM_MSG_LTE2CP_PhrBackoff(uint32_t max_power);
void CxM_MSG_LTE2CP_DutyCycle(uint32_t percent);
void CxM_MSG_LTE2CP_ModeUpdate(uint32_t value);
void CxM_MSG_LTE2CP_SetWlanTxPower(uint32_t dbm);

// The grant path of LTE-driven WLAN control (ticks) and its timer.
void CxM_DP_lteQueueWlanGrant(uint32_t delay, uint32_t length, uint32_t flags);
void CxM_LTE_GrantQueuePrune(CxM_LteGrantQueue* queue, uint32_t now);
void CxM_LTE_GrantTimerCb(uint32_t argument);
// The 0x2013 case of the control plane.
uint32_t CxM_CP_LTE_HxpStateInd(const uint32_t* msg);

// LTE-driven WLAN control (cxm_lte_policy.cpp): the victim evaluation and channel
// avoidance, the LTE part of the WLAN policy (`mapped` is the BTC mapping; returns
// the WLAN setting), the static power constraint, the RX-monitor message 0x3028.
void CxM_CP_LTE_EvaluateVictims(void);
uint8_t CxM_CP_LTE_ResolveWlanPolicy(uint8_t btc, uint8_t mapped);
void CxM_CP_WlanTxPowerConstraint(uint32_t on);
uint32_t CxM_CP_LTE_RxMonitor(const uint32_t* msg);
