// Wake-up statistics: the slots through which the mode functions hand their
// measurements to the sleep entry, the per-mode wake-up and exit accumulators, and
// the automatic backoff adjustment.
#include "sleep_internal.h"

namespace {

constexpr const char* kFile = "sleep_stats";

struct Slots {
  uint32_t duration[3];
  uint64_t time[3];
  uint32_t word[2];
};
Slots g_slots;
sleep_latency_accumulator g_accumulators[SLEEP_STATS_ROWS][SLEEP_STATS_FREQS][2];

// Saturates a 64-bit error to 32 bits.
int32_t Saturate(int64_t v) {
  if (v > 0x7FFFFFFF) return 0x7FFFFFFF;
  if (v < -0x7FFFFFFFll - 1) return static_cast<int32_t>(0x80000000u);
  return static_cast<int32_t>(v);
}

int64_t AddSat(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? INT64_MAX : INT64_MIN;
  return r;
}

void DoublePeriod(sleep_backoff_stats& st) {
  if (st.period < 2048) st.period *= 2;
}

}  // namespace

void sleep_stats_set_duration(uint32_t slot, uint32_t value) {
  if (slot >= 3) SLEEP_FATAL(kFile, "Bad statistics slot", slot, 0, 0);
  if (g_slots.duration[slot]) SLEEP_FATAL(kFile, "Statistics slot already set", slot, 0, 0);
  g_slots.duration[slot] = value ? value : 1;
}

uint32_t sleep_stats_take_duration(uint32_t slot) {
  if (slot >= 3) SLEEP_FATAL(kFile, "Bad statistics slot", slot, 0, 0);
  const uint32_t v = g_slots.duration[slot];
  if (!v) SLEEP_FATAL(kFile, "Statistics slot not set", slot, 0, 0);
  g_slots.duration[slot] = 0;
  return v;
}

void sleep_stats_set_time(uint32_t slot, uint64_t value) {
  if (slot >= 3) SLEEP_FATAL(kFile, "Bad statistics time slot", slot, 0, 0);
  g_slots.time[slot] = value;
}

uint64_t sleep_stats_take_time(uint32_t slot) {
  if (slot >= 3) SLEEP_FATAL(kFile, "Bad statistics time slot", slot, 0, 0);
  const uint64_t v = g_slots.time[slot];
  g_slots.time[slot] = 0;
  return v;
}

void sleep_stats_set_word(uint32_t index, uint32_t value) {
  if (index >= 2) SLEEP_FATAL(kFile, "Bad statistics word", index, 0, 0);
  g_slots.word[index] = value;
}

uint32_t sleep_stats_take_word(uint32_t index) {
  if (index >= 2) SLEEP_FATAL(kFile, "Bad statistics word", index, 0, 0);
  const uint32_t v = g_slots.word[index];
  g_slots.word[index] = 0;
  return v;
}

void sleep_stats_accumulate(uint32_t row, uint32_t freq, uint32_t which, uint64_t latency) {
  if (row >= SLEEP_STATS_ROWS || freq >= SLEEP_STATS_FREQS || which > 1) return;
  sleep_latency_accumulator& a = g_accumulators[row][freq][which];
  if (a.count == 0 || latency < a.min) a.min = latency;
  if (latency > a.max) a.max = latency;
  a.total = sleep_add64(a.total, latency);
  ++a.count;
}

const sleep_latency_accumulator* sleep_stats_accumulator(uint32_t row, uint32_t freq, uint32_t which) {
  if (row >= SLEEP_STATS_ROWS || freq >= SLEEP_STATS_FREQS || which > 1) return nullptr;
  return &g_accumulators[row][freq][which];
}

void sleep_stats_adjust_backoff(sleep_synth_lprm* mode, int64_t error) {
  if (!mode || !(mode->attributes & SLEEP_LPRM_AUTO_BACKOFF)) return;
  sleep_backoff_stats& st = mode->backoff_stats;
  const int32_t e = Saturate(error);
  ++st.count;
  st.total = AddSat(st.total, e);
  if (e < st.min_error) st.min_error = e;
  if (e > st.max_error) st.max_error = e;
  if (st.count < st.period) return;
  const int64_t avg = st.total / st.count;
  sleep_log_printf(SLEEP_LOG_AUTO_LATENCY, 9,
                   "Backoff Stats (lpr: \"%s\") (Freq: %d) (Range: %d : %d) (Total: %lld) (Count: %d) (Avg: %lld)",
                   SLEEP_S(mode->name), 0, st.min_error, st.max_error, SLEEP_U64(st.total), st.count, SLEEP_U64(avg));
  const int32_t current = static_cast<int32_t>(mode->backoff_latency);
  if (avg <= -0x80000000ll || avg >= 0x7FFFFFFF) {
    sleep_log_printf(SLEEP_LOG_AUTO_LATENCY, 0, " Adjustment failed sanity check");
  } else if (avg >= -275 && avg <= -25) {
    sleep_log_printf(SLEEP_LOG_AUTO_LATENCY, 3, " No adjustment needed (Current: %d) (avg: %lld)", current, SLEEP_U64(avg));
    DoublePeriod(st);
  } else {
    const int64_t adjust = avg + 150;
    const int64_t next = current + adjust;
    if (next >= 33 && next < 0x4B000) {
      sleep_log_printf(SLEEP_LOG_AUTO_LATENCY, 5,
                       " Adjusting (Wakeup Error: %lld) (Current Backoff: %d) (Adjustment: %d) (New Backoff: %d)",
                       SLEEP_U64(avg), current, static_cast<int32_t>(adjust), static_cast<int32_t>(next));
      mode->backoff_latency = static_cast<uint32_t>(next);
      if (mode->backoff_latency > mode->exit_latency) {
        mode->exit_latency = mode->backoff_latency;
        sleep_log_printf(SLEEP_LOG_AUTO_LATENCY, 0, "  Increasing exit latency to current backoff");
      }
    } else {
      sleep_log_printf(SLEEP_LOG_AUTO_LATENCY, 5,
                       " Warning: New backoff out of range (Wakeup Error: %lld) (Cur Backoff: %d) (Adjust: %d) (NewBackoff %d)",
                       SLEEP_U64(avg), current, static_cast<int32_t>(adjust), static_cast<int32_t>(next));
    }
    DoublePeriod(st);
  }
  st.min_error = 0x7FFFFFFF;
  st.max_error = static_cast<int32_t>(0x80000000u);
  st.total = 0;
  st.count = 0;
}
