// The FM audio path against the audio-processor peer and the FM block's audio
// unit: stream start and stop, the notifications, the test tones read back from
// the shared memory the processor reads, and the audio log records.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>

#include "audio_mailbox.h"
#include "bt_exchange_alloc.h"
#include "chip.h"
#include "chip_io.h"
#include "fm_rx_state.h"
#include "fm_state_queue.h"
#include "fm_test_support.h"
#include "fm_tx_state.h"
#include "firmware_test.h"
#include "peer_audio.h"
#include "pf_tmr.h"
#include "pfal_fm_audio.h"
#include "pfal_fm_core.h"

using fm_test::Bytes;
using fm_test::Rig;
using sim::AudioPeer;

namespace {

constexpr uint64_t kTicksPerMs = sim::Clock::kTicksPerSecond / 1000;
constexpr uint32_t kCore = PFAL_FM_CORE_BASE;

void power_up(Rig& rig, uint8_t mode) {
  rig.on_core([mode] {
    FM_SetMode(mode);
    PFAL_FM_CORE_Init();
  });
}

// The buffer as the processor reads it: from the chip address of the start command.
std::vector<int16_t> shared_samples(uint32_t chip_address) {
  const auto* p = static_cast<const uint8_t*>(chip_to_host(chip_address, PFAL_FM_AUDIO_BYTES));
  std::vector<int16_t> s(PFAL_FM_AUDIO_BYTES / 2);
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>(p[2 * i] | p[2 * i + 1] << 8);
  return s;
}

Bytes rx_events() { return Bytes(FM_RX_StateStats.last_event, FM_RX_StateStats.last_event + 3); }

}  // namespace

// Receive enable: the audio unit set up on the buffer, command 0x100 with the
// buffer and the unit's position registers; the processor's answer 1 ms later is
// receive event 11. Disable: 0x200, its answer event 12 with timer 19 stopped.
FW_TEST(FmAudio, ReceiveStreamStartAndStop) {
  AudioPeer& peer = AudioPeer::add_to(chip);
  Rig rig(chip);
  power_up(rig, FM_MODE_RX);
  rig.on_core([] { PF_FM_EnableAudio(0); });
  ASSERT_EQ(peer.commands().size(), 1u);
  const AudioPeer::Command& start = peer.commands()[0];
  EXPECT_EQ(start.kind, 0x100u);
  uint32_t buffer = start.word(0);
  const uint32_t rest[4] = {960, 0xFB1A0014, 0xFB1A0018, 120};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(start.word(i + 1), rest[i]) << i;
  EXPECT_EQ(in_dword(kCore + 0x0C), buffer);
  EXPECT_EQ(in_dword(kCore + 0x10), 240u);
  EXPECT_EQ(in_dword(kCore + 0x1C), 0x40078u);
  EXPECT_TRUE(in_dword(kCore + 0x08) & PFAL_FM_AUDIO_STREAM_ENABLE);
  chip.run_for(2 * kTicksPerMs);
  rig.diag.pump();
  EXPECT_EQ(rx_events(), (Bytes{11, 0, 0}));
  EXPECT_EQ(peer.completions()[0] - start.at, kTicksPerMs);
  EXPECT_TRUE(peer.streaming());
  rig.on_core([] {
    PF_TMR_Start(19, 1000);
    PF_FM_DisableAudio(0);
  });
  EXPECT_FALSE(in_dword(kCore + 0x08) & PFAL_FM_AUDIO_STREAM_ENABLE);
  EXPECT_EQ(PFAL_FM_AUDIO_Vars.intc, nullptr);
  EXPECT_EQ(rig.messages("PFAL_FM_AUDIO_DisableAudio: UnRegister FM Audio ISR"), 1u);
  // Logging was off: the line is unregistered all the same and the handle goes.
  chip.run_for(2 * kTicksPerMs);
  rig.diag.pump();
  ASSERT_EQ(peer.commands().size(), 2u);
  EXPECT_EQ(peer.commands()[1].kind, 0x200u);
  EXPECT_EQ(rx_events(), (Bytes{12, 0, 0}));
  EXPECT_EQ(PF_TMR_IsActive(19), 0);
  EXPECT_FALSE(peer.streaming());
}

