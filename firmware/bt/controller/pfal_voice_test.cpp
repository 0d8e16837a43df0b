// The voice path on a booted firmware: what the audio processor is told, the
// comparators, channels and their switch-over, the combining of received copies,
// the interrupt re-arm and loopback.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "bt_dbg.h"
#include "bt_services.h"
#include "firmware_test.h"
#include "pfal_lc_regs.h"
#include "pfal_lc_states.h"
#include "pfal_voice_test_support.h"
#include "slc_frame.h"

using voice_test::Rig;
using voice_test::make_slot;
using voice_test::reg;

namespace {
struct Comparators {
  uint32_t spk[2], mic[2], lpa[2];
  uint32_t enables;
};
Comparators g_cmp;
uint32_t g_anchor, g_offset_word;

void read_comparators() {
  g_cmp = {{reg(0x1B4), reg(0x1B8)}, {reg(0x1AC), reg(0x1B0)}, {reg(0x388), reg(0x38C)}, reg(0x014)};
}

uint8_t* copy(uint32_t i) { return PFAL_VOICE_Buffers.audio + 60 * (i + 1); }

void set_item44(uint32_t at, uint8_t v) { BT_CFG_ItemForWrite(44)[at] = v; }
}  // namespace

// eSCO with mSBC, 60-byte payloads every 24 ticks, as master: command 1 tells the
// processor where the speaker and microphone samples are, and the comparators lie
// at the wide-band offsets around the instance (speaker 220 us before the next
// instance + 4 ticks, microphone {4, 800} and low-power audio {1, 1400} before the
// anchor), moved by the EV3's slots on a master.
FW_TEST(PfalVoice, WideBandStartTellsTheProcessorAndProgramsTheComparators) {
  Rig rig(chip);
  rig.on_core([] {
    SLC_VoiceSlot& s = make_slot(0, 3, 24, 7, 60);
    g_anchor = s.timing.anchor;
    g_offset_word = SYS_DB_piconets[3]->offset.clock;
    ASSERT_EQ(PFAL_VOICE_AllocChannel(&s.channel), 1u);
    ASSERT_EQ(PFAL_VOICE_UpdateChan(&s, &s.channel, 60, 1), 1u);
    read_comparators();
  }, 0);
  EXPECT_EQ(PFAL_VOICE_Buffers.state, PFAL_VOICE_RUNNING);
  EXPECT_EQ(PFAL_VOICE_Ctx.codec, &PFAL_VOICE_WbsCodec);
  ASSERT_EQ(rig.command_kinds(), (std::vector<uint32_t>{1}));
  uint32_t audio = 0;
  ASSERT_TRUE(host_to_chip(PFAL_VOICE_Buffers.audio, &audio));
  const auto& c = rig.audio.commands()[0];
  const uint32_t expected[5] = {audio + 240, audio + 480, 240, 16000, 7500};
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(c.word(i), expected[i]) << i;
  const uint32_t a = g_anchor - g_offset_word;
  // speaker {a + 4, 0} - {0, 3520} - 2 ticks; microphone {a, 0} - {4, 800} + 2; low-power audio a further
  // {1, 1400} before the microphone, + 2.
  EXPECT_EQ(g_cmp.spk[0], (a + 1) & BT_CLOCK_MASK);
  EXPECT_EQ(g_cmp.spk[1], 1480u);
  EXPECT_EQ(g_cmp.mic[0], (a - 3) & BT_CLOCK_MASK);
  EXPECT_EQ(g_cmp.mic[1], 4200u);
  EXPECT_EQ(g_cmp.lpa[0], (a - 4) & BT_CLOCK_MASK);
  EXPECT_EQ(g_cmp.lpa[1], 2800u);
  EXPECT_EQ(g_cmp.enables & 0x15, 0x15u);
  // The three lines fire at every period from then on.
  rig.run(10 * 24 * 6000);
  for (unsigned i = 0; i < 3; ++i) EXPECT_GE(chip.bt_baseband().voice_pulses(i), 9u) << i;
  EXPECT_GE(PFAL_VOICE_Ctx.speaker_interrupts, 9u);
  EXPECT_GE(chip.bt_baseband().voice_strobes(), 9u);
}

