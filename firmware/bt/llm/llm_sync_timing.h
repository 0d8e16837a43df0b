// Periodic timing selection: the controller's own periodic activities (the
// connectionless broadcast and the synchronization train) get an interval within
// the host's range and an offset that collide least with the periodic activities
// in force (synchronous reservations, sniff anchors, LE connection events, the
// broadcast), all in frames of two slots. The activity list also serves the
// multi-slot decision.
#pragma once

#include <cstdint>

constexpr uint32_t LLM_SYNC_ACTIVITY_MAX = 23;
struct LLM_SyncActivity {
  uint16_t offset, interval, duration;  // frames; offset below the interval
};
struct LLM_SyncActivityList {
  uint8_t count;
  LLM_SyncActivity entries[LLM_SYNC_ACTIVITY_MAX];
};
struct LLM_SyncTiming {
  uint16_t offset, interval, window;  // frames
};

uint16_t LLM_gcd(uint16_t a, uint16_t b);
uint16_t LLM_lcm(uint16_t a, uint16_t b);

// Every periodic activity but those of link index `excluded` (0xFF: none).
void LLM_syncCollectActivities(LLM_SyncActivityList* list, uint8_t excluded);
// Interval and offset (slots) for a new activity of the controller's own within
// minimum..maximum slots.
void LLM_syncSelectTiming(uint32_t minimum, uint32_t maximum, uint16_t* interval, uint16_t* offset);
// 1 when a timing was found without relaxing, 0 when relaxation was needed; the
// list is modified.
uint8_t LLM_syncChooseTiming(uint16_t low, uint16_t high, LLM_SyncActivityList* list, LLM_SyncTiming* out);
bool LLM_syncSelectInterval(uint16_t low, uint16_t high, uint16_t max_duration, const LLM_SyncActivityList* list,
                            LLM_SyncTiming* out);
uint16_t LLM_syncIntervalNoActivity(uint16_t low, uint16_t high);
