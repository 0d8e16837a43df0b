/*
 * Moves FM sound through one circular buffer shared with the audio processor and reports progress
 * as state-machine events. PFAL_FM_AUDIO_Init gets the buffer and handles; enabling programs the
 * audio unit and asks the mailbox for a stream, and the mailbox's callback later posts the started
 * or stopped event. Without a buffer those events are posted at once, so the state machines still
 * advance. For logging, the interrupt leads to PFAL_FM_AUDIO_LogAudio, directly in receive and
 * through a short timer in transmit. All of it shares PFAL_FM_AUDIO_Vars.
 */
#include "pfal_fm_audio.h"

#include <cmath>
#include <cstring>

#include "audio_mailbox.h"
#include "chip_io.h"
#include "dal_interrupt.h"
#include "dal_timer.h"
#include "fm_log.h"
#include "fm_state_queue.h"
#include "pf_tmr.h"
#include "pfal_fm_core.h"

PFAL_FM_AUDIO_VarsRec PFAL_FM_AUDIO_Vars;

// Stream id, reserved, direction, sample rate, channels (u32 each, little-endian).
const uint8_t PFAL_FM_AUDIO_RxLogHeader[20] = {0x03, 0x10, 0, 0, 0, 0, 0, 0, 0, 0,
                                               0, 0, 0x80, 0xBB, 0, 0, 2, 0, 0, 0};
// Differs from the receive header in the first byte and in the direction word, which is 1 here.
const uint8_t PFAL_FM_AUDIO_TxLogHeader[20] = {0x04, 0x10, 0, 0, 0, 0, 0, 0, 1, 0,
                                               0, 0, 0x80, 0xBB, 0, 0, 2, 0, 0, 0};

namespace {

constexpr char kMod[] = "pfal_fm_audio";
constexpr uint32_t kCore = PFAL_FM_CORE_BASE;
constexpr uint32_t kRxStarted = 11, kRxStopped = 12, kTxStarted = 14, kTxStopped = 15;
constexpr uint32_t kStopGuardTimer = 19;
constexpr uint32_t kLogDelayUs = 500;

PFAL_FM_AUDIO_VarsRec& v = PFAL_FM_AUDIO_Vars;

const DalTimerInterface* timer() {
  return v.timer ? reinterpret_cast<const DalTimerInterface*>(v.timer->pVtbl) : nullptr;
}

void stream_enable(bool on) {
  uint32_t w = in_dword(kCore + 0x08);
  // Both masks keep the low 20 bits; 0xFBFFF is 0xFFFFF without bit 14, the enable bit.
  out_dword(kCore + 0x08, on ? (w & 0xFFFFF) | PFAL_FM_AUDIO_STREAM_ENABLE : w & 0xFBFFF);
}

void post_rx(uint8_t id) {
  const uint8_t event[3] = {id, 0, 0};
  (void)FM_RX_STATE_PostEvent(event);
}
void post_tx(uint8_t id) {
  const uint8_t event[3] = {id, 0, 0};
  (void)FM_TX_STATE_PostEvent(event);
}

// Pattern length in frames: 48 for the 1 kHz tones, 16 for the 15 kHz ones
// (tone 7 keeps three periods, 48 frames).
uint32_t pattern_frames(uint8_t tone) { return tone == 5 ? 16 : 48; }

// Writes whole patterns: 240 frames hold 5 patterns of 48 or 15 of 16, so the buffer can repeat
// without a jump in the wave. Tone 0 and numbers above 7 give silence. The caller must have
// checked that the buffer exists.
void fill_tone(uint8_t tone) {
  if (tone == 0 || tone > 7) {
    std::memset(v.buffer, 0, PFAL_FM_AUDIO_BYTES);
    return;
  }
  uint32_t frames = pattern_frames(tone);
  for (uint32_t k = 0; k < PFAL_FM_AUDIO_WORDS; ++k) {
    uint32_t f = k % frames;
    int16_t c1 = PFAL_FM_AUDIO_ToneSample(tone, f, 1), c2 = PFAL_FM_AUDIO_ToneSample(tone, f, 2);
    // Each frame takes four bytes, channel 1 before channel 2, low byte first.
    uint8_t* p = v.buffer + 4 * k;
    p[0] = static_cast<uint8_t>(c1);
    p[1] = static_cast<uint8_t>(static_cast<uint16_t>(c1) >> 8);
    p[2] = static_cast<uint8_t>(c2);
    p[3] = static_cast<uint8_t>(static_cast<uint16_t>(c2) >> 8);
  }
}

void register_isr() {
  DALISR isr = [](void*) { (void)PFAL_FM_AUDIO_Isr(); };
  if (DalInterruptController_RegisterISR(v.intc, PFAL_FM_AUDIO_LINE, isr, nullptr,
                                         DALINTRCTRL_ENABLE_RISING_EDGE_TRIGGER) != DAL_SUCCESS)
    FM_MSG(kMod, "PFAL_FM_AUDIO_CtrlLogging: DalInterruptController_RegisterISR failed!");
  else
    v.isr_registered = 1;
}

}  // namespace

