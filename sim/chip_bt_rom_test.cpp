// The built-in codec routines: CVSD keeps a tone, the SBC header CRC agrees with
// the frames libsbc writes, the SBC routines code as libsbc does and name bad frames,
// and the wide-band concealment fades a repeated frame.
#include "chip_bt_rom.h"

#include <gtest/gtest.h>
#include <sbc/sbc.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "chip.h"
#include "chip_core.h"
#include "voice_tone.h"

namespace {
std::vector<int16_t> tone(size_t n, double hz, double rate, double amplitude) {
  std::vector<int16_t> x(n);
  for (size_t i = 0; i < n; ++i) x[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * hz * i / rate)));
  return x;
}
}  // namespace

// A 1 kHz tone at 8 kHz, coded at 64 kbit/s (one byte a sample) and decoded, keeps
// more than 20 dB over the coding noise at the levels speech uses.
TEST(BtCodecRom, CvsdKeepsATone) {
  for (double amplitude : {2000.0, 8000.0, 12000.0}) {
    const std::vector<int16_t> in = tone(8000, 1000, 8000, amplitude);
    std::vector<uint8_t> bits(in.size());
    std::vector<int16_t> out(in.size());
    sim::CvsdState enc, dec;
    sim::cvsd_init(&enc);
    sim::cvsd_init(&dec);
    sim::cvsd_encode(&enc, in.data(), bits.data(), in.size());
    sim::cvsd_decode(&dec, bits.data(), out.data(), bits.size());
    std::vector<int16_t> settled(out.begin() + 400, out.end());
    EXPECT_GT(voice_tone::snr_db(settled, 1000, 8000), 20.0) << amplitude;
  }
  // Silence codes as the idle pattern of alternating bits.
  std::vector<int16_t> quiet(64, 0);
  std::vector<uint8_t> bits(64);
  sim::CvsdState enc;
  sim::cvsd_init(&enc);
  sim::cvsd_encode(&enc, quiet.data(), bits.data(), quiet.size());
  EXPECT_TRUE(bits[63] == 0x55 || bits[63] == 0xAA) << int{bits[63]};
}

// The header CRC of every mSBC frame libsbc encodes is its byte 3.
TEST(BtCodecRom, HeaderCrcMatchesLibsbc) {
  sbc_t sbc;
  ASSERT_EQ(sbc_init_msbc(&sbc, 0), 0);
  std::vector<int16_t> pcm = tone(120 * 16, 1000, 16000, 9000);
  for (int f = 0; f < 16; ++f) {
    uint8_t frame[60];
    ssize_t written = 0;
    ASSERT_EQ(sbc_encode(&sbc, pcm.data() + 120 * f, 240, frame, sizeof frame, &written), 240);
    ASSERT_EQ(written, 57);
    EXPECT_EQ(frame[0], 0xAD);
    EXPECT_EQ(sim::sbc_header_crc(frame), frame[3]) << f;
    EXPECT_EQ(voice_tone::sbc_crc(frame), frame[3]) << f;
  }
  sbc_finish(&sbc);
}

namespace {
// The Core's 64 kbit/s CVSD decoder in floating point (h = 1 - 1/32, beta = 1 - 1/1024,
// J = K = 4, step 10..1280, y within +-(2^15 - 1)), started from the idle pattern;
// each byte gives the mean of its eight accumulator values.
std::vector<double> cvsd_reference(const std::vector<uint8_t>& bits) {
  double estimate = 0, step = 10;
  uint32_t history = 0x5;
  std::vector<double> out;
  for (uint8_t byte : bits) {
    double sum = 0;
    for (int i = 0; i < 8; ++i) {
      const uint32_t b = byte >> i & 1;
      history = ((history << 1) | b) & 0xF;
      step = history == 0xF || history == 0 ? std::min(step + 10, 1280.0) : std::max(step * (1 - 1.0 / 1024), 10.0);
      const double y = std::clamp(estimate + (b ? step : -step), -32767.0, 32767.0);
      estimate = y * (1 - 1.0 / 32);
      sum += estimate;
    }
    out.push_back(sum / 8);
  }
  return out;
}
}  // namespace

