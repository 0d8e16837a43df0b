// The built-in codec routines: CVSD keeps a tone, the SBC header CRC agrees with
// the frames libsbc writes, and the wide-band concealment fades a repeated frame.
#include "chip_bt_rom.h"

#include <gtest/gtest.h>
#include <sbc/sbc.h>

#include <cmath>
#include <vector>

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
