// Test helpers for voice audio: how much of a signal is one tone (least-squares
// fit of a sine and cosine at the frequency; the rest counts as noise), and the
// SBC header CRC-8 computed bit by bit, independently of the code under test.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace voice_tone {

// Signal-to-noise ratio in dB of `x` as a tone of `hz` at `rate` samples per second.
inline double snr_db(const std::vector<int16_t>& x, double hz, double rate) {
  const double w = 2 * 3.14159265358979323846 * hz / rate;
  double ss = 0, cc = 0, sc = 0, xs = 0, xc = 0, mean = 0;
  for (int16_t v : x) mean += v;
  mean /= x.empty() ? 1 : static_cast<double>(x.size());
  for (size_t n = 0; n < x.size(); ++n) {
    const double s = std::sin(w * n), c = std::cos(w * n), v = x[n] - mean;
    ss += s * s;
    cc += c * c;
    sc += s * c;
    xs += v * s;
    xc += v * c;
  }
  const double det = ss * cc - sc * sc;
  if (det == 0) return -100;
  const double a = (xs * cc - xc * sc) / det, b = (xc * ss - xs * sc) / det;
  double signal = 0, noise = 0;
  for (size_t n = 0; n < x.size(); ++n) {
    const double fit = a * std::sin(w * n) + b * std::cos(w * n);
    signal += fit * fit;
    const double e = x[n] - mean - fit;
    noise += e * e;
  }
  if (noise <= 0) return 100;
  return 10 * std::log10(signal / noise);
}

// CRC-8 (x^8 + x^4 + x^3 + x^2 + 1, initial 0x0F) of an mSBC frame's header bytes
// 1 and 2 and its eight 4-bit scale factors (bytes 4-7), bit by bit.
inline uint8_t sbc_crc(const uint8_t* frame) {
  const uint8_t bytes[6] = {frame[1], frame[2], frame[4], frame[5], frame[6], frame[7]};
  uint8_t crc = 0x0F;
  for (uint8_t byte : bytes)
    for (int bit = 7; bit >= 0; --bit) {
      const uint8_t in = static_cast<uint8_t>(((byte >> bit) & 1) ^ (crc >> 7));
      crc = static_cast<uint8_t>(crc << 1);
      if (in) crc ^= 0x1D;
    }
  return crc;
}

}  // namespace voice_tone