// Computes a cosine sample from a table of peak, pitch and channel mask. Channel must be 1 or 2,
// because it is used as a shift count less one. Tones 2, 6 and 7 sound on channel 2 alone and tone
// 3 on channel 1 alone; the other channel returns 0.
int16_t PFAL_FM_AUDIO_ToneSample(uint8_t tone, uint32_t frame, uint32_t channel) {
  struct Tone {
    int32_t peak;
    bool khz15;
    uint8_t channels;  // bit 0 channel 1, bit 1 channel 2
  };
  static const Tone kTones[8] = {{0, false, 0},    {32767, false, 3}, {32767, false, 2}, {32767, false, 1},
                                 {4125, false, 3}, {4125, true, 3},   {2067, false, 2},  {2067, true, 2}};
  if (tone > 7 || !(kTones[tone].channels >> (channel - 1) & 1)) return 0;
  const Tone& t = kTones[tone];
  // At 48 frames per millisecond, one turn in 48 frames is 1 kHz and five turns in 16 frames are
  // 15 kHz.
  double phase = t.khz15 ? 2 * M_PI * 5 * (frame % 16) / 16 : 2 * M_PI * (frame % 48) / 48;
  double x = t.peak * std::cos(phase);
  if (t.peak == 32767) {
    // Full scale: rounded, the trough at the 16-bit minimum.
    if (!t.khz15 && frame % 48 == 24) return -32768;
    return static_cast<int16_t>(std::lround(x));
  }
  // Quieter tones are cut toward zero: tone 4 at frame 8 is 4125 times 0.5, stored as 2062.
  return static_cast<int16_t>(std::trunc(x));
}

// Each resource is fetched when its handle is still null, so repeated calls are expected. The
// interrupt controller is attached anew after every PF_FM_DisableAudio, while the buffer, timer
// and log event stay.
void PFAL_FM_AUDIO_Init(void) {
  if (!v.buffer) {
    v.buffer = static_cast<uint8_t*>(AudioMailbox_AllocShared(PFAL_FM_AUDIO_BYTES));
    if (v.buffer) PF_RingInit(&v.ring, v.buffer, PFAL_FM_AUDIO_BYTES);
    else FM_MSG(kMod, "PFAL_FM_AUDIO_Init: no shared memory for the audio buffer, audio stays off");
    (void)AudioMailbox_RegisterClient(PFAL_FM_AUDIO_Cb, 0x700);
  }
  if (!v.intc) {
    if (DAL_DeviceAttach(DALDEVICEID_INTERRUPTCONTROLLER, &v.intc) != DAL_SUCCESS) {
      v.intc = nullptr;
      FM_MSG(kMod, "PFAL_FM_AUDIO_Init: Failed to attach to interrupt controller.");
    }
    // A fresh handle has no handler on it yet; clearing this lets PFAL_FM_AUDIO_CtrlLogging
    // register one.
    v.isr_registered = 0;
  }
  if (!v.timer && DAL_DeviceAttachEx(nullptr, DALDEVICEID_TIMER, 0x10001, &v.timer) != DAL_SUCCESS) {
    v.timer = nullptr;
    FM_MSG(kMod, "PFAL_FM_AUDIO_Init: Failed to attach to timer module.");
  }
  if (!v.log_event) {
    if (DALSYS_EventCreate(DALSYS_EVENT_ATTR_TIMEOUT_EVENT | DALSYS_EVENT_ATTR_CALLBACK_EVENT, &v.log_event,
                           nullptr) != DAL_SUCCESS) {
      v.log_event = nullptr;
    } else if (DALSYS_SetupCallbackEvent(v.log_event, [](void*) { (void)PFAL_FM_AUDIO_LogTimerCb(); }, nullptr) !=
               DAL_SUCCESS) {
      FM_MSG(kMod, "PFAL_FM_AUDIO_Init: Failed to setup Tx logging timer callback.");
    }
  }
  // Comes last because it needs the interrupt controller handle obtained above.
  PFAL_FM_AUDIO_CtrlLogging();
}