// Tone 1 read from the shared memory: each sample within 1 of 32767 cos(2 pi k/48)
// on both channels, and a DFT over the 240 frames with all power at 1 kHz.
FW_TEST(FmAudio, ToneOneIsAOneKilohertzCosine) {
  AudioPeer& peer = AudioPeer::add_to(chip);
  Rig rig(chip);
  power_up(rig, FM_MODE_RX);
  rig.on_core([] {
    PF_FM_EnableAudio(0);
    PFAL_FM_AUDIO_SetTone(1);
  });
  ASSERT_EQ(peer.commands().size(), 1u);  // a receive tone change sends nothing
  std::vector<int16_t> s = shared_samples(peer.commands()[0].word(0));
  for (uint32_t ch = 0; ch < 2; ++ch) {
    double worst = 0;
    std::vector<std::complex<double>> bins(120);
    for (uint32_t k = 0; k < 240; ++k) {
      double x = s[2 * k + ch];
      worst = std::max(worst, std::fabs(x - 32767 * std::cos(2 * M_PI * k / 48)));
      for (uint32_t b = 0; b < 120; ++b) bins[b] += x * std::polar(1.0, -2 * M_PI * b * k / 240);
    }
    EXPECT_LE(worst, 1.0) << ch;
    // Bin spacing 200 Hz: 1 kHz is bin 5, of amplitude peak x N / 2.
    EXPECT_NEAR(std::abs(bins[5]) / 120, 32767, 2) << ch;
    double others = 0;
    for (uint32_t b = 0; b < 120; ++b)
      if (b != 5) others = std::max(others, std::abs(bins[b]) / 120);
    EXPECT_LT(others, 1.0) << ch;  // measured below 0.3
  }
  EXPECT_EQ(*std::min_element(s.begin(), s.end()), -32768);
}

// Tone 5 is fifteen copies of its 64-byte 15 kHz pattern; tone 0 clears the buffer;
// the one-channel tones leave the other channel silent.
FW_TEST(FmAudio, TonePatterns) {
  Rig rig(chip);
  power_up(rig, FM_MODE_RX);
  rig.on_core([] { PFAL_FM_AUDIO_SetTone(5); });
  const uint8_t* b = PFAL_FM_AUDIO_Vars.buffer;
  ASSERT_NE(b, nullptr);
  for (uint32_t i = 64; i < 960; ++i) ASSERT_EQ(b[i], b[i % 64]) << i;
  const int16_t start[5] = {4125, -1578, -2916, 3811, 0};
  for (uint32_t k = 0; k < 5; ++k) {
    int16_t c1 = static_cast<int16_t>(b[4 * k] | b[4 * k + 1] << 8);
    int16_t c2 = static_cast<int16_t>(b[4 * k + 2] | b[4 * k + 3] << 8);
    EXPECT_EQ(c1, start[k]) << k;
    EXPECT_EQ(c2, start[k]) << k;
  }
  struct Case {
    uint8_t tone;
    int16_t c1, c2;  // frame 1
  };
  const Case cases[] = {{2, 0, 32487}, {3, 32487, 0}, {4, 4089, 4089}, {6, 0, 2049}, {7, 0, -791}};
  for (const Case& c : cases) {
    rig.on_core([&] { PFAL_FM_AUDIO_SetTone(c.tone); });
    EXPECT_NEAR(static_cast<int16_t>(b[4] | b[5] << 8), c.c1, 1) << int(c.tone);
    EXPECT_NEAR(static_cast<int16_t>(b[6] | b[7] << 8), c.c2, 1) << int(c.tone);
  }
  rig.on_core([] { PFAL_FM_AUDIO_SetTone(0); });
  for (uint32_t i = 0; i < 960; ++i) ASSERT_EQ(b[i], 0) << i;
}

// Transmit: a tone stops the stream before rewriting the buffer, silence starts
// it again, one tone to another sends nothing; enabling with a tone sends no start.
FW_TEST(FmAudio, TransmitToneTransitions) {
  AudioPeer& peer = AudioPeer::add_to(chip);
  Rig rig(chip);
  power_up(rig, FM_MODE_TX);
  auto kinds = [&] {
    std::vector<uint32_t> k;
    for (const auto& c : peer.commands()) k.push_back(c.kind);
    return k;
  };
  // A transmitter on air: the stream's stop notifications are no disable to it.
  rig.on_core([] {
    FM_TX_STATE_SetState(FM_TX_TUNED);
    PF_FM_EnableAudio(1);
  });
  chip.run_for(2 * kTicksPerMs);
  rig.diag.pump();
  EXPECT_EQ(kinds(), (std::vector<uint32_t>{0x300}));
  EXPECT_EQ(FM_TX_StateStats.last_event[0], 14);
  const std::pair<uint8_t, std::vector<uint32_t>> steps[] = {
      {3, {0x300, 0x400}}, {6, {0x300, 0x400}}, {0, {0x300, 0x400, 0x300}}};
  for (const auto& [tone, expected] : steps) {
    rig.on_core([t = tone] { PFAL_FM_AUDIO_SetTone(t); });
    chip.run_for(2 * kTicksPerMs);
    rig.diag.pump();
    EXPECT_EQ(kinds(), expected) << int(tone);
  }
  rig.on_core([] {
    PFAL_FM_AUDIO_SetTone(3);
    PF_FM_EnableAudio(1);
  });
  chip.run_for(2 * kTicksPerMs);
  EXPECT_EQ(kinds(), (std::vector<uint32_t>{0x300, 0x400, 0x300, 0x400}));
  EXPECT_NE(PFAL_FM_AUDIO_Vars.buffer[0] | PFAL_FM_AUDIO_Vars.buffer[1], 0);  // the tone, not silence
}

