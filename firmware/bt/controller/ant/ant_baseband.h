// ANT on the Bluetooth baseband: the window jobs the engine posts to the
// dispatcher (kind 61, the window; kind 62, the end of a receive window that the
// radio did not carry out), the frame interrupt's ANT activity descriptors (58
// transmit, 59 receive) and the engine's start and stop towards the radio.
#pragma once

#include <cstdint>

struct SLC_DispatchJob;
struct SLC_ActivityCtx;

constexpr uint8_t ANT_JOB_WINDOW = 61;
constexpr uint8_t ANT_JOB_END = 62;
constexpr uint32_t ANT_DESC_TX = 58;
constexpr uint32_t ANT_DESC_RX = 59;

// Engine start (or resynchronisation): a new ANT link and a first job now.
void ant_bb_start(void);
// No channel left: the window in progress ends the ANT mode (state 4).
void ant_bb_stop(void);
// The engine's window job for state 1 (transmit) or 3 (receive) at a native
// instant, its duration in half-slots and its priority; a mode-0 receive window
// also gets its end job 16 half-slots later.
void ant_bb_post_job(uint8_t state, uint32_t clock, uint32_t fraction, uint16_t duration, uint16_t priority,
                     uint8_t mode);
// A window job at the next frame (RF test, stop).
void ant_bb_post_window(uint16_t priority, uint8_t duration);
// Cancels the pending window and end jobs.
void ant_bb_cancel_jobs(void);

// Marks engine work of the frame interrupt (the radio is awake: a job posted
// there needs no wake kick).
struct AntFrameScope {
  AntFrameScope();
  ~AntFrameScope();
  AntFrameScope(const AntFrameScope&) = delete;
  AntFrameScope& operator=(const AntFrameScope&) = delete;
};

// Dispatcher handlers: the window job on time and late, the end job.
uint32_t SLC_AntWindowJob(SLC_DispatchJob* job);
uint32_t SLC_AntWindowJobLate(SLC_DispatchJob* job);
uint32_t SLC_AntEndJob(SLC_DispatchJob* job);

// Frame-interrupt callbacks of descriptors 58 and 59.
void SLC_AntChannel(void);
uint32_t SLC_AntTx(SLC_ActivityCtx* next);
uint32_t SLC_AntRxSetup(SLC_ActivityCtx* next);
uint32_t SLC_AntRxDone(SLC_ActivityCtx* done);
uint32_t SLC_AntTxExit(SLC_ActivityCtx* done);
uint32_t SLC_AntRxExit(SLC_ActivityCtx* done);