// Brings the interrupt registration in line with the log switch, comparing it with the state seen
// last time.
void PFAL_FM_AUDIO_CtrlLogging(void) {
  uint8_t now = AudioLog_IsEnabled();
  if (v.intc) {
    if (now && !v.logging) {
      FM_MSG(kMod, "PFAL_FM_AUDIO_CtrlLogging: Audio Logging enabled");
      register_isr();
    } else if (now && !v.isr_registered) {
      // Logging stayed on across a disable, which released the interrupt with its
      // handle: the next power-up registers it again.
      register_isr();
    } else if (!now && v.logging) {
      FM_MSG(kMod, "PFAL_FM_AUDIO_CtrlLogging: Audio logging disabled.");
      if (DalInterruptController_Unregister(v.intc, PFAL_FM_AUDIO_LINE) != DAL_SUCCESS)
        FM_MSG(kMod, "PFAL_FM_AUDIO_CtrlLogging: DalInterruptController_Unregister failed!");
      v.isr_registered = 0;
    }
  }
  // Stored even if registration failed or no controller was there: isr_registered is then still 0,
  // so the next call tries again.
  v.logging = now;
}

// Needs a non-null buffer, which PF_FM_EnableAudio checks beforehand.
void PFAL_FM_AUDIO_HwInit(void) {
  std::memset(v.buffer, 0, PFAL_FM_AUDIO_BYTES);
  out_dword(0xFB1A0040 + 0x04, 1);
  // Keeps bit 17 and sets the rest anew; the two values share no bits, so the addition works like
  // an OR.
  out_dword(kCore + 0x1C, (in_dword(kCore + 0x1C) & 0x20000) + 0x40078);
  stream_enable(true);
  uint32_t address = 0;
  (void)host_to_chip(v.buffer, &address);
  // The audio unit takes the translated chip address, not the host pointer, and its length in
  // 4-byte words: 240 for 960 bytes.
  out_dword(kCore + 0x0C, address);
  out_dword(kCore + 0x10, PFAL_FM_AUDIO_WORDS);
  // Puts the log's read position back at the start, in step with the cleared buffer.
  PF_RingInit(&v.ring, v.buffer, PFAL_FM_AUDIO_BYTES);
}

// Starts the stream and lets the started event follow: from the mailbox callback normally, or
// posted here when there is nothing to wait for.
void PF_FM_EnableAudio(uint16_t transmit) {
  if (!v.buffer) {
    // Without the shared buffer there is no stream: the radio goes on without sound.
    FM_MSG(kMod, "PF_FM_EnableAudio: no audio buffer, audio not started");
    if (transmit) post_tx(kTxStarted);
    else post_rx(kRxStarted);
    return;
  }
  PFAL_FM_AUDIO_HwInit();
  if (transmit) {
    // PFAL_FM_AUDIO_HwInit has just zeroed the buffer, so the pattern is written again. Old and
    // new tone are equal here, so no stream is stopped or started inside the call.
    PFAL_FM_AUDIO_SetTone(v.tone);
    // A selected tone plays without the audio processor: nothing to wait for.
    if (v.tone == 0) (void)AudioMailbox_FmTxStart(v.buffer, PFAL_FM_AUDIO_BYTES, PFAL_FM_AUDIO_HALF);
    else post_tx(kTxStarted);
  } else {
    (void)AudioMailbox_FmRxStart(v.buffer, PFAL_FM_AUDIO_BYTES, PFAL_FM_AUDIO_HALF);
  }
}

void PF_FM_DisableAudio(uint16_t transmit) {
  stream_enable(false);
  if (!v.buffer) {
    // No stream was started: the stop completes at once.
    if (transmit) post_tx(kTxStopped);
    else post_rx(kRxStopped);
  } else if (!transmit) {
    // The stopped event is not posted here; it follows when the mailbox reports 0x200.
    if (AudioMailbox_FmRxStop() != AUDIO_MBOX_OK)
      FM_MSG(kMod, "PFAL_FM_AUDIO_DisableAudio: Failed to send PYXA_AUDIO_FM_RX_AUDIO_STOP.");
  } else {
    // Cancels a log callback still pending from the last transmit interrupt.
    if (const DalTimerInterface* t = timer(); t && v.log_event)
      if (t->UnRegister(v.timer, v.log_event) != DAL_SUCCESS)
        FM_MSG(kMod, "PFAL_FM_AUDIO_DisableAudio: Failed to unregister audio logging timer.");
    (void)AudioMailbox_FmTxStop();
  }
  // Releases the handle as well as the handler, so PFAL_FM_AUDIO_Init must run before audio can be
  // logged again. The null handle also makes PFAL_FM_AUDIO_Isr ignore a late interrupt.
  if (v.intc) {
    FM_MSG(kMod, "PFAL_FM_AUDIO_DisableAudio: UnRegister FM Audio ISR ");
    if (DalInterruptController_Unregister(v.intc, PFAL_FM_AUDIO_LINE) != DAL_SUCCESS)
      FM_MSG(kMod, "PFAL_FM_AUDIO_DisableAudio: DalInterruptController_Unregister for FM Audio failed!");
    if (DAL_DeviceDetach(v.intc) != DAL_SUCCESS)
      FM_MSG(kMod, "PFAL_FM_AUDIO_DisableAudio: DAL_DeviceDetach for FM Audio failed!");
    v.intc = nullptr;
    v.isr_registered = 0;
  }
}

