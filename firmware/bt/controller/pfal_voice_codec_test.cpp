// The voice codecs on a booted firmware: the microphone frames that leave (mSBC
// with H2 headers, CVSD) decoded independently, the speaker side's decode,
// concealment, header repair and frame parsing, and the interrupt offsets.
#include <gtest/gtest.h>
#include <sbc/sbc.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "bt_dbg.h"
#include "chip_bt_rom.h"
#include "firmware_test.h"
#include "pfal_voice_test_support.h"
#include "voice_tone.h"

using voice_test::Bytes;
using voice_test::Rig;
using voice_test::make_slot;

namespace {
void set_item44(uint32_t at, uint8_t v) { BT_CFG_ItemForWrite(44)[at] = v; }

// A running channel whose interrupts are quiet: the codec is set up as for the
// link, and the test calls the frame operations itself.
void quiet_channel(uint8_t air, uint16_t interval, uint16_t length) {
  SLC_VoiceSlot& s = make_slot(0, air, interval, 7, length);
  PFAL_VOICE_AllocChannel(&s.channel);
  PFAL_VOICE_UpdateChan(&s, &s.channel, length, air == 3);
  PFAL_VOICE_StopChannel(&s.channel);
  PFAL_VOICE_Ctx.active = &s.channel;
}

std::vector<int16_t> tone(size_t n, double hz, double rate, double amplitude, size_t from = 0) {
  std::vector<int16_t> x(n);
  for (size_t i = 0; i < n; ++i)
    x[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * hz * double(i + from) / rate)));
  return x;
}

int16_t* speaker() { return reinterpret_cast<int16_t*>(PFAL_VOICE_Buffers.audio + PFAL_VOICE_SPKR); }

// An mSBC frame of 120 samples of the tone, from sample `from`.
Bytes msbc_frame(sbc_t* sbc, size_t from) {
  std::vector<int16_t> pcm = tone(120, 1000, 16000, 9000, from);
  Bytes f(57);
  ssize_t written = 0;
  sbc_encode(sbc, pcm.data(), 240, f.data(), f.size(), &written);
  return f;
}
}  // namespace

// Main road, microphone side: a 1 kHz tone from the audio processor leaves as mSBC
// frames behind H2 headers 01 08, 01 38, 01 C8, 01 F8, ...; each frame starts with
// the sync word, carries a header CRC that a bitwise CRC confirms, and libsbc's
// own decoder turns the frames back into the tone.
FW_TEST(PfalVoiceCodec, WideBandMicrophoneFramesDecodeToTheTone) {
  Rig rig(chip);
  rig.audio.set_voice_tone(1000, 9000);
  rig.on_core([] {
    SLC_VoiceSlot& s = make_slot(0, 3, 24, 7, 60);
    PFAL_VOICE_AllocChannel(&s.channel);
    PFAL_VOICE_UpdateChan(&s, &s.channel, 60, 1);
  }, 0);
  rig.run(50 * 24 * 6000);
  std::vector<Bytes> frames = rig.audio_logs(0x1001, 2);
  ASSERT_GE(frames.size(), 40u);
  static const uint8_t kSecond[4] = {0x08, 0x38, 0xC8, 0xF8};
  sbc_t sbc;
  ASSERT_EQ(sbc_init_msbc(&sbc, 0), 0);
  std::vector<int16_t> decoded;
  for (size_t i = 0; i < frames.size(); ++i) {
    const Bytes& f = frames[i];
    ASSERT_EQ(f.size(), 58u);
    EXPECT_EQ(f[0], 0x01) << i;
    EXPECT_EQ(f[1], kSecond[i % 4]) << i;
    const uint8_t* msbc = f.data() + 2;
    ASSERT_EQ(msbc[0], 0xAD) << i;
    EXPECT_EQ(voice_tone::sbc_crc(msbc), msbc[3]) << i;
    int16_t pcm[120];
    size_t written = 0;
    ASSERT_EQ(sbc_decode(&sbc, msbc, 57, pcm, sizeof pcm, &written), 57) << i;
    ASSERT_EQ(written, 240u);
    if (i >= 4) decoded.insert(decoded.end(), pcm, pcm + 120);
  }
  sbc_finish(&sbc);
  EXPECT_GT(voice_tone::snr_db(decoded, 1000, 16000), 20.0);
  // The payload of each instance is the whole frame: header, 57 bytes, one spare.
  EXPECT_EQ(PFAL_VOICE_Buffers.audio[0], 0x01);
  EXPECT_EQ(PFAL_VOICE_Buffers.audio[2], 0xAD);
}

