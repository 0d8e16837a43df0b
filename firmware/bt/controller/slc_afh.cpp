// AFH channel assessment: the measurement window's callbacks, the counters fed by
// traffic, the AFH instant, the measurement sweep and the LE remapping table.
#include "slc_afh.h"

#include <cstring>

#include "bt_buf.h"
#include "bt_config.h"
#include "bt_core.h"
#include "bt_dbg.h"
#include "bt_llm.h"
#include "pfal_lc.h"
#include "pfal_lc_regs.h"
#include "slc_notify.h"
#include "bt_services.h"

SLC_AFH_StateRec SLC_AFH_state;
SLC_AFH_Counters SLC_AFH_counters;
uint8_t SLC_AFH_classification[32];
uint8_t SLC_AFH_assessmentMode;
uint8_t SLC_AFH_initialised;

namespace {

constexpr const char* kFile = "SLC_AFH";
constexpr uint32_t kEventRunDoneLlm = 10, kEventRunDoneHif = 11;
constexpr uint8_t kNotifyMapApplied = 139;
// Item 57: excluded channels (bytes 8-17), samples wanted per channel (18), the
// step between measured channels (20), the channel count (21), traffic counting (29),
// channels per window (34).
constexpr uint32_t kExcluded = 8, kMaxSamples = 18, kStep = 20, kCount = 21, kCounting = 29, kDual = 34;
// Radio configuration: the multipliers of gain codes 3 and 1.
constexpr uint32_t kGain3 = 16, kGain1 = 17;

uint8_t afh_byte(uint32_t at) {
  const uint8_t* item = BT_CFG_Item(BT_CFG_ITEM_AFH);
  return item ? item[at] : 0;
}
bool dual() { return afh_byte(kDual) == 2; }
// The channel count, never more than the tables hold (nor 0).
uint8_t channel_count() {
  const uint8_t n = afh_byte(kCount);
  return n && n <= SLC_AFH_CHANNELS ? n : SLC_AFH_CHANNELS;
}
uint8_t advance(uint32_t c) {
  const uint8_t n = channel_count();
  c += afh_byte(kStep);
  while (c >= n) c -= n;
  return static_cast<uint8_t>(c);
}
bool excluded(uint32_t c) { return c < SLC_AFH_CHANNELS && (afh_byte(kExcluded + c / 8) >> (c % 8)) & 1; }

void inc(uint8_t& v) {
  if (v < 255) ++v;
}

// The scaled 16-bit value of a measurement word: gain code 3 or 1 multiplies it by
// its radio-configuration byte.
uint32_t scaled(uint32_t word) {
  uint32_t v = word & 0xFFFF;
  const uint32_t gain = word >> 16 & 3;
  const uint8_t* radio = BT_CFG_Item(BT_CFG_ITEM_RADIO);
  if (gain == 3) v *= radio ? radio[kGain3] : 1;
  else if (gain == 1) v *= radio ? radio[kGain1] : 1;
  return v;
}

void credit(uint8_t channel, uint32_t word) {
  if (SLC_AFH_assessmentMode != 2 || channel >= SLC_AFH_CHANNELS) return;
  uint8_t& sum = SLC_AFH_counters.level_sum[channel];
  const uint32_t total = sum + SLC_AFH_Level(scaled(word));
  sum = static_cast<uint8_t>(total > 255 ? 255 : total);
  inc(SLC_AFH_counters.samples[channel]);
}

// The end of a run: the link manager and the host interface are told once.
void run_done() {
  bt_llm_TriggerEvent(kEventRunDoneLlm);
  bt_hif_TriggerEvent(kEventRunDoneHif);
}

// The radio's current channel, or 0xFF when the register holds none of ours.
uint8_t current_channel() {
  const uint32_t c = (pfal_bb_in(BB_CURRENT_CHANNEL) - 2) & 0xFF;
  return c < SLC_AFH_CHANNELS ? static_cast<uint8_t>(c) : 0xFF;
}

// A window followed by another (the same descriptor stays the running one, so no
// channel set-up runs for it) gets its channels now. With one channel per window
// too: else every window of a run would measure the first one's channel.
void program_next_window() {
  if (SLC_activity.descriptor == &SLC_ActivityDescTable[SLC_DESC_AFH]) SLC_AFH_ProgramChannels();
}

void free_job(SLC_DispatchJob* job) {
  if (job->queued_in) (void)BT_BufQueueRemove(job->queued_in, SLC_JobBuf(job));
  BT_BufFree(SLC_JobBuf(job));
}

}  // namespace

