// The audio command mailbox against the audio-processor peer: payload limits, the
// queue behind a silent processor, messages and completions, client masks, the FM
// commands' payload, and the exchange-memory allocator the mailbox lives in.
#include <gtest/gtest.h>

#include <vector>

#include "audio_mailbox.h"
#include "bt_exchange_alloc.h"
#include "chip.h"
#include "peer_audio.h"
#include "chip_io.h"
#include "fm_test_support.h"
#include "firmware_test.h"

using fm_test::Rig;
using sim::AudioPeer;

namespace {

constexpr uint64_t kTicksPerMs = sim::Clock::kTicksPerSecond / 1000;

std::vector<std::pair<uint32_t, uint32_t>> g_calls;  // (kind, value) in order
void record(uint32_t kind, uint32_t value, const uint8_t*, uint32_t) { g_calls.push_back({kind, value}); }
std::vector<uint32_t> g_heard;
void client(uint32_t code) { g_heard.push_back(code); }

uint32_t send(Rig& rig, uint32_t kind, uint32_t length) {
  uint32_t result = 0;
  rig.on_core([&] {
    uint8_t payload[32];
    for (uint32_t i = 0; i < sizeof payload; ++i) payload[i] = static_cast<uint8_t>(0xA0 + i);
    result = BT_AudioMbox_Send(kind, payload, length);
  });
  return result;
}

}  // namespace

// The mailbox lives in the exchange memory's free area (after the blocks the
// Bluetooth voice path took at its start-up), the processor reads it by chip
// address.
FW_TEST(FmMailbox, LivesInExchangeMemory) {
  Rig rig(chip);
  uint32_t at = 0;
  ASSERT_TRUE(host_to_chip(BT_AudioMbox_Get(), &at));
  EXPECT_GE(at, BT_EXCHANGE_BASE + BT_EXCHANGE_FREE_START);
  EXPECT_LE(at + 64, BT_EXCHANGE_LAST + 1);
  static uint32_t mailbox;
  mailbox = at;
  rig.on_core([] {
    uint32_t a = 0, b = 0;
    ASSERT_TRUE(host_to_chip(AudioMailbox_AllocShared(5), &a));
    ASSERT_TRUE(host_to_chip(AudioMailbox_AllocShared(960), &b));
    EXPECT_EQ(a, mailbox + 64);
    EXPECT_EQ(b, a + 8);  // 5 rounded up to 8
    uint32_t left = BT_EXCHANGE_LAST + 1 - (b + 960);
    EXPECT_EQ(BT_ExchangeAlloc(left + 1), nullptr);
    EXPECT_NE(BT_ExchangeAlloc(left), nullptr);  // exactly to the last byte
    EXPECT_EQ(BT_ExchangeAlloc(1), nullptr);
    EXPECT_EQ(BT_ExchangeAlloc(0xFFFFFFFFu), nullptr);
  });
}

// 28 payload bytes reach the processor; 29 are refused and nothing is sent.
FW_TEST(FmMailbox, PayloadLimit) {
  AudioPeer& peer = AudioPeer::add_to(chip);
  Rig rig(chip);
  EXPECT_EQ(send(rig, 5, 29), AUDIO_MBOX_TOO_LONG);
  EXPECT_EQ(peer.doorbells(), 0u);
  EXPECT_EQ(send(rig, 5, 28), AUDIO_MBOX_OK);
  ASSERT_EQ(peer.commands().size(), 1u);
  EXPECT_EQ(peer.commands()[0].kind, 5u);
  EXPECT_EQ(peer.commands()[0].payload[27], 0xA0 + 27);
}

// A silent processor: one command in flight, ten queued, the eleventh refused;
// the doorbell rings again at every time-out. Once it answers, the queue drains in
// order, one command per completion.
FW_TEST(FmMailbox, QueueBehindASilentProcessor) {
  AudioPeer& peer = AudioPeer::add_to(chip);
  peer.set_silent();
  Rig rig(chip);
  for (uint32_t k = 1; k <= 10; ++k) EXPECT_EQ(send(rig, k, 4), AUDIO_MBOX_OK) << k;
  EXPECT_EQ(send(rig, 11, 4), AUDIO_MBOX_OK);
  EXPECT_EQ(send(rig, 12, 4), AUDIO_MBOX_REFUSED);
  EXPECT_EQ(peer.commands().size(), 1u);
  uint32_t rings = peer.doorbells();
  chip.run_for(35 * kTicksPerMs);
  EXPECT_EQ(peer.doorbells(), rings + 3);  // 10 ms time-outs
  EXPECT_EQ(peer.commands().size(), 1u);
  peer.set_default_delay_ms(1);
  // The next time-out's doorbell is the first the processor answers.
  chip.run_for(60 * kTicksPerMs);
  rig.diag.pump();
  ASSERT_EQ(peer.commands().size(), 11u);
  for (uint32_t i = 0; i < 11; ++i) EXPECT_EQ(peer.commands()[i].kind, i + 1);
}

