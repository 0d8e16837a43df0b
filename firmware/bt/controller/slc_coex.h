// The coexistence manager's Bluetooth data plane as the frame engine asks it:
// the transmit and receive decisions of each slot, the per-frame activity report
// and the protection-window step. The frame engine calls through SLC_coex, whose
// entries are the data-plane functions; a test may put its own in their place.
#pragma once

#include <cstdint>

// 1: the master transmission (or the reception) may use the air now, 0: refused.
uint32_t CxM_DP_btCheckActivityAllowed(uint32_t priority, uint32_t type, uint32_t level, uint32_t handle);
uint32_t CxM_DP_btCheckRxActivityAllowed(uint32_t priority, uint32_t type, uint32_t handle);
void CxM_DP_btUpdateLinkParams(uint32_t code, uint32_t link_priority, uint32_t link_coex, uint32_t high_priority,
                               uint32_t conn_priority, uint32_t handle);
void CxM_DP_btComputeNextWindow(uint32_t flag, uint32_t ticks);

struct SLC_CoexDataPlane {
  uint32_t (*tx_allowed)(uint32_t priority, uint32_t type, uint32_t level, uint32_t handle);
  uint32_t (*rx_allowed)(uint32_t priority, uint32_t type, uint32_t handle);
  void (*update_link_params)(uint32_t code, uint32_t link_priority, uint32_t link_coex, uint32_t high_priority,
                             uint32_t conn_priority, uint32_t handle);
  void (*compute_next_window)(uint32_t flag, uint32_t ticks);
};
extern SLC_CoexDataPlane SLC_coex;
constexpr SLC_CoexDataPlane SLC_COEX_DATA_PLANE = {CxM_DP_btCheckActivityAllowed, CxM_DP_btCheckRxActivityAllowed,
                                                   CxM_DP_btUpdateLinkParams, CxM_DP_btComputeNextWindow};
// The handle the decisions take for an activity without a link, and for scan
// windows and trains.
constexpr uint32_t SLC_COEX_NO_LINK = 30;
constexpr uint32_t SLC_COEX_NO_HANDLE = 0xFFFFFFFF;

// The LTE frame alignment the coexistence manager keeps for the scheduler: its
// mode (0 inactive) and the current and target timestamps, in clock ticks.
struct SLC_CoexAlignState {
  uint8_t mode;
  int32_t current, target;
  uint8_t control;  // bit 2: the scheduler leaves the alignment alone
};
extern SLC_CoexAlignState SLC_coexAlign;
