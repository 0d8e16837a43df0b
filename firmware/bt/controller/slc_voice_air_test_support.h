// Test side of voice on the simulated air: a tone, the audio processor playing
// one, the remote's CVSD of a tone as its voice source, and the CVSD payloads the
// remote heard decoded (their TYPE, LT_ADDR and length checked).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "chip.h"
#include "chip_bt_rom.h"
#include "peer_audio.h"
#include "peer_bt_device.h"

namespace voice_air {

inline std::vector<int16_t> tone(size_t n, double hz, double rate, double amplitude, size_t from) {
  std::vector<int16_t> x(n);
  for (size_t i = 0; i < n; ++i)
    x[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * hz * double(i + from) / rate)));
  return x;
}

// The samples after the first `skip` (the stream settling).
inline std::vector<int16_t> tail(const std::vector<int16_t>& x, size_t skip) {
  return x.size() > skip ? std::vector<int16_t>(x.begin() + static_cast<long>(skip), x.end()) : std::vector<int16_t>{};
}

// The audio processor, answering at once, with a tone on its microphone side.
inline sim::AudioPeer& audio_with_tone(sim::Chip& chip, double hz, int16_t amplitude) {
  sim::AudioPeer& audio = sim::AudioPeer::add_to(chip);
  audio.set_default_delay_ms(0);
  audio.set_voice_tone(hz, amplitude);
  return audio;
}

// The remote's voice: CVSD of a tone at 8000 samples a second, 30 bytes an instance.
inline sim::BtPeerDevice::VoiceSource cvsd_tone(double hz) {
  auto enc = std::make_shared<sim::CvsdState>();
  sim::cvsd_init(enc.get());
  return [enc, hz](size_t n) {
    std::vector<int16_t> pcm = tone(30, hz, 8000, 8000, 30 * n);
    std::vector<uint8_t> f(30);
    sim::cvsd_encode(enc.get(), pcm.data(), f.data(), 30);
    return f;
  };
}

// The 30-byte CVSD payloads the remote heard, decoded in order.
inline std::vector<int16_t> decode_cvsd(const std::vector<sim::BtPeerDevice::VoiceHeard>& heard, uint8_t type,
                                        uint8_t lt_addr) {
  sim::CvsdState dec;
  sim::cvsd_init(&dec);
  std::vector<int16_t> decoded;
  for (const sim::BtPeerDevice::VoiceHeard& h : heard) {
    EXPECT_EQ(h.header.type, type);
    EXPECT_EQ(h.header.lt_addr, lt_addr);
    if (h.payload.size() != 30) {
      ADD_FAILURE() << "a payload of " << h.payload.size() << " bytes";
      break;
    }
    int16_t pcm[30];
    sim::cvsd_decode(&dec, h.payload.data(), pcm, 30);
    decoded.insert(decoded.end(), pcm, pcm + 30);
  }
  return decoded;
}

}  // namespace voice_air