// Main road, speaker side: mSBC frames as the peer sends them (one per 60-byte
// payload) come back as the tone in the speaker samples.
FW_TEST(PfalVoiceCodec, WideBandFramesBecomeSpeakerSamples) {
  Rig rig(chip);
  static std::vector<int16_t> played;
  static uint32_t lost;
  rig.on_core([] {
    quiet_channel(3, 24, 60);
    sbc_t sbc;
    sbc_init_msbc(&sbc, 0);
    static const uint8_t kSecond[4] = {0x08, 0x38, 0xC8, 0xF8};
    for (int f = 0; f < 24; ++f) {
      Bytes m = msbc_frame(&sbc, 120u * f);
      PFAL_VOICE_Ctx.output[0] = 0x01;
      PFAL_VOICE_Ctx.output[1] = kSecond[f % 4];
      std::memcpy(PFAL_VOICE_Ctx.output + 2, m.data(), 57);
      PFAL_VOICE_Ctx.output[59] = 0;
      PFAL_VOICE_Ctx.quality = PFAL_VOICE_Q_GOOD;
      std::memset(PFAL_VOICE_Ctx.erasure, 0, 60);
      PFAL_VOICE_WBS_SpkrFrame();
      if (f >= 4) played.insert(played.end(), speaker(), speaker() + 120);
    }
    sbc_finish(&sbc);
    lost = PFAL_VOICE_Ctx.lost_frames;
  });
  EXPECT_EQ(lost, 0u);
  EXPECT_GT(voice_tone::snr_db(played, 1000, 16000), 20.0);
}

// Wide-band reception with 30-byte payloads every 12 ticks: the frame completes in
// the second instance, and the first instance plays the second half of the last
// frame; a second header byte 0x38 while sequence 0 is expected is not taken; a
// frame time without a whole frame is concealed and drops the synchronisation.
FW_TEST(PfalVoiceCodec, WideBandParserAcrossTwoInstances) {
  Rig rig(chip);
  static uint32_t per_frame, collected_after_first, decoded_frames, lost_after_gap, synced_after_gap;
  static uint32_t accepted_wrong_sequence;
  static int16_t first_half_moved;
  rig.on_core([] {
    quiet_channel(3, 12, 30);
    per_frame = PFAL_VOICE_codecArea.wb.w.per_frame;
    sbc_t sbc;
    sbc_init_msbc(&sbc, 0);
    auto feed = [](const uint8_t* bytes, uint8_t quality) {
      std::memcpy(PFAL_VOICE_Ctx.output, bytes, 30);
      std::memset(PFAL_VOICE_Ctx.erasure, 0, 60);
      PFAL_VOICE_Ctx.quality = quality;
      PFAL_VOICE_WBS_SpkrFrame();
    };
    uint8_t payload[60];
    const uint32_t lost0 = PFAL_VOICE_Ctx.lost_frames;
    for (int f = 0; f < 4; ++f) {
      Bytes m = msbc_frame(&sbc, 120u * f);
      payload[0] = 0x01;
      payload[1] = static_cast<uint8_t>(0x08 | PFAL_VOICE_H2Nibbles[f % 4]);
      std::memcpy(payload + 2, m.data(), 57);
      payload[59] = 0;
      speaker()[60] = 1234;  // marks the second half before the first instance
      feed(payload, 0);
      if (f == 1) {
        collected_after_first = PFAL_VOICE_codecArea.wb.w.collected;
        first_half_moved = speaker()[0];
      }
      feed(payload + 30, 0);
    }
    decoded_frames = 4 - (PFAL_VOICE_Ctx.lost_frames - lost0);
    // Expecting sequence 0 now (four frames taken): 01 38 is not a header.
    const uint8_t wrong[30] = {0x01, 0x38};
    feed(wrong, 0);
    accepted_wrong_sequence = PFAL_VOICE_codecArea.wb.w.parser >= 2;
    // Nothing received for a frame time: concealed, synchronisation dropped.
    const uint8_t zeros[30] = {};
    const uint32_t lost1 = PFAL_VOICE_Ctx.lost_frames;
    feed(zeros, PFAL_VOICE_Q_NONE);
    lost_after_gap = PFAL_VOICE_Ctx.lost_frames - lost1;
    synced_after_gap = PFAL_VOICE_codecArea.wb.w.synced;
    sbc_finish(&sbc);
  });
  EXPECT_EQ(per_frame, 2u);
  EXPECT_EQ(collected_after_first, 28u);  // 30 bytes less the two header bytes
  EXPECT_EQ(first_half_moved, 1234);
  EXPECT_EQ(decoded_frames, 4u);
  EXPECT_EQ(accepted_wrong_sequence, 0u);
  EXPECT_EQ(lost_after_gap, 1u);
  EXPECT_EQ(synced_after_gap, 0u);
}