// Outside transmit this changes the buffer and the stored number alone. In transmit, leaving tone
// 0 stops the processor's stream and returning to 0 restarts it; going from tone 3 to 5 just
// refills the buffer.
void PFAL_FM_AUDIO_SetTone(uint8_t tone) {
  bool tx = FM_GetMode() == FM_MODE_TX;
  if (tx && v.tone == 0 && tone != 0) {
    // Halted before the fill, so that the processor's stream and the pattern do not share the
    // buffer.
    stream_enable(false);
    (void)AudioMailbox_FmTxStop();
  }
  if (v.buffer) fill_tone(tone);
  if (tx && tone == 0 && v.tone != 0 && v.buffer) {
    stream_enable(true);
    (void)AudioMailbox_FmTxStart(v.buffer, PFAL_FM_AUDIO_BYTES, PFAL_FM_AUDIO_HALF);
  }
  // Updated last, since both tests above compare the old tone with the new one.
  v.tone = tone;
}

void PFAL_FM_AUDIO_Cb(uint32_t code) {
  FM_MSG(kMod, "PFAL_FM_AUDIO_Cb: event = 0x%X", code);
  switch (code) {
    case 0x100: post_rx(kRxStarted); break;
    case 0x200:
      // The stop is confirmed, so the timer guarding it must not expire afterwards.
      PF_TMR_Stop(kStopGuardTimer);
      post_rx(kRxStopped);
      break;
    case 0x300: post_tx(kTxStarted); break;
    case 0x400: post_tx(kTxStopped); break;
    default: break;
  }
}

int PFAL_FM_AUDIO_Isr(void) {
  uint8_t mode = FM_GetMode();
  if (v.intc && mode == FM_MODE_RX) {
    PFAL_FM_AUDIO_LogAudio();
  } else if (v.intc && mode == FM_MODE_TX && FM_TX_STATE_GetState() != 0 && timer() && v.log_event) {
    // Transmit logging is put off by 500 microseconds and then runs in PFAL_FM_AUDIO_LogTimerCb.
    if (timer()->Register(v.timer, v.log_event, kLogDelayUs) != DAL_SUCCESS)
      FM_MSG(kMod, "PFAL_FM_AUDIO_Isr: Failed to register audio logging timer.");
  }
  return 0;
}

int PFAL_FM_AUDIO_LogTimerCb(void) {
  PFAL_FM_AUDIO_LogAudio();
  return 0;
}

void PFAL_FM_AUDIO_LogAudio(void) {
  uint8_t mode = FM_GetMode();
  if (mode == FM_MODE_OFF || !v.ring.start || v.ring.start == v.ring.end) return;
  uint32_t position = in_dword(kCore + 0x14) & 0x7FFF;
  // The audio unit's position comes from the hardware: a value past the buffer is
  // taken modulo its length, never used to point outside it.
  v.ring.write = v.ring.start + 4 * (position % PFAL_FM_AUDIO_WORDS);
  // The write pointer follows the hardware, not PF_RingWrite. Position 250 becomes word 10, byte
  // 40; at position 130 with read at 0, 520 bytes wait, 480 are taken and 40 remain for the next
  // call.
  uint16_t n = PF_RingRead(&v.ring, v.staging, PFAL_FM_AUDIO_STAGING);
  if (n == 0) {
    FM_MSG(kMod, "PFAL_FM_AUDIO_LogAudio: Buffer empty, no data to log!");
    return;
  }
  // Tested after the read, so the read position moves on even when no record is submitted.
  if (v.logging)
    AudioLog_Submit(mode == FM_MODE_RX ? PFAL_FM_AUDIO_RxLogHeader : PFAL_FM_AUDIO_TxLogHeader, v.staging, n);
}