// Payload lengths give the period; a length above 60 is reported and taken as 60;
// a connection without a piconet record has no clock to place the instants on and
// is refused with nothing programmed.
FW_TEST(PfalVoice, PeriodsLengthsAndARefusedUpdate) {
  Rig rig(chip);
  static uint32_t periods[5], lengths[5], fault_line, refused, state_after, enables_after;
  rig.on_core([] {
    SLC_VoiceSlot& s = make_slot(0, 0, 6, 7, 30);
    PFAL_VOICE_AllocChannel(&s.channel);
    const uint16_t n[5] = {10, 20, 30, 60, 61};
    for (int i = 0; i < 5; ++i) {
      PFAL_VOICE_UpdateChan(&s, &s.channel, n[i], 0);
      periods[i] = PFAL_VOICE_Ctx.period_us;
      lengths[i] = PFAL_VOICE_Ctx.length;
    }
    fault_line = PFAL_DBG_GetFaultRecord()->first_line;
    PFAL_VOICE_StopChannel(&s.channel);
    PFAL_VOICE_FreeChannel(&s.channel);
    PFAL_VOICE_AllocChannel(&s.channel);
    voice_test::connection().piconet = nullptr;
    refused = PFAL_VOICE_UpdateChan(&s, &s.channel, 30, 0);
    state_after = PFAL_VOICE_Buffers.state;
    enables_after = reg(0x014) & 0x15;
  }, 0);
  EXPECT_EQ(std::vector<uint32_t>(periods, periods + 5), (std::vector<uint32_t>{1250, 2500, 3750, 7500, 7500}));
  EXPECT_EQ(std::vector<uint32_t>(lengths, lengths + 5), (std::vector<uint32_t>{10, 20, 30, 60, 60}));
  EXPECT_EQ(fault_line, 758u);
  EXPECT_EQ(refused, 0u);
  EXPECT_EQ(state_after, PFAL_VOICE_STOPPED);
  EXPECT_EQ(enables_after, 0u);
}

