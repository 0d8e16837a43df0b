// The FM audio path: the 960-byte circular buffer shared with the audio processor,
// the audio unit's set-up, the stream start and stop through the audio command
// mailbox, the processor's notifications as state-machine events, the test tones
// and the audio log records.
#pragma once

#include <cstdint>

#include "dal_device.h"
#include "dalsys.h"
#include "pf_platform.h"

constexpr uint32_t PFAL_FM_AUDIO_BYTES = 960;
constexpr uint32_t PFAL_FM_AUDIO_WORDS = 240;
constexpr uint32_t PFAL_FM_AUDIO_HALF = 120;
constexpr uint32_t PFAL_FM_AUDIO_LINE = 76;
constexpr uint32_t PFAL_FM_AUDIO_STAGING = 480;
constexpr uint32_t PFAL_FM_AUDIO_STREAM_ENABLE = 1u << 14;  // core +0x08

struct PFAL_FM_AUDIO_VarsRec {
  DalDeviceHandle* intc;
  uint8_t* buffer;
  PF_Ring ring;
  DalDeviceHandle* timer;
  DALSYSEventHandle log_event;
  uint8_t tone;
  uint8_t logging;
  uint8_t isr_registered;
  uint8_t staging[PFAL_FM_AUDIO_STAGING];
};
extern PFAL_FM_AUDIO_VarsRec PFAL_FM_AUDIO_Vars;

extern const uint8_t PFAL_FM_AUDIO_RxLogHeader[20];
extern const uint8_t PFAL_FM_AUDIO_TxLogHeader[20];

void PFAL_FM_AUDIO_Init(void);
void PF_FM_EnableAudio(uint16_t transmit);
void PF_FM_DisableAudio(uint16_t transmit);
void PFAL_FM_AUDIO_SetTone(uint8_t tone);
void PFAL_FM_AUDIO_CtrlLogging(void);
void PFAL_FM_AUDIO_HwInit(void);
void PFAL_FM_AUDIO_Cb(uint32_t notification);
int PFAL_FM_AUDIO_Isr(void);
int PFAL_FM_AUDIO_LogTimerCb(void);
void PFAL_FM_AUDIO_LogAudio(void);
// The 16-bit sample of a tone's pattern at frame k for one channel (1 or 2).
int16_t PFAL_FM_AUDIO_ToneSample(uint8_t tone, uint32_t frame, uint32_t channel);