// With log code 0x1558 on, interrupt 76 of the audio unit (every 120 frames) logs
// what the unit played since the last record, under the receive stream header.
FW_TEST(FmAudio, AudioLogRecords) {
  AudioPeer& peer = AudioPeer::add_to(chip);
  Rig rig(chip);
  rig.enable_all_logs();
  power_up(rig, FM_MODE_RX);
  EXPECT_EQ(rig.messages("PFAL_FM_AUDIO_CtrlLogging: Audio Logging enabled"), 1u);
  rig.on_core([] {
    PF_FM_EnableAudio(0);
    PFAL_FM_AUDIO_SetTone(1);
  });
  chip.run_for(12 * kTicksPerMs);  // 1 ms to start, then 120 frames every 2.5 ms
  rig.diag.pump();
  ASSERT_GE(peer.commands().size(), 1u);
  std::vector<Bytes> logs = rig.logs(AUDIO_LOG_CODE);
  ASSERT_GE(logs.size(), 3u);
  const Bytes& r = logs[0];
  ASSERT_EQ(r.size(), 28u + 480);  // u32 1, header, u32 length, 120 frames
  auto word = [&](size_t i) { return fm_test::get32(r, i); };
  EXPECT_EQ(word(0), 1u);
  const uint32_t header[5] = {0x1003, 0, 0, 48000, 2};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(word(4 + 4 * i), header[i]) << i;
  EXPECT_EQ(word(24), 480u);
  // The transmit records carry the other stream header: id 0x1004, direction 1.
  const uint32_t tx_header[5] = {0x1004, 0, 1, 48000, 2};
  const Bytes tx(PFAL_FM_AUDIO_TxLogHeader, PFAL_FM_AUDIO_TxLogHeader + 20);
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(fm_test::get32(tx, 4 * i), tx_header[i]) << i;
  EXPECT_EQ(static_cast<int16_t>(r[28] | r[29] << 8), 32767);  // frame 0 of the tone
  // The unit stopped: once the rest is logged, nothing new gives the line and no record.
  rig.on_core([] {
    out_dword(kCore + 0x08, in_dword(kCore + 0x08) & ~PFAL_FM_AUDIO_STREAM_ENABLE);
    PFAL_FM_AUDIO_LogAudio();
  });
  size_t before = rig.logs(AUDIO_LOG_CODE).size();
  size_t lines = rig.messages("PFAL_FM_AUDIO_LogAudio: Buffer empty, no data to log!");
  rig.on_core([] { PFAL_FM_AUDIO_LogAudio(); });
  EXPECT_EQ(rig.messages("PFAL_FM_AUDIO_LogAudio: Buffer empty, no data to log!"), lines + 1);
  EXPECT_EQ(rig.logs(AUDIO_LOG_CODE).size(), before);
  // Logging stays on across a disable: the next power-up registers line 76 again.
  rig.on_core([] {
    PF_FM_DisableAudio(0);
    PFAL_FM_CORE_Init();
    EXPECT_EQ(PFAL_FM_AUDIO_Vars.isr_registered, 1);
  });
}

// Without shared memory for the buffer the radio goes on without sound: no audio
// register is programmed, no command sent, and the enable completes at once.
FW_TEST(FmAudio, NoBufferCompletesTheEnableAtOnce) {
  AudioPeer& peer = AudioPeer::add_to(chip);
  Rig rig(chip);
  rig.on_core([] {
    while (BT_ExchangeAlloc(256)) {
    }
    while (BT_ExchangeAlloc(4)) {
    }
  });
  power_up(rig, FM_MODE_RX);
  EXPECT_EQ(PFAL_FM_AUDIO_Vars.buffer, nullptr);
  rig.on_core([] { PF_FM_EnableAudio(0); });
  EXPECT_EQ(rx_events(), (Bytes{11, 0, 0}));
  EXPECT_EQ(peer.commands().size(), 0u);
  EXPECT_EQ(in_dword(kCore + 0x0C), 0u);
  EXPECT_FALSE(in_dword(kCore + 0x08) & PFAL_FM_AUDIO_STREAM_ENABLE);
  rig.on_core([] {
    PFAL_FM_AUDIO_SetTone(1);
    PF_FM_DisableAudio(0);
  });
  EXPECT_EQ(rx_events(), (Bytes{12, 0, 0}));
  EXPECT_EQ(peer.commands().size(), 0u);
}