// The copies of one instance, through the speaker interrupt's combining: the
// reserved instance receives into the first copy, retransmissions into the second
// and then the third; a good copy wins, two bad ones pair up, three are judged by
// their distances against the threshold (48 bits for 60 bytes at 10 %).
FW_TEST(PfalVoice, CombiningOfReceivedCopies) {
  Rig rig(chip);
  struct Case {
    const char* name;
    uint8_t status[3];   // 0 none, 1 good, 2 bad
    uint8_t fill[3];     // byte pattern of each copy
    uint32_t flips_a;    // bits of A changed against B (for the distance cases)
    uint8_t threshold_percent;
    uint8_t quality;
    uint8_t out, mask;   // expected first bytes (after A's flips)
    bool no_pairs;       // bit 0 of item 44 byte 0 clear: bad copies are not paired
  };
  static const Case cases[] = {
      {"second good", {2, 1, 0}, {0x11, 0x22, 0}, 0, 10, 0, 0x22, 0x00, false},
      {"two bad", {2, 2, 0}, {0x0F, 0x3C, 0}, 0, 10, 2, 0x0F, 0x33, false},
      {"one bad", {0, 0, 2}, {0, 0, 0x5A}, 0, 10, 1, 0x5A, 0xFF, false},
      {"none", {0, 0, 0}, {0x77, 0x77, 0x77}, 0, 10, 3, 0x00, 0x00, false},
      {"first and third bad", {2, 0, 2}, {0x0F, 0, 0x3C}, 0, 10, 2, 0x0F, 0x33, false},
      {"second and third bad", {0, 2, 2}, {0, 0x0F, 0x3C}, 0, 10, 2, 0x0F, 0x33, false},
      {"second bad alone", {0, 2, 0}, {0x11, 0x5A, 0x33}, 0, 10, 1, 0x5A, 0xFF, false},
      {"two bad, no pairing", {2, 2, 0}, {0x0F, 0x3C, 0}, 0, 10, 1, 0x0F, 0xFF, true},
      {"second and third bad, no pairing", {0, 2, 2}, {0, 0x0F, 0x3C}, 0, 10, 1, 0x0F, 0xFF, true},
      {"first and third bad, no pairing", {2, 0, 2}, {0x0F, 0, 0x3C}, 0, 10, 1, 0x0F, 0xFF, true},
      {"three bad, no pairing", {2, 2, 2}, {0x0F, 0x3C, 0x77}, 0, 10, 1, 0x0F, 0xFF, true},
  };
  constexpr int kCases = static_cast<int>(std::size(cases));
  static uint8_t got_quality[kCases], got_out[kCases], got_mask[kCases], got_indexes[4];
  rig.on_core([] {
    SLC_VoiceSlot& s = make_slot(0, 0, 6, 7, 60);
    PFAL_VOICE_AllocChannel(&s.channel);
    PFAL_VOICE_UpdateChan(&s, &s.channel, 60, 1);
    PFAL_VOICE_StopChannel(&s.channel);  // the interrupts stay quiet
    PFAL_VOICE_Ctx.active = &s.channel;
    PFAL_VOICE_Buffers.state = PFAL_VOICE_RUNNING;
    const uint8_t item = BT_CFG_Item(44)[0];
    for (int i = 0; i < kCases; ++i) {
      const Case& c = cases[i];
      set_item44(0, c.no_pairs ? item & 0xFE : item | 0x01);
      SLC_activity.mode_flags = 1;  // the reserved instance
      for (uint32_t k = 0; k < 3; ++k) {
        PFAL_VOICE_SelectRxBuffer(&s);
        got_indexes[k] = PFAL_VOICE_Ctx.copy_index;
        std::memset(copy(k), c.fill[k], 60);
        if (c.status[k]) PFAL_VOICE_ReportRx(&s, c.status[k] == 1);
        SLC_activity.mode_flags = 0;
      }
      PFAL_VOICE_CombineReceived();
      got_quality[i] = PFAL_VOICE_Ctx.quality;
      got_out[i] = PFAL_VOICE_Ctx.output[0];
      got_mask[i] = PFAL_VOICE_Ctx.erasure[0];
    }
    set_item44(0, item);
    PFAL_VOICE_SelectRxBuffer(&s);
    got_indexes[3] = PFAL_VOICE_Ctx.copy_index;  // later retransmissions: the third copy
  });
  EXPECT_EQ(std::vector<uint8_t>(got_indexes, got_indexes + 4), (std::vector<uint8_t>{0, 1, 2, 2}));
  for (int i = 0; i < kCases; ++i) {
    EXPECT_EQ(got_quality[i], cases[i].quality) << cases[i].name;
    EXPECT_EQ(got_out[i], cases[i].out) << cases[i].name;
    if (cases[i].quality != 3) {
      EXPECT_EQ(got_mask[i], cases[i].mask) << cases[i].name;
    }
  }
}