// Header repair: a frame whose header has one wrong bit among its erased bits is
// repaired; with a limit of 3 at most 4 flips are tried when nothing helps.
FW_TEST(PfalVoiceCodec, HeaderRepairFlipsErasedBitsWithinTheLimit) {
  Rig rig(chip);
  static uint32_t repaired, decode_status, crc_calls_hopeless;
  static uint8_t byte_after;
  rig.on_core([] {
    quiet_channel(3, 24, 60);
    sbc_t sbc;
    sbc_init_msbc(&sbc, 0);
    Bytes m = msbc_frame(&sbc, 0);
    sbc_finish(&sbc);
    PFAL_VOICE_WbsArea& a = PFAL_VOICE_codecArea.wb;
    // Scale factor byte 5 has bit 2 wrong; bits 4..2 of it are erased (tried 4, 3, 2).
    std::memcpy(a.received, m.data(), 57);
    const uint8_t good = a.received[5];
    a.received[5] ^= 0x04;
    std::memset(a.header_mask, 0, 8);
    a.header_mask[5] = 0x1C;
    repaired = PFAL_VOICE_WBS_FixHeader(a.received, a.header_mask, 3);
    byte_after = static_cast<uint8_t>(a.received[5] ^ good);
    // Through the decode: the damaged header is repaired and the frame decodes.
    std::memcpy(a.received, m.data(), 57);
    a.received[5] ^= 0x04;
    a.header_mask[5] = 0x04;
    decode_status = PFAL_VOICE_WBS_DecodeFrame();
    // Nothing to repair among the erased bits: 4 flips for a limit of 3.
    std::memcpy(a.received, m.data(), 57);
    a.received[3] ^= 0x01;  // the CRC itself is wrong and not erased
    std::memset(a.header_mask, 0xFF, 8);
    a.header_mask[3] = 0;
    const uint32_t before = sim::Chip::current().bt_rom().calls(sim::kRomSbcHeaderCrc);
    (void)PFAL_VOICE_WBS_FixHeader(a.received, a.header_mask, 3);
    crc_calls_hopeless = sim::Chip::current().bt_rom().calls(sim::kRomSbcHeaderCrc) - before;
  });
  EXPECT_EQ(repaired, 1u);
  EXPECT_EQ(byte_after, 0u);
  EXPECT_EQ(decode_status, 0u);
  EXPECT_EQ(crc_calls_hopeless, 4u);
}

