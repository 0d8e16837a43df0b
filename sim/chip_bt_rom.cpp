// The built-in voice codec routines (see chip_bt_rom.h).
#include "chip_bt_rom.h"

#include <sbc/sbc.h>

#include <algorithm>
#include <cstring>

#include "chip_core.h"

namespace sim {

namespace {
// CVSD parameters (Q10 where they are amplitudes): h = 1 - 1/32, beta = 1 - 1/1024,
// J = 4, delta min 10, delta max 1280, y within +-(2^15 - 1).
constexpr int32_t kQ = 10;
constexpr int32_t kStepMin = 10 << kQ;
constexpr int32_t kStepMax = 1280 << kQ;
constexpr int32_t kYMax = 32767 << kQ;
constexpr int32_t kYMin = -(32767 << kQ);
constexpr uint32_t kUpsample = 8;  // 64 kHz bits per 8 kHz sample

// One step of the CVSD accumulator for bit b (both sides run it).
void cvsd_step(CvsdState* s, uint32_t b) {
  s->history = ((s->history << 1) | b) & 0xF;
  const bool run = s->history == 0xF || s->history == 0;
  if (run)
    s->step = std::min(s->step + kStepMin, kStepMax);
  else
    s->step = std::max(s->step - s->step / 1024, kStepMin);
  int64_t y = int64_t{s->estimate} + (b ? s->step : -s->step);
  y = std::clamp<int64_t>(y, kYMin, kYMax);
  s->estimate = static_cast<int32_t>(y - y / 32);
}

int16_t saturate(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767)); }

template <typename T>
T* arg(uintptr_t v) {
  return reinterpret_cast<T*>(v);
}

// Silence as the concealment plays it out: the last good frame faded out linearly
// over four lost frames (7.5 ms each), then zeros.
constexpr int32_t kPlcFadePerFrame = 32768 / 4;
}  // namespace

void cvsd_init(CvsdState* s) {
  *s = {};
  s->step = kStepMin;
  s->history = 0x5;  // alternating: no run at the first bits
}

void cvsd_encode(CvsdState* s, const int16_t* pcm, uint8_t* out, size_t count) {
  for (size_t n = 0; n < count; ++n) {
    const int32_t x = pcm[n];
    uint8_t byte = 0;
    for (uint32_t i = 0; i < kUpsample; ++i) {
      // Linear interpolation from the previous sample up to this one.
      const int64_t xi = (int64_t{s->previous} * (kUpsample - 1 - i) + int64_t{x} * (i + 1)) / kUpsample;
      const uint32_t b = xi * (int64_t{1} << kQ) >= s->estimate ? 1 : 0;
      cvsd_step(s, b);
      byte = static_cast<uint8_t>(byte | b << i);
    }
    s->previous = x;
    out[n] = byte;
  }
}

void cvsd_decode(CvsdState* s, const uint8_t* in, int16_t* pcm, size_t count) {
  for (size_t n = 0; n < count; ++n) {
    int64_t sum = 0;
    for (uint32_t i = 0; i < kUpsample; ++i) {
      cvsd_step(s, in[n] >> i & 1);
      sum += s->estimate;
    }
    // Decimation: the mean of the eight 64 kHz values of the sample.
    pcm[n] = saturate((sum / kUpsample) >> kQ);
  }
}

uint8_t sbc_header_crc(const uint8_t* frame) {
  const uint8_t bytes[6] = {frame[1], frame[2], frame[4], frame[5], frame[6], frame[7]};
  uint8_t crc = 0x0F;
  for (uint8_t byte : bytes) {
    for (int bit = 7; bit >= 0; --bit) {
      const bool top = ((crc >> 7) ^ (byte >> bit)) & 1;
      crc = static_cast<uint8_t>(crc << 1);
      if (top) crc ^= 0x1D;
    }
  }
  return crc;
}

sbc_struct* BtCodecRom::fresh_codec(uintptr_t state) {
  auto it = codecs_.find(state);
  if (it != codecs_.end()) {
    sbc_finish(it->second);
    delete it->second;
    codecs_.erase(it);
  }
  auto* c = new sbc_t{};
  if (sbc_init_msbc(c, 0) != 0) {
    delete c;
    return nullptr;
  }
  codecs_[state] = c;
  return c;
}

sbc_struct* BtCodecRom::codec(uintptr_t state) {
  auto it = codecs_.find(state);
  return it == codecs_.end() ? nullptr : it->second;
}

BtCodecRom::~BtCodecRom() {
  for (auto& [state, c] : codecs_) {
    sbc_finish(c);
    delete c;
  }
}