// Three bad copies where B and C agree and A lies 56 bits away from both: above
// the threshold of 48 bits A is dropped (output B, mask B XOR C); with the
// threshold at or above A's distance the bitwise majority decides. With B the one
// 56 bits away from A and C, B is dropped the same way (output A, mask A XOR C);
// with C the one (57 bits from B, 56 from A), A and B make the pair.
FW_TEST(PfalVoice, TripleCombiningDropsAnOutlierBeyondTheThreshold) {
  Rig rig(chip);
  static uint32_t threshold[4], triple_to_pair[4];
  static uint8_t out[4][60], mask[4][60], b_copy[60], c_copy[60];
  rig.on_core([] {
    SLC_VoiceSlot& s = make_slot(0, 0, 6, 7, 60);
    PFAL_VOICE_AllocChannel(&s.channel);
    for (int round = 0; round < 4; ++round) {
      set_item44(1, round == 1 ? 12 : 10);  // 48 or 57 bits
      PFAL_VOICE_UpdateChan(&s, &s.channel, 60, 1);
      PFAL_VOICE_StopChannel(&s.channel);
      PFAL_VOICE_Ctx.active = &s.channel;
      PFAL_VOICE_Buffers.state = PFAL_VOICE_RUNNING;
      threshold[round] = PFAL_VOICE_Ctx.bit_threshold;
      for (uint32_t i = 0; i < 60; ++i) {
        copy(1)[i] = static_cast<uint8_t>(i * 7);
        copy(2)[i] = static_cast<uint8_t>(i * 7 ^ (i == 59 ? 0x01 : 0));  // C: one bit off B
        copy(0)[i] = static_cast<uint8_t>(i * 7 ^ (i < 7 ? 0xFF : 0));    // A: 56 bits off B
      }
      if (round == 2) {  // A and B change places: B is the outlier
        for (uint32_t i = 0; i < 60; ++i) std::swap(copy(0)[i], copy(1)[i]);
      } else if (round == 3) {  // A takes B's bytes, B takes C's, C takes A's: C is the outlier
        for (uint32_t i = 0; i < 60; ++i) {
          const uint8_t a = copy(0)[i];
          copy(0)[i] = copy(1)[i];
          copy(1)[i] = copy(2)[i];
          copy(2)[i] = a;
        }
      } else {
        std::memcpy(b_copy, copy(1), 60);
        std::memcpy(c_copy, copy(2), 60);
      }
      PFAL_VOICE_Ctx.copy_status[0] = PFAL_VOICE_Ctx.copy_status[1] = PFAL_VOICE_Ctx.copy_status[2] = 2;
      const uint32_t before = PFAL_VOICE_Ctx.triple_to_pair;
      PFAL_VOICE_CombineReceived();
      triple_to_pair[round] = PFAL_VOICE_Ctx.triple_to_pair - before;
      std::memcpy(out[round], PFAL_VOICE_Ctx.output, 60);
      std::memcpy(mask[round], PFAL_VOICE_Ctx.erasure, 60);
    }
  });
  EXPECT_EQ(threshold[0], 48u);
  EXPECT_EQ(triple_to_pair[0], 1u);
  EXPECT_EQ(0, std::memcmp(out[0], b_copy, 60));
  for (uint32_t i = 0; i < 60; ++i) EXPECT_EQ(mask[0][i], b_copy[i] ^ c_copy[i]) << i;
  EXPECT_EQ(threshold[1], 57u);
  EXPECT_EQ(triple_to_pair[1], 0u);
  // Majority: B wherever two of three agree; uncertain where they differ.
  for (uint32_t i = 0; i < 60; ++i) {
    const uint8_t a = static_cast<uint8_t>(b_copy[i] ^ (i < 7 ? 0xFF : 0));
    const uint8_t b = b_copy[i], c = c_copy[i];
    EXPECT_EQ(out[1][i], static_cast<uint8_t>((a & b) | (a & c) | (b & c))) << i;
    EXPECT_EQ(mask[1][i], static_cast<uint8_t>((a | b | c) & ~(a & b & c))) << i;
  }
  for (int round : {2, 3}) {
    SCOPED_TRACE(round);
    EXPECT_EQ(triple_to_pair[round], 1u);
    EXPECT_EQ(0, std::memcmp(out[round], b_copy, 60)) << "A, now one of the two that agree";
    for (uint32_t i = 0; i < 60; ++i) EXPECT_EQ(mask[round][i], b_copy[i] ^ c_copy[i]) << i;
  }
}