// The decoder follows the Core's accumulator: the step ramps from its minimum on runs
// of equal bits, decays towards it otherwise and stops at its maximum, and the value
// stays within the 16-bit range (seeds 1-4 of random bits, plus runs of ones and zeros).
TEST(BtCodecRom, CvsdDecoderFollowsTheCoreAccumulator) {
  std::vector<std::vector<uint8_t>> rows = {std::vector<uint8_t>(4, 0xFF), std::vector<uint8_t>(64, 0xFF),
                                            std::vector<uint8_t>(64, 0x00), std::vector<uint8_t>(64, 0x55)};
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> bits(400);
    for (auto& b : bits) b = static_cast<uint8_t>(rng());
    rows.push_back(bits);
  }
  const size_t fixed = rows.size() - 4;  // the four seeded rows come last
  for (size_t r = 0; r < rows.size(); ++r) {
    const std::string what = r < fixed ? "row " + std::to_string(r) : "seed " + std::to_string(r - fixed + 1);
    const std::vector<double> want = cvsd_reference(rows[r]);
    std::vector<int16_t> got(rows[r].size());
    sim::CvsdState dec;
    sim::cvsd_init(&dec);
    sim::cvsd_decode(&dec, rows[r].data(), got.data(), got.size());
    // The Q10 truncation of h y and beta delta drifts a few units at high levels.
    for (size_t n = 0; n < got.size(); ++n)
      ASSERT_NEAR(got[n], want[n], 3.0 + 0.002 * std::abs(want[n])) << what << " sample " << n;
  }
}

namespace {
struct Rom {
  sim::Chip chip;
  sim::Core& core = chip.core();
  alignas(8) uint8_t enc[128] = {};
  alignas(8) uint8_t dec[128] = {};
  static uintptr_t p(const void* v) { return reinterpret_cast<uintptr_t>(v); }
  // One frame through the encode routine: its result, the frame and the byte counts left.
  uintptr_t encode(const int16_t* pcm, uint8_t* frame, uint32_t* in_left, uint32_t* out_left) {
    *in_left = 240;
    *out_left = 58;
    uint8_t* out = frame;
    const uintptr_t r = core.call_routine(sim::kRomSbcEncode, {p(enc), p(pcm), p(in_left), p(&out), p(out_left)});
    EXPECT_EQ(out, frame + (r == 0 ? 57 : 0));
    return r;
  }
  uintptr_t decode(const uint8_t* frame, uint32_t bytes, int16_t* pcm, uint32_t* out_bytes) {
    const uint8_t* at = frame;
    uint32_t left = bytes;
    *out_bytes = 240;
    const uintptr_t r = core.call_routine(sim::kRomSbcDecode, {p(dec), p(&at), p(&left), p(pcm), p(out_bytes)});
    EXPECT_EQ(at, frame + (r == 0 ? 57 : 0));
    EXPECT_EQ(left, bytes - (r == 0 ? 57 : 0));
    return r;
  }
};
}  // namespace