// An interval the wide-band frame cannot be shared over (0, or above 24 ticks)
// is refused: the link sends silence and the log says so once. With one instance
// per frame, an incomplete frame keeps the speaker samples (the microphone
// samples that follow them are never played).
FW_TEST(PfalVoiceCodec, WideBandRefusesAnIntervalAndNeverPlaysTheMicrophone) {
  Rig rig(chip);
  static uint32_t per_frame[2];
  static uint8_t tx_after[2];
  static int16_t spk_after;
  rig.on_core([] {
    BT_CFG_ItemForWrite(38)[0] = 0xFF;  // text logs on
    for (int i = 0; i < 2; ++i) {
      SLC_VoiceSlot& s = make_slot(0, 3, i == 0 ? 0 : 26, 7, 60);
      PFAL_VOICE_AllocChannel(&s.channel);
      PFAL_VOICE_UpdateChan(&s, &s.channel, 60, 1);
      per_frame[i] = PFAL_VOICE_codecArea.wb.w.per_frame;
      std::memset(PFAL_VOICE_Buffers.audio, 0x77, 60);
      PFAL_VOICE_WBS_MicFrame();
      tx_after[i] = PFAL_VOICE_Buffers.audio[7];
      PFAL_VOICE_StopChannel(&s.channel);
      PFAL_VOICE_FreeChannel(&s.channel);
    }
    quiet_channel(3, 24, 60);
    speaker()[5] = 321;
    int16_t* mic = reinterpret_cast<int16_t*>(PFAL_VOICE_Buffers.audio + PFAL_VOICE_MIC);
    mic[5] = -999;
    const uint8_t part[60] = {0x01, 0x08, 0xAD, 0x00};
    std::memcpy(PFAL_VOICE_Ctx.output, part, 60);
    PFAL_VOICE_Ctx.length = 20;  // a frame that does not complete in this instance
    PFAL_VOICE_Ctx.quality = PFAL_VOICE_Q_GOOD;
    set_item44(0, 0x27);  // wide-band concealment off: only the parser acts
    PFAL_VOICE_WBS_SpkrFrame();
    spk_after = speaker()[5];
  });
  EXPECT_EQ(per_frame[0], 0u);
  EXPECT_EQ(per_frame[1], 0u);
  EXPECT_EQ(tx_after[0], 0u);
  EXPECT_EQ(tx_after[1], 0u);
  EXPECT_EQ(spk_after, 321);
}

// Narrow band, 30-byte HV3 payloads: the period is 3750 us, and the CVSD payloads
// that leave decode, with the peer's own CVSD decoder, to the tone.
FW_TEST(PfalVoiceCodec, NarrowBandPayloadsDecodeToTheTone) {
  Rig rig(chip);
  rig.audio.set_voice_tone(1000, 8000);
  rig.on_core([] {
    SLC_VoiceSlot& s = make_slot(0, 0, 6, 7, 30);
    PFAL_VOICE_AllocChannel(&s.channel);
    PFAL_VOICE_UpdateChan(&s, &s.channel, 30, 0);
  }, 0);
  rig.run(200 * 6 * 6000);
  EXPECT_EQ(rig.audio.voice_stream().period_us, 3750u);
  EXPECT_EQ(rig.audio.voice_stream().rate, 8000u);
  std::vector<Bytes> payloads = rig.audio_logs(0x1001, 1);
  ASSERT_GE(payloads.size(), 150u);
  sim::CvsdState dec;
  sim::cvsd_init(&dec);
  std::vector<int16_t> decoded;
  for (const Bytes& p : payloads) {
    ASSERT_EQ(p.size(), 30u);
    int16_t pcm[30];
    sim::cvsd_decode(&dec, p.data(), pcm, 30);
    decoded.insert(decoded.end(), pcm, pcm + 30);
  }
  decoded.erase(decoded.begin(), decoded.begin() + 600);
  EXPECT_GT(voice_tone::snr_db(decoded, 1000, 8000), 15.0);
}