// A second channel: refused while item 44 byte 0 bit 5 is clear; with it set it
// waits as the pending channel, its update is recorded (command 3) and taken over
// at the next speaker interrupt (commands 2 and 1 of the restart, then 4); a third
// is refused; stop with a recorded update does nothing; freeing the last channel
// releases the power vote. A channel freed before it ran also releases it.
FW_TEST(PfalVoice, ChannelsPendingSwitchAndRelease) {
  Rig rig(chip);
  static uint32_t refused_clear, pending_ok, third, active_is_second, state_after_stop, vote_after_free;
  static uint32_t vote_unrun, state_unrun;
  static bool active_cleared;
  rig.on_core([] {
    SLC_VoiceSlot& a = make_slot(0, 0, 6, 7, 30);
    SLC_VoiceSlot& b = make_slot(1, 0, 6, 7, 30);
    PFAL_VOICE_AllocChannel(&a.channel);
    PFAL_VOICE_UpdateChan(&a, &a.channel, 30, 0);
    set_item44(0, 0x0F);
    refused_clear = PFAL_VOICE_AllocChannel(&b.channel);
    set_item44(0, 0x2F);
    pending_ok = PFAL_VOICE_AllocChannel(&b.channel);
    third = PFAL_VOICE_AllocChannel(&a.channel);
    PFAL_VOICE_UpdateChan(&b, &b.channel, 30, 0);  // recorded: command 3
  }, 0);
  EXPECT_EQ(refused_clear, 0u);
  EXPECT_EQ(pending_ok, 1u);
  EXPECT_EQ(third, 0u);
  EXPECT_EQ(rig.command_kinds(), (std::vector<uint32_t>{1, 3}));
  rig.on_core([] {
    PFAL_VOICE_StopChannel(&voice_test::slot(0).channel);  // pending flag set: nothing
    state_after_stop = PFAL_VOICE_Buffers.state;
  }, 0);
  EXPECT_EQ(state_after_stop, PFAL_VOICE_RUNNING);
  rig.run(80 * 6000);  // the next speaker interrupt switches
  EXPECT_EQ(rig.command_kinds(), (std::vector<uint32_t>{1, 3, 2, 1, 4}));
  rig.on_core([] {
    active_is_second = PFAL_VOICE_Ctx.active == &voice_test::slot(1).channel;
    PFAL_VOICE_FreeChannel(&voice_test::slot(0).channel);  // no longer one of ours
    PFAL_VOICE_StopChannel(&voice_test::slot(1).channel);
    PFAL_VOICE_FreeChannel(&voice_test::slot(1).channel);
    vote_after_free = PFAL_VOICE_vote;
    // Allocated, never run, freed: the reference goes and the vote is released.
    SLC_VoiceSlot& a = make_slot(0, 0, 6, 7, 30);
    PFAL_VOICE_AllocChannel(&a.channel);
    PFAL_VOICE_FreeChannel(&a.channel);
    vote_unrun = PFAL_VOICE_vote;
    state_unrun = PFAL_VOICE_Buffers.state;
    active_cleared = PFAL_VOICE_Ctx.active == nullptr;
  }, 0);
  EXPECT_EQ(active_is_second, 1u);
  EXPECT_EQ(vote_after_free, PFAL_VOICE_VOTE_RELEASED);
  EXPECT_EQ(vote_unrun, PFAL_VOICE_VOTE_RELEASED);
  EXPECT_EQ(state_unrun, PFAL_VOICE_NO_CHANNEL);
  EXPECT_TRUE(active_cleared);
}