// The SBC routines code mSBC as libsbc does (one 57-byte frame from 240 bytes and
// back), restart from a fresh state on a second init, and name the fault of a frame
// without its sync word, with a wrong header CRC or behind a state never set up.
TEST(BtCodecRom, SbcRoutinesCodeMsbcFramesAndNameBadOnes) {
  Rom rom;
  ASSERT_EQ(rom.core.call_routine(sim::kRomSbcEncInit, {Rom::p(rom.enc), 0, 1376, 1, 1}), 0u);
  ASSERT_EQ(rom.core.call_routine(sim::kRomSbcDecInit, {Rom::p(rom.dec), 0, 1376, 1, 1, 0}), 0u);
  static const uint32_t kControl = 0xF230;
  uint32_t result = 0;
  EXPECT_EQ(rom.core.call_routine(sim::kRomSbcEncControl, {Rom::p(rom.enc), 0, 0, 0, 1, 4, 0, Rom::p(&kControl),
                                                           Rom::p(&result)}),
            0u);
  sbc_t ref_enc, ref_dec;
  ASSERT_EQ(sbc_init_msbc(&ref_enc, 0), 0);
  ASSERT_EQ(sbc_init_msbc(&ref_dec, 0), 0);
  const std::vector<int16_t> pcm = tone(120 * 3, 1000, 16000, 9000);
  uint8_t first[60] = {};
  for (int f = 0; f < 3; ++f) {
    uint8_t frame[60] = {}, want[60] = {};
    uint32_t in_left = 0, out_left = 0;
    ASSERT_EQ(rom.encode(pcm.data() + 120 * f, frame, &in_left, &out_left), 0u) << f;
    EXPECT_EQ(in_left, 0u);
    EXPECT_EQ(out_left, 1u);
    ssize_t written = 0;
    ASSERT_EQ(sbc_encode(&ref_enc, pcm.data() + 120 * f, 240, want, sizeof want, &written), 240);
    EXPECT_EQ(std::vector<uint8_t>(frame, frame + 57), std::vector<uint8_t>(want, want + 57)) << f;
    if (f == 0) std::memcpy(first, frame, sizeof first);

    int16_t got[120] = {}, ref[120] = {};
    uint32_t out_bytes = 0;
    ASSERT_EQ(rom.decode(frame, 57, got, &out_bytes), sim::kRomSbcOk) << f;
    EXPECT_EQ(out_bytes, 240u);
    size_t ref_bytes = 0;
    ASSERT_EQ(sbc_decode(&ref_dec, want, 57, ref, sizeof ref, &ref_bytes), 57);
    EXPECT_EQ(std::vector<int16_t>(got, got + 120), std::vector<int16_t>(ref, ref + 120)) << f;
  }
  sbc_finish(&ref_enc);
  sbc_finish(&ref_dec);

  // A second init starts the encoder over: the first frame comes out again.
  ASSERT_EQ(rom.core.call_routine(sim::kRomSbcEncInit, {Rom::p(rom.enc), 0, 1376, 1, 1}), 0u);
  uint8_t again[60] = {};
  uint32_t in_left = 0, out_left = 0;
  ASSERT_EQ(rom.encode(pcm.data(), again, &in_left, &out_left), 0u);
  EXPECT_EQ(std::vector<uint8_t>(again, again + 57), std::vector<uint8_t>(first, first + 57));

  int16_t out[120];
  uint32_t out_bytes = 0;
  uint8_t bad[60];
  std::memcpy(bad, first, sizeof bad);
  bad[0] = 0x9C;  // an SBC sync word, not mSBC's
  EXPECT_EQ(rom.decode(bad, 57, out, &out_bytes), sim::kRomSbcSyncError);
  EXPECT_EQ(rom.decode(first, 3, out, &out_bytes), sim::kRomSbcSyncError);
  std::memcpy(bad, first, sizeof bad);
  bad[3] ^= 0x01;
  EXPECT_EQ(rom.decode(bad, 57, out, &out_bytes), sim::kRomSbcCrcError);
  alignas(8) uint8_t unset[128] = {};
  const uint8_t* at = first;
  uint32_t left = 57;
  EXPECT_EQ(rom.core.call_routine(sim::kRomSbcDecode, {Rom::p(unset), Rom::p(&at), Rom::p(&left), Rom::p(out),
                                                       Rom::p(&out_bytes)}),
            sim::kRomSbcOtherError);
  uint8_t* to = again;
  in_left = 240;
  out_left = 58;
  EXPECT_EQ(rom.core.call_routine(sim::kRomSbcEncode, {Rom::p(unset), Rom::p(pcm.data()), Rom::p(&in_left),
                                                       Rom::p(&to), Rom::p(&out_left)}),
            sim::kRomSbcOtherError);

  // A bad frame's error output is 240 bytes of silence.
  std::fill(std::begin(out), std::end(out), int16_t{1234});
  EXPECT_EQ(rom.core.call_routine(sim::kRomSbcErrorOutput, {Rom::p(rom.dec), Rom::p(out), 0, 3}), 0u);
  for (int16_t v : out) EXPECT_EQ(v, 0);
}

// Concealment: a good frame is kept as it is; lost frames repeat it with a linear fade
// that reaches silence after four frames, and a good frame restores full level.
TEST(BtCodecRom, ConcealmentFadesALostFrameOverFourFrames) {
  Rom rom;
  sim::WbPlcState plc;
  const uintptr_t s = Rom::p(&plc);
  int16_t scratch[256] = {};
  ASSERT_EQ(rom.core.call_routine(sim::kRomWbPlcInit, {s}), 0u);
  int16_t pcm[120];
  std::fill(std::begin(pcm), std::end(pcm), int16_t{16000});
  rom.core.call_routine(sim::kRomWbPlcStep, {s, 1, Rom::p(scratch), Rom::p(pcm)});
  for (int16_t v : pcm) ASSERT_EQ(v, 16000);
  for (int lost = 1; lost <= 5; ++lost) {
    std::fill(std::begin(pcm), std::end(pcm), int16_t{-7});
    rom.core.call_routine(sim::kRomWbPlcStep, {s, 0, Rom::p(scratch), Rom::p(pcm)});
    // Level at the frame's end: 1 - lost / 4 of the good frame, never below silence.
    const double end = std::max(0.0, 16000.0 * (1 - lost / 4.0));
    EXPECT_NEAR(pcm[119], end, 2.0) << lost;
    EXPECT_NEAR(pcm[0], std::max(0.0, 16000.0 * (1 - (lost - 1 + 1 / 120.0) / 4)), 2.0) << lost;
  }
  std::fill(std::begin(pcm), std::end(pcm), int16_t{8000});
  rom.core.call_routine(sim::kRomWbPlcStep, {s, 1, Rom::p(scratch), Rom::p(pcm)});
  rom.core.call_routine(sim::kRomWbPlcStep, {s, 0, Rom::p(scratch), Rom::p(pcm)});
  EXPECT_NEAR(pcm[119], 6000, 2.0);
}