void SLC_AFH_Init(void) {
  std::memset(SLC_AFH_classification, 0, sizeof SLC_AFH_classification);
  SLC_AFH_state.remaining = SLC_AFH_RUN;
  SLC_AFH_initialised = 1;
}

void SLC_AFH_ResetState(void) {
  SLC_AFH_state.in_progress = 0;
  SLC_AFH_state.index = 0;
  SLC_AFH_state.spare = 0;
}

uint32_t SLC_AFH_Enabled(void) { return SLC_AFH_assessmentMode == 2; }

uint32_t SLC_AFH_WantMeasure(void) {
  const uint8_t c = SLC_AFH_state.index;
  if (SLC_AFH_assessmentMode == 2 && c < SLC_AFH_CHANNELS && SLC_AFH_counters.samples[c] < afh_byte(kMaxSamples))
    return 1;
  SLC_AFH_state.spare = 0;
  return 0;
}

uint8_t SLC_AFH_Level(uint32_t value) {
  // Thresholds on value / 256 growing by about 1.41 per level.
  static const uint8_t kFrom[14] = {1, 2, 3, 4, 6, 8, 11, 16, 22, 32, 45, 64, 90, 128};
  const uint32_t t = (value & 0xFFFF) / 256;
  uint8_t level = 0;
  while (level < 14 && t >= kFrom[level]) ++level;
  return level;
}

void SLC_AFH_ProgramChannels(void) {
  uint8_t c = SLC_AFH_state.index;
  if (c >= SLC_AFH_CHANNELS) c = 0;
  // An excluded channel gives its window to the next one (78 to 77).
  if (excluded(c)) c = c == 78 ? 77 : static_cast<uint8_t>(c + 1);
  SLC_AFH_state.index = c;
  pfal_bb_out(BB_FIXED_CHANNEL, 2);
  pfal_bb_out(BB_AFH_CHANNEL0, c);
  if (dual()) {
    pfal_bb_out(BB_FIXED_CHANNEL, 2);
    pfal_bb_out(BB_AFH_CHANNEL1, advance(c));
  }
}

uint32_t SLC_AFH_StartMeasure(SLC_ActivityCtx*) {
  PFAL_LC_SetupAfhMeasure();
  SLC_AFH_state.in_progress = 1;
  return 1;
}

uint32_t SLC_AFH_StartMeasureRx(SLC_ActivityCtx* next) {
  (void)SLC_AFH_StartMeasure(next);
  pfal_bb_out(BB_RX_STATUS, 0);
  return 1;
}

uint32_t SLC_AFH_MeasureDone(SLC_ActivityCtx*) {
  SLC_AFH_StateRec& s = SLC_AFH_state;
  if (!dual()) {
    const uint32_t word = pfal_bb_in(BB_LEVEL0);
    PFAL_LC_SetupAfhChannel();
    s.in_progress = 0;
    if (s.remaining) {
      --s.remaining;
      if (s.remaining < 64) LLM_afhSetChannelClass(s.remaining, word);
      if (s.remaining == 0) run_done();
    }
    credit(s.index, word);
    s.index = advance(s.index);
    program_next_window();
    return 1;
  }
  // Two channels: the newer result (the second channel) is in the first word.
  const uint32_t first = pfal_bb_in(BB_LEVEL0), second = pfal_bb_in(BB_LEVEL1);
  PFAL_LC_SetupAfhChannel();
  s.in_progress = 0;
  if (s.remaining) {
    s.remaining = s.remaining >= 2 ? static_cast<uint8_t>(s.remaining - 2) : 0;
    if (s.remaining < 64) {
      LLM_afhSetChannelClass(s.remaining, second);
      if (s.remaining + 1 < 64) LLM_afhSetChannelClass(static_cast<uint8_t>(s.remaining + 1), first);
    }
    if (s.remaining == 0) run_done();
  }
  credit(s.index, second);
  s.index = advance(s.index);
  credit(s.index, first);
  s.index = advance(s.index);
  program_next_window();
  return 1;
}