// A deferred update records the pending length and eSCO flag, tells the audio
// processor (command 3) and fills the silence buffer with the air coding's
// silence: 0xFF for u-law, 0x00 for transparent data, 0x55 for CVSD, A-law and
// no channel.
FW_TEST(PfalVoice, ADeferredUpdateFillsTheSilenceOfItsAirCoding) {
  Rig rig(chip);
  struct Row {
    int air;  // -1: no channel
    uint8_t silence;
  };
  static const Row rows[] = {{0, 0x55}, {1, 0xFF}, {2, 0x55}, {3, 0x00}, {-1, 0x55}};
  static std::vector<uint8_t> got[std::size(rows)];
  static uint32_t length, esco, pending;
  rig.on_core([] {
    ASSERT_NE(PFAL_VOICE_Buffers.silence, nullptr);
    for (size_t i = 0; i < std::size(rows); ++i) {
      PFAL_VOICE_Channel c{nullptr, static_cast<uint8_t>(rows[i].air)};
      std::memset(PFAL_VOICE_Buffers.silence, 0xA5, PFAL_VOICE_COPY);
      PFAL_VOICE_DeferUpdate(rows[i].air < 0 ? nullptr : &c, 48, 1);
      got[i].assign(PFAL_VOICE_Buffers.silence, PFAL_VOICE_Buffers.silence + PFAL_VOICE_COPY);
    }
    length = PFAL_VOICE_Ctx.pending_length;
    esco = PFAL_VOICE_Ctx.pending_esco;
    pending = PFAL_VOICE_Ctx.pending;
    PFAL_VOICE_Ctx.pending = 0;
  }, 0);
  for (size_t i = 0; i < std::size(rows); ++i)
    EXPECT_EQ(got[i], std::vector<uint8_t>(PFAL_VOICE_COPY, rows[i].silence)) << "air coding " << rows[i].air;
  EXPECT_EQ(length, 48u);
  EXPECT_EQ(esco, 1u);
  EXPECT_EQ(pending, 1u);
  EXPECT_EQ(rig.command_kinds(), std::vector<uint32_t>(std::size(rows), 3));
}

// The microphone's low-power interrupt ends the low-power audio enable (bit 4
// of the voice control) and leaves the microphone and speaker enables.
FW_TEST(PfalVoice, TheLowPowerInterruptClearsItsEnable) {
  Rig rig(chip);
  static uint32_t before, after;
  rig.on_core([] {
    pfal_bb_out(0x014, 0x15);
    before = reg(0x014) & 0x15;
    (void)PFAL_VOICE_MicLpaIsr();
    after = reg(0x014) & 0x15;
  }, 0);
  EXPECT_EQ(before, 0x15u);
  EXPECT_EQ(after, 0x05u);
}

// A re-arm whose regular step leaves the instant only one tick ahead of the clock
// moves it one more interval and counts a miss; two ticks ahead is accepted.
FW_TEST(PfalVoice, RearmBumpsAnInstantThatLandsOneTickAhead) {
  Rig rig(chip);
  static uint32_t misses[2], programmed[2], clock_at[2];
  rig.on_core([] {
    SLC_VoiceSlot& s = make_slot(0, 0, 6, 7, 30);
    PFAL_VOICE_AllocChannel(&s.channel);
    PFAL_VOICE_UpdateChan(&s, &s.channel, 30, 0);
    for (int i = 0; i < 2; ++i) {
      const uint32_t before = PFAL_LC_scoStats.spkr_intr_miss;
      BT_BufLock();
      clock_at[i] = SYS_DB_GetPiconetClock(SYS_DB_piconets[3]);
      // After the step of 6 ticks the instant lies 1 (then 2) ticks ahead.
      PFAL_VOICE_Ctx.speaker = {(clock_at[i] + 1 + static_cast<uint32_t>(i) - 6) & BT_CLOCK_MASK, 0};
      PFAL_VOICE_SetupNextAudioSpkrInterrupt();
      BT_BufUnlock();
      misses[i] = PFAL_LC_scoStats.spkr_intr_miss - before;
      programmed[i] = PFAL_VOICE_Ctx.speaker.clock;
    }
  }, 5 * 19200);
  EXPECT_EQ(misses[0], 1u);
  EXPECT_EQ(programmed[0], (clock_at[0] + 7) & BT_CLOCK_MASK);
  EXPECT_EQ(misses[1], 0u);
  EXPECT_EQ(programmed[1], (clock_at[1] + 2) & BT_CLOCK_MASK);
  EXPECT_EQ(rig.messages("loopCount : 0x1"), 1u);
}