// Narrow-band speaker side: the first frame after a start is decoded without
// concealment, which is then set up; a lost payload is concealed (counted, and
// the output continues the tone instead of silence); a combined payload with
// more erased bits than the limit counts as lost. Parameters the concealment
// cannot take switch it off through item 44.
FW_TEST(PfalVoiceCodec, NarrowBandConcealment) {
  Rig rig(chip);
  static uint32_t ready_after_first, lost, erased, limit, bit1_after_bad, ready_after_bad;
  static double snr_concealed;
  rig.on_core([] {
    quiet_channel(0, 6, 30);
    PFAL_VOICE_NbsArea& a = PFAL_VOICE_codecArea.nb;
    sim::CvsdState enc;
    sim::cvsd_init(&enc);
    std::vector<int16_t> pcm = tone(30 * 40, 1000, 8000, 8000);
    std::vector<int16_t> concealed;
    for (int f = 0; f < 40; ++f) {
      sim::cvsd_encode(&enc, pcm.data() + 30 * f, PFAL_VOICE_Ctx.output, 30);
      PFAL_VOICE_Ctx.quality = f >= 30 && f < 32 ? PFAL_VOICE_Q_NONE : PFAL_VOICE_Q_GOOD;
      if (f == 35) {  // combined, with 25 erased bits: above the limit of 24
        PFAL_VOICE_Ctx.quality = PFAL_VOICE_Q_COMBINED;
        std::memset(PFAL_VOICE_Ctx.erasure, 0, 60);
        std::memset(PFAL_VOICE_Ctx.erasure, 0xFF, 3);
        PFAL_VOICE_Ctx.erasure[3] = 0x01;
      }
      PFAL_VOICE_NBS_SpkrFrame();
      if (f == 0) ready_after_first = a.plc_ready;
      if (f == 30 || f == 31) concealed.insert(concealed.end(), speaker(), speaker() + 30);
    }
    lost = PFAL_VOICE_Ctx.lost_frames;
    erased = PFAL_VOICE_Ctx.erased_losses;
    limit = a.erased_limit;
    snr_concealed = voice_tone::snr_db(concealed, 1000, 8000);
    // A history beyond 250 samples: refused, and the concealment goes off.
    set_item44(18, 251);
    PFAL_VOICE_NBS_Start(&voice_test::slot(0).channel);
    PFAL_VOICE_NBS_Init();
    PFAL_VOICE_NBS_SpkrFrame();
    bit1_after_bad = BT_CFG_Item(44)[0] & 0x02;
    ready_after_bad = a.plc_ready;
  });
  EXPECT_EQ(ready_after_first, 1u);
  EXPECT_EQ(limit, 24u);
  EXPECT_EQ(lost, 3u);
  EXPECT_EQ(erased, 1u);
  EXPECT_GT(snr_concealed, 6.0);
  EXPECT_EQ(bit1_after_bad, 0u);
  EXPECT_EQ(ready_after_bad, 0u);
}

// Interrupt offsets: with item 44 all zero the defaults; a speaker reduction that
// leaves the fraction out of range gives 0, a microphone addition 4999, logged.
FW_TEST(PfalVoiceCodec, ClockOffsets) {
  Rig rig(chip);
  static BT_Clock got[8];
  rig.on_core([] {
    PFAL_VOICE_NBS_GetSpkrClkOffset(&got[0]);
    PFAL_VOICE_NBS_GetMicClkOffset(&got[1], 0);
    PFAL_VOICE_NBS_GetMicClkOffset(&got[2], 1);
    PFAL_VOICE_WBS_GetSpkrClkOffset(&got[3]);
    PFAL_VOICE_WBS_GetMicClkOffset(&got[4], 0);
    PFAL_VOICE_WBS_GetMicClkOffset(&got[5], 1);
    set_item44(4, 0x81);  // 3200 - 3201 wraps as u16
    set_item44(5, 0x0C);
    PFAL_VOICE_NBS_GetSpkrClkOffset(&got[6]);
    set_item44(26, 0x88);  // 800 + 4232 = 5032
    set_item44(27, 0x10);
    PFAL_VOICE_WBS_GetMicClkOffset(&got[7], 0);
  });
  const uint32_t expected[8][2] = {{0, 3200}, {2, 0}, {1, 0}, {0, 3520}, {4, 800}, {1, 1400}, {0, 0}, {4, 4999}};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(got[i].clock, expected[i][0]) << i;
    EXPECT_EQ(got[i].fraction, expected[i][1]) << i;
  }
}