// A message and a completion in one interrupt: the message is delivered first.
FW_TEST(FmMailbox, MessageBeforeCompletion) {
  AudioPeer& peer = AudioPeer::add_to(chip);
  Rig rig(chip);
  rig.on_core([] { (void)BT_AudioMbox_Register(record); });
  peer.message_with_next_completion(0x77);
  EXPECT_EQ(send(rig, 0x100, 0), AUDIO_MBOX_OK);
  chip.run_for(2 * kTicksPerMs);
  rig.diag.pump();
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(g_calls[0], std::make_pair(1u, 0x77u));
  EXPECT_EQ(g_calls[1], std::make_pair(0u, 0x100u));
  EXPECT_EQ(BT_AudioMbox_Get()->message & AUDIO_MBOX_PENDING, 0u);  // acknowledged
  peer.post_message(0x12);
  rig.diag.pump();
  ASSERT_EQ(g_calls.size(), 3u);
  EXPECT_EQ(g_calls[2], std::make_pair(1u, 0x12u));
}

// The FM commands: the start payload names the buffer by chip address; a client
// with mask 0x300 hears the completions of 0x100-0x300, not 0x400; each completion
// comes the processor's delay after its command.
FW_TEST(FmMailbox, FmCommandsAndClientMasks) {
  AudioPeer& peer = AudioPeer::add_to(chip);
  peer.set_delay_ms(0x200, 3);
  Rig rig(chip);
  uint32_t buffer_chip = 0;
  rig.on_core([&] {
    EXPECT_EQ(AudioMailbox_RegisterClient(client, 0x300), AUDIO_MBOX_OK);
    void* buffer = AudioMailbox_AllocShared(960);
    ASSERT_TRUE(host_to_chip(buffer, &buffer_chip));
    EXPECT_EQ(AudioMailbox_FmRxStart(buffer, 960, 120), AUDIO_MBOX_OK);
    EXPECT_EQ(AudioMailbox_FmRxStop(), AUDIO_MBOX_OK);
    EXPECT_EQ(AudioMailbox_FmTxStart(buffer, 960, 120), AUDIO_MBOX_OK);
    EXPECT_EQ(AudioMailbox_FmTxStop(), AUDIO_MBOX_OK);
  });
  chip.run_for(20 * kTicksPerMs);
  rig.diag.pump();
  ASSERT_EQ(peer.commands().size(), 4u);
  const AudioPeer::Command& start = peer.commands()[0];
  EXPECT_EQ(start.kind, 0x100u);
  const uint32_t words[5] = {buffer_chip, 960, 0xFB1A0014, 0xFB1A0018, 120};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(start.word(i), words[i]) << i;
  EXPECT_EQ(g_heard, (std::vector<uint32_t>{0x100, 0x200, 0x300}));
  EXPECT_EQ(BT_AudioMbox_FmActive(), 0);
  ASSERT_EQ(peer.completions().size(), 4u);
  EXPECT_EQ(peer.completions()[0] - peer.commands()[0].at, 1 * kTicksPerMs);
  EXPECT_EQ(peer.completions()[1] - peer.commands()[1].at, 3 * kTicksPerMs);
  // A queued command is rung at the completion of the one before, not at a time-out.
  for (size_t i = 1; i < 4; ++i) EXPECT_LT(peer.commands()[i].at - peer.completions()[i - 1], kTicksPerMs) << i;
  // The mailbox's start found its interrupt line and answers OK (also again).
  rig.on_core([] { EXPECT_EQ(AudioMailbox_Start(), AUDIO_MBOX_OK); });
  // Two slots: the same handler only changes its mask; a third handler is refused.
  rig.on_core([] {
    EXPECT_EQ(AudioMailbox_RegisterClient(client, 0x400), AUDIO_MBOX_OK);
    EXPECT_EQ(AudioMailbox_RegisterClient([](uint32_t) {}, 1), AUDIO_MBOX_OK);
    EXPECT_EQ(AudioMailbox_RegisterClient([](uint32_t) {}, 1), AUDIO_MBOX_REFUSED);
    EXPECT_EQ(BT_AudioMbox_RemoveClient(client), AUDIO_MBOX_OK);
  });
}

// The built-in completion callback keeps the path states: 0x100 and 0x300 set the FM
// path active, 0x200 and 0x400 clear it; 1 and 5 set the voice path, 2 and 6 clear it;
// other completions change neither.
FW_TEST(FmMailbox, CompletionsKeepTheFmAndVoicePathStates) {
  AudioPeer::add_to(chip);
  Rig rig(chip);
  struct Step {
    uint32_t kind;
    uint8_t fm, voice;
  };
  const Step steps[] = {{0x100, 1, 0}, {0x200, 0, 0}, {0x300, 1, 0}, {0x7, 1, 0}, {0x400, 0, 0},
                        {1, 0, 1},     {2, 0, 0},     {5, 0, 1},     {0x500, 0, 1}, {6, 0, 0}};
  for (const Step& s : steps) {
    ASSERT_EQ(send(rig, s.kind, 0), AUDIO_MBOX_OK) << s.kind;
    chip.run_for(3 * kTicksPerMs);
    rig.diag.pump();
    EXPECT_EQ(BT_AudioMbox_FmActive(), s.fm) << std::hex << s.kind;
    EXPECT_EQ(BT_AudioMbox_VoiceActive(), s.voice) << std::hex << s.kind;
  }
}