// With the core held past a period, the interrupts come late and their re-arms
// count the missed periods.
FW_TEST(PfalVoice, AHeldCoreCountsMissedPeriods) {
  Rig rig(chip);
  rig.on_core([] {
    SLC_VoiceSlot& s = make_slot(0, 0, 6, 7, 30);
    PFAL_VOICE_AllocChannel(&s.channel);
    PFAL_VOICE_UpdateChan(&s, &s.channel, 30, 0);
  }, 0);
  rig.run(60 * 6000);  // past the first instants
  const uint32_t mic = PFAL_LC_scoStats.mic_inter_miss, spk = PFAL_LC_scoStats.spkr_intr_miss;
  rig.on_core([] {
    const uint32_t was = oru_int_lock();
    sim::Chip::current().core().consume(5 * 6 * 6000);  // five periods with interrupts off
    if (!was) oru_int_free();
  });
  EXPECT_GT(PFAL_LC_scoStats.mic_inter_miss, mic);
  EXPECT_GT(PFAL_LC_scoStats.spkr_intr_miss, spk);
}

// Voice loopback: the speaker samples are the microphone samples of the same
// period; a reserved instance sends the first received copy, or zeros.
FW_TEST(PfalVoice, LoopbackPlaysTheMicrophoneAndEchoesTheFirstCopy) {
  Rig rig(chip);
  rig.audio.set_voice_tone(1000, 8000);
  static uint8_t sent[2][30];
  static uint32_t entries;
  rig.on_core([] {
    SLC_VoiceSlot& s = make_slot(0, 0, 6, 7, 30);
    PFAL_VOICE_AllocChannel(&s.channel);
    PFAL_VOICE_SetLoopback(1);
    PFAL_VOICE_UpdateChan(&s, &s.channel, 30, 0);
  }, 0);
  rig.run(30 * 6 * 6000);
  rig.on_core([] {
    SLC_VoiceSlot& s = voice_test::slot(0);
    SLC_activity.mode_flags = 1;
    for (int i = 0; i < 2; ++i) {
      PFAL_VOICE_SelectRxBuffer(&s);
      std::memset(copy(0), 0xA5, 30);
      if (i == 0) PFAL_VOICE_ReportRx(&s, 1);
      SLC_TxScatterClear();
      PFAL_VOICE_PlaceTxPayload(&s, 30);
      entries = SLC_txScatterCount;
      std::memcpy(sent[i], PFAL_VOICE_Buffers.audio, 30);
    }
    SLC_activity.mode_flags = 0;
  }, 0);
  EXPECT_EQ(entries, 1u);
  EXPECT_EQ(sent[0][0], 0xA5);
  EXPECT_EQ(sent[0][29], 0xA5);
  EXPECT_EQ(sent[1][0], 0);
  EXPECT_EQ(sent[1][29], 0);
  // The processor reads back what it wrote one period before (the speaker reads
  // at its pulse, after the microphone interrupt of the period copied the samples).
  const auto& mic = rig.audio.mic_samples();
  const auto& spk = rig.audio.speaker_samples();
  ASSERT_GE(mic.size(), 300u);
  ASSERT_GE(spk.size(), 300u);
  size_t matched = 0;
  for (size_t i = 60; i + 30 < spk.size() && i < mic.size(); i += 30)
    matched += std::memcmp(&spk[i], &mic[i - 30 * 0], 30 * sizeof(int16_t)) == 0 ||
               std::memcmp(&spk[i], &mic[i - 30], 30 * sizeof(int16_t)) == 0;
  EXPECT_GE(matched, 8u);
}