BtCodecRom::BtCodecRom(Core& core) {
  auto place = [this, &core](uint32_t address, auto body) {
    core.place_routine(address, [this, address, body](const uintptr_t* a, size_t n) -> uintptr_t {
      ++calls_[address];
      return body(a, n);
    });
  };
  // CVSD: (state, work 1, work 2) and (state, in, out, count, ...).
  place(kRomCvsdEncInit, [](const uintptr_t* a, size_t) -> uintptr_t {
    cvsd_init(arg<CvsdState>(a[0]));
    return 0;
  });
  place(kRomCvsdDecInit, [](const uintptr_t* a, size_t) -> uintptr_t {
    cvsd_init(arg<CvsdState>(a[0]));
    return 0;
  });
  place(kRomCvsdEncode, [](const uintptr_t* a, size_t) -> uintptr_t {
    const auto count = static_cast<int16_t>(a[3]);
    if (count > 0) cvsd_encode(arg<CvsdState>(a[0]), arg<const int16_t>(a[1]), arg<uint8_t>(a[2]), count);
    return 0;
  });
  place(kRomCvsdDecode, [](const uintptr_t* a, size_t) -> uintptr_t {
    const auto count = static_cast<int16_t>(a[3]);
    if (count > 0) cvsd_decode(arg<CvsdState>(a[0]), arg<const uint8_t>(a[1]), arg<int16_t>(a[2]), count);
    return 0;
  });
  // SBC set up for mSBC: the encoder and decoder behind each state area.
  place(kRomSbcEncInit, [this](const uintptr_t* a, size_t) -> uintptr_t { return fresh_codec(a[0]) ? 0 : 1; });
  place(kRomSbcDecInit, [this](const uintptr_t* a, size_t) -> uintptr_t { return fresh_codec(a[0]) ? 0 : 1; });
  place(kRomSbcEncControl, [](const uintptr_t* a, size_t n) -> uintptr_t {
    if (n >= 9 && a[8]) *arg<uint32_t>(a[8]) = 0;
    return 0;
  });
  // (state, PCM in, &input bytes, &output pointer, &output bytes).
  place(kRomSbcEncode, [this](const uintptr_t* a, size_t) -> uintptr_t {
    sbc_t* c = codec(a[0]);
    auto* in_bytes = arg<uint32_t>(a[2]);
    auto** out = arg<uint8_t*>(a[3]);
    auto* out_bytes = arg<uint32_t>(a[4]);
    if (!c) return kRomSbcOtherError;
    ssize_t written = 0;
    const ssize_t used = sbc_encode(c, arg<const void>(a[1]), *in_bytes, *out, *out_bytes, &written);
    if (used <= 0 || written <= 0) return kRomSbcOtherError;
    *in_bytes -= static_cast<uint32_t>(used);
    *out += written;
    *out_bytes -= static_cast<uint32_t>(written);
    return 0;
  });
  // (state, &frame pointer, &frame bytes, PCM out, &output bytes).
  place(kRomSbcDecode, [this](const uintptr_t* a, size_t) -> uintptr_t {
    sbc_t* c = codec(a[0]);
    auto** frame = arg<const uint8_t*>(a[1]);
    auto* frame_bytes = arg<uint32_t>(a[2]);
    auto* out_bytes = arg<uint32_t>(a[4]);
    if (!c) return kRomSbcOtherError;
    if (*frame_bytes < 4 || (*frame)[0] != 0xAD) return kRomSbcSyncError;
    if (sbc_header_crc(*frame) != (*frame)[3]) return kRomSbcCrcError;
    size_t written = 0;
    const ssize_t used = sbc_decode(c, *frame, *frame_bytes, arg<void>(a[3]), *out_bytes, &written);
    if (used == -3) return kRomSbcCrcError;
    if (used == -2) return kRomSbcSyncError;
    if (used <= 0) return kRomSbcOtherError;
    *frame += used;
    *frame_bytes -= static_cast<uint32_t>(used);
    *out_bytes = static_cast<uint32_t>(written);
    return 0;
  });
  place(kRomSbcHeaderCrc, [](const uintptr_t* a, size_t) -> uintptr_t {
    return sbc_header_crc(arg<const uint8_t>(a[1]));
  });
  // (decoder state, PCM out, 0, 3): a bad frame plays as silence.
  place(kRomSbcErrorOutput, [](const uintptr_t* a, size_t) -> uintptr_t {
    std::memset(arg<void>(a[1]), 0, 240);
    return 0;
  });
  place(kRomWbPlcInit, [](const uintptr_t* a, size_t) -> uintptr_t {
    *arg<WbPlcState>(a[0]) = {};
    return 0;
  });
  // (state, good, decoder scratch, PCM out).
  place(kRomWbPlcStep, [](const uintptr_t* a, size_t) -> uintptr_t {
    auto* s = arg<WbPlcState>(a[0]);
    auto* pcm = arg<int16_t>(a[3]);
    if (a[1]) {
      std::memcpy(s->last, pcm, sizeof s->last);
      s->gain = 32768;
      s->lost = 0;
      return 0;
    }
    ++s->lost;
    for (size_t i = 0; i < 120; ++i) {
      const int32_t g = std::max<int32_t>(0, s->gain - static_cast<int32_t>(kPlcFadePerFrame * (i + 1) / 120));
      pcm[i] = static_cast<int16_t>(int32_t{s->last[i]} * g / 32768);
    }
    s->gain = std::max<int32_t>(0, s->gain - kPlcFadePerFrame);
    return 0;
  });
}

}  // namespace sim
