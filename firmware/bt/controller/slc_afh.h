// AFH channel assessment and channel remapping: energy measurements in the AFH
// window (descriptor 30) and the traffic outcome per channel in four counter
// tables, the fixed run of raw measurements for the link manager's classifier,
// the AFH instant of a link (job kind 28), the measurement sweep (job kind 29) and
// the LE data-channel remapping table.
#pragma once

#include <cstdint>

#include "slc_dispatcher.h"
#include "slc_frame.h"

constexpr uint32_t SLC_AFH_CHANNELS = 79;
constexpr uint8_t SLC_AFH_RUN = 66;  // measurements of a run; the last 64 go to the classifier

struct SLC_AFH_StateRec {
  uint8_t remaining;    // measurements left in the current run
  uint8_t in_progress;  // a measurement runs
  uint8_t index;        // the next channel to measure, 0..78
  uint8_t spare;        // cleared when no more measurement is wanted
};
extern SLC_AFH_StateRec SLC_AFH_state;

// The four per-channel counters, contiguous and saturating at 255.
struct SLC_AFH_Counters {
  uint8_t level_sum[SLC_AFH_CHANNELS];
  uint8_t samples[SLC_AFH_CHANNELS];
  uint8_t rx_count[SLC_AFH_CHANNELS];
  uint8_t tx_count[SLC_AFH_CHANNELS];
};
extern SLC_AFH_Counters SLC_AFH_counters;
extern uint8_t SLC_AFH_classification[32];
// 2: energy levels and sample counts are accumulated; otherwise measurements go only
// to the classifier. The link manager's AFH procedures set it.
extern uint8_t SLC_AFH_assessmentMode;
// Set by SLC_AFH_Init: the link manager's scheduler restart posts the sweep then.
extern uint8_t SLC_AFH_initialised;

void SLC_AFH_Init(void);
void SLC_AFH_ResetState(void);
uint32_t SLC_AFH_WantMeasure(void);
// 1 while the link manager asks for channel assessment (mode 2): a link's frame
// without other work may then serve as an assessment window.
uint32_t SLC_AFH_Enabled(void);

// Descriptor 30's callbacks.
void SLC_AFH_ProgramChannels(void);
uint32_t SLC_AFH_StartMeasure(SLC_ActivityCtx* next);
uint32_t SLC_AFH_StartMeasureRx(SLC_ActivityCtx* next);
uint32_t SLC_AFH_MeasureDone(SLC_ActivityCtx* done);

// Counters from traffic, on the radio's current channel.
void SLC_AFH_CountBadRx(void);
void SLC_AFH_CountRx(void);
void SLC_AFH_CountTx(void);
void SLC_AFH_CountPacket(void);

// Level 0..14 of a scaled measurement.
uint8_t SLC_AFH_Level(uint32_t value);

// Job kind 28 (start and late): the AFH instant of the link in the job's context.
uint32_t SLC_AFH_ApplyMap(SLC_DispatchJob* job);
// Job kind 29 (start and late): the measurement sweep.
uint32_t SLC_AFH_Sweep(SLC_DispatchJob* job);

// LE data-channel remapping from a 5-byte channel map (bit i of byte i/8: channel i used).
void SLC_AFH_BuildRemapTable(uint8_t remap[37], const uint8_t channel_map[5]);
uint8_t SLC_AFH_UsedChannels(uint8_t list[37], const uint8_t channel_map[5]);

// The link manager's classifier: a raw measurement word for run position `index`.
void LLM_afhSetChannelClass(uint8_t index, uint32_t value);