void SLC_AFH_CountBadRx(void) {
  const uint8_t c = current_channel();
  if (c == 0xFF) return;
  uint8_t& samples = SLC_AFH_counters.samples[c];
  uint8_t& sum = SLC_AFH_counters.level_sum[c];
  if (samples < 255 && sum < 255) {
    ++samples;
    ++sum;
  }
}

void SLC_AFH_CountRx(void) {
  const uint8_t c = current_channel();
  if (c != 0xFF && afh_byte(kCounting)) inc(SLC_AFH_counters.rx_count[c]);
}

void SLC_AFH_CountTx(void) {
  const uint8_t c = current_channel();
  if (c != 0xFF && afh_byte(kCounting)) inc(SLC_AFH_counters.tx_count[c]);
}

void SLC_AFH_CountPacket(void) {
  const uint8_t c = current_channel();
  const SLC_PacketTypeEntry* t = SLC_frame.received;
  if (c == 0xFF || !t) return;
  uint8_t& samples = SLC_AFH_counters.samples[c];
  uint8_t& sum = SLC_AFH_counters.level_sum[c];
  if (t->kind == SLC_PKT_ACL || t->kind == SLC_PKT_EV) {
    if (samples < 255 && sum < 255) {
      ++samples;
      if (!(SLC_frame.flags & SLC_FF_PAYLOAD_OK)) ++sum;
    }
  } else if (t->kind == SLC_PKT_HV) {
    inc(samples);
  }
}

uint32_t SLC_AFH_ApplyMap(SLC_DispatchJob* job) {
  auto* link = reinterpret_cast<LLM_LinkRecord*>(job->context);
  if (link && link->lm && link->lm->link) {
    LLM_AfhLinkState& afh = link->lm->afh;
    switch (afh.mode) {
      case 1:
      case 4:
        afh.pending = 0;
        afh.current = afh.map;
        SLC_NotifyLinkManager(kNotifyMapApplied, reinterpret_cast<uintptr_t>(link), 0);
        break;
      case 3:
        afh.pending = 0;
        afh.current = nullptr;
        SLC_NotifyLinkManager(kNotifyMapApplied, reinterpret_cast<uintptr_t>(link), 0);
        break;
      default: PFAL_DBG_Fault(kFile, __LINE__); break;
    }
  }
  free_job(job);
  return 0;
}

uint32_t SLC_AFH_Sweep(SLC_DispatchJob* job) {
  SYS_DB_PiconetRecord* p = SLC_dispatcher.current_piconet;
  if (SLC_AFH_state.remaining > 1 && p) {
    if (job->queued_in) (void)BT_BufQueueRemove(job->queued_in, SLC_JobBuf(job));
    SLC_activity.descriptor = &SLC_ActivityDescTable[SLC_DESC_AFH];
    job->instant = (SLC_currentClock + 4) & BT_CLOCK_MASK & ~3u;
    SLC_DispatcherPost(job, &p->jobs);
    return 1;
  }
  free_job(job);
  return 0;
}

uint8_t SLC_AFH_UsedChannels(uint8_t list[37], const uint8_t channel_map[5]) {
  std::memset(list, 0, 37);
  uint8_t n = 0;
  for (uint8_t i = 0; i < 37; ++i)
    if ((channel_map[i / 8] >> (i % 8)) & 1) list[n++] = i;
  return n;
}

void SLC_AFH_BuildRemapTable(uint8_t remap[37], const uint8_t channel_map[5]) {
  uint8_t list[37];
  const uint8_t n = SLC_AFH_UsedChannels(list, channel_map);
  if (n == 0) return;
  for (uint8_t i = 0; i < 37; ++i) remap[i] = (channel_map[i / 8] >> (i % 8)) & 1 ? i : list[i % n];
}
