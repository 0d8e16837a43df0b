// The speaker interrupt's work for eSCO audio: host time per second of audio
// (133 instances of 7.5 ms) of combining three copies, the mSBC decode and the
// wide-band concealment, so that minutes of voice in a test stay quick.
#include <benchmark/benchmark.h>
#include <sbc/sbc.h>

#include <cmath>
#include <cstring>

#include "bench_support.h"
#include "bt_config.h"
#include "bt_llm.h"
#include "diag_test_support.h"
#include "pfal_voice.h"
#include "sys_db.h"

namespace {

constexpr int kInstancesPerSecond = 133;
LLM_LinkRecord g_conn;
SLC_VoiceSlot g_slot;
uint8_t g_frames[4][60];

void prepare() {
  LLM_serverInit();
  g_conn.piconet = SYS_DB_piconets[3];
  g_conn.state = 0x81;
  g_slot.connection = &g_conn;
  g_slot.channel = {&g_slot, 3};
  const uint32_t anchor = (SYS_DB_GetPiconetClock(g_conn.piconet) + 40) & BT_CLOCK_MASK & ~3u;
  g_slot.timing = {anchor, anchor, 0, 24};
  g_slot.tx_type = 7;
  PFAL_VOICE_AllocChannel(&g_slot.channel);
  PFAL_VOICE_UpdateChan(&g_slot, &g_slot.channel, 60, 1);
  PFAL_VOICE_StopChannel(&g_slot.channel);  // the test drives the frames
  PFAL_VOICE_Ctx.active = &g_slot.channel;
  PFAL_VOICE_Buffers.state = PFAL_VOICE_RUNNING;
  sbc_t sbc;
  sbc_init_msbc(&sbc, 0);
  int16_t pcm[120];
  for (int f = 0; f < 4; ++f) {
    for (int i = 0; i < 120; ++i) pcm[i] = static_cast<int16_t>(9000 * std::sin(2 * M_PI * (120 * f + i) / 16.0));
    g_frames[f][0] = 0x01;
    g_frames[f][1] = static_cast<uint8_t>(0x08 | PFAL_VOICE_H2Nibbles[f]);
    ssize_t written = 0;
    sbc_encode(&sbc, pcm, sizeof pcm, g_frames[f] + 2, 58, &written);
  }
  sbc_finish(&sbc);
}

// One second of speaker interrupts: three bad copies (one bit off each other) of
// every frame, combined and decoded; every eighth instance nothing arrives and
// the frame is concealed.
void second_of_audio() {
  uint8_t* audio = PFAL_VOICE_Buffers.audio;
  for (int n = 0; n < kInstancesPerSecond; ++n) {
    const uint8_t* f = g_frames[n % 4];
    const bool lost = n % 8 == 7;
    for (int c = 0; c < 3; ++c) {
      std::memcpy(audio + 60 * (c + 1), f, 60);
      audio[60 * (c + 1) + 40 + c] ^= 0x10;
      PFAL_VOICE_Ctx.copy_status[c] = lost ? 0 : 2;
    }
    PFAL_VOICE_CombineReceived();
    PFAL_VOICE_WBS_SpkrFrame();
  }
}

void BM_EscoSpeakerWorkPerAudioSecond(benchmark::State& state) {
  sim::bench::run_on_fresh_chip(
      state,
      [](sim::Chip& chip) {
        diag_test::boot(chip);
        diag_test::Host host(chip);
        host.component(prepare);
        return PFAL_VOICE_Buffers.state == PFAL_VOICE_RUNNING;
      },
      [](sim::Chip& chip, uint64_t iterations, sim::bench::Counters& counters) {
        diag_test::Host host(chip);
        static uint64_t n;
        n = iterations;
        host.component([] {
          for (uint64_t i = 0; i < n; ++i) second_of_audio();
        });
        counters.add("audio_s_per_s", static_cast<double>(iterations), benchmark::Counter::kIsRate);
        counters.add("lost_frames", PFAL_VOICE_Ctx.lost_frames);
      });
}
BENCHMARK(BM_EscoSpeakerWorkPerAudioSecond)->UseManualTime();

}  // namespace
