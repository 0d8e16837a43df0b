// The audio processor's side of the voice path (see peer_audio.h).
#include <cmath>

#include "chip.h"
#include "peer_audio.h"

namespace sim {

namespace {
constexpr unsigned kMicComparator = 0, kSpeakerComparator = 1;
constexpr double kPi = 3.14159265358979323846;
}  // namespace

void AudioPeer::set_voice_tone(double hz, int16_t amplitude) {
  source_.clear();
  tone_hz_ = hz;
  tone_amplitude_ = amplitude;
  tone_phase_ = 0;
}

void AudioPeer::set_voice_samples(std::vector<int16_t> samples) {
  source_ = std::move(samples);
  source_at_ = 0;
  // A zero frequency makes next_mic_sample pass over the tone and loop these samples, or return 0
  // if there are none.
  tone_hz_ = 0;
  tone_amplitude_ = 0;
}

void AudioPeer::voice_command(const Command& c) {
  if (c.kind == 1 || c.kind == 4) {
    // The stream changes as soon as the command is seen, without waiting for its completion.
    voice_ = {c.word(0), c.word(1), c.word(2), c.word(3), c.word(4)};
    voice_running_ = voice_.rate != 0 && voice_.period_us != 0;
  } else if (c.kind == 2) {
    voice_running_ = false;
  }
}

int16_t AudioPeer::next_mic_sample() {
  if (tone_hz_ > 0 && voice_.rate) {
    const double v = tone_amplitude_ * std::sin(tone_phase_);
    // The phase carries over between periods, so the tone has no jump at their borders. At 1000 Hz
    // and a rate of 8000 each sample adds pi/4, giving 8 samples a cycle.
    tone_phase_ = std::fmod(tone_phase_ + 2 * kPi * tone_hz_ / voice_.rate, 2 * kPi);
    return static_cast<int16_t>(std::lround(v));
  }
  if (source_.empty()) return 0;
  const int16_t v = source_[source_at_];
  source_at_ = (source_at_ + 1) % source_.size();
  return v;
}

void AudioPeer::voice_pulse(unsigned which) {
  if (!voice_running_ || voice_held_ || !chip_) return;
  const uint32_t n = voice_.samples_per_period();
  const uint32_t bytes = 2 * n;
  // A rate of 8000 and a period of 7500 us give 60 samples, or 120 bytes; if the stream's area is
  // smaller, the pulse moves nothing.
  if (!n || bytes > voice_.bytes) return;
  AddressSpace& memory = chip_->memory();
  if (which == kMicComparator) {
    auto* p = static_cast<uint8_t*>(memory.to_host(voice_.mic, bytes));
    if (!p) return;
    for (uint32_t i = 0; i < n; ++i) {
      const int16_t v = next_mic_sample();
      mic_.push_back(v);
      p[2 * i] = static_cast<uint8_t>(v & 0xFF);
      // Samples are stored low byte first: -2 is 0xFFFE and becomes 0xFE, 0xFF.
      p[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
    }
  } else if (which == kSpeakerComparator) {
    const auto* p = static_cast<const uint8_t*>(memory.to_host(voice_.speaker, bytes));
    if (!p) return;
    // The narrowing cast restores the sign: 0xFE, 0xFF combine to 65534, which becomes -2.
    for (uint32_t i = 0; i < n; ++i) speaker_.push_back(static_cast<int16_t>(p[2 * i] | p[2 * i + 1] << 8));
  }
}

}  // namespace sim
