// Noise configuration: record lifetime, memory form and value operations.
#include "vsd_noisecfg.h"

#include "rt31_mem.h"

namespace {

// Every curve buffer gets the longest length, 256 bytes, so a later change of bits within 0 to 8
// needs no new allocation.
constexpr uint32_t kCurveBytes = 1u << VSD_NOISE_MAX_BITS;

// Assembling the word from bytes makes it independent of the machine's byte order and of
// alignment. Alignment matters because a curve of 2^0 or 2^1 values leaves the words after it at
// odd or half-word offsets.
uint32_t ReadWord(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void WriteWord(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// Walks a memory form without touching the configuration: false when it
// describes more than a created configuration holds or runs past the limit.
bool FormFits(const uint8_t* form) {
  // Offset of the next unread byte, just past the channel count. It never exceeds the limit when
  // an iteration starts, so the additions in the checks cannot wrap.
  uint32_t at = 4;
  const uint32_t channels = ReadWord(form);
  if (channels > VSD_NOISE_MAX_CHANNELS) return false;
  for (uint32_t c = 0; c < channels; ++c) {
    if (at + 4 > VSD_NOISE_FORM_LIMIT) return false;
    const uint32_t levels = ReadWord(form + at);
    at += 4;
    if (levels > VSD_NOISE_MAX_LEVELS) return false;
    for (uint32_t k = 0; k < levels; ++k) {
      if (at + 8 > VSD_NOISE_FORM_LIMIT) return false;
      // Uses the low byte alone, as vsdNoiseCurveLength does, so that the length checked here
      // equals the length copied later.
      const uint32_t b = ReadWord(form + at) & 0xFFu;
      // Must come before the shift below, which is undefined for counts of 32 or more.
      if (b > VSD_NOISE_MAX_BITS) return false;
      at += 8 + (1u << b);
      if (at > VSD_NOISE_FORM_LIMIT) return false;
    }
  }
  return true;
}

// Scales by g / 256 with rounding and caps at 255: v = 3 with g = 128 gives (384 + 128) >> 8 = 2.
// A zero would stay zero under any gain, so gains above 256 lift it to (g - 128) >> 8, which is 1
// for 384 but still 0 for 300. The g > 256 test also keeps that subtraction from wrapping.
uint8_t TuneValue(uint32_t v, uint32_t g) {
  const uint32_t t = (g > 256 && v == 0) ? (g - 128) >> 8 : (g * v + 128) >> 8;
  return static_cast<uint8_t>(t > 255 ? 255 : t);
}

}  // namespace

extern "C" {

// Allocates the full capacity: the channel array, then for each channel its curve array and four
// value buffers. A failure returns at once without freeing, so the caller must still call
// vsdReleaseImgNoiseConfig. The contents of the value buffers are not set here.
int32_t vsdCreateImgNoiseConfig(MMemMgr mem, ImgNoiseConfig* cfg) {
  cfg->channelCount = 0;
  cfg->channels = static_cast<ChannelNoise*>(
      RT31JMemAlloc(mem, sizeof(ChannelNoise) * VSD_NOISE_MAX_CHANNELS));
  if (cfg->channels == nullptr) return VSD_ERR_NO_MEMORY;
  // Cleared before further allocations so that, after a failure, release finds null pointers for
  // whatever was not reached. The curve array below is cleared for the same reason.
  RT31JMemSet(cfg->channels, 0, sizeof(ChannelNoise) * VSD_NOISE_MAX_CHANNELS);
  for (int32_t c = 0; c < VSD_NOISE_MAX_CHANNELS; ++c) {
    ChannelNoise& ch = cfg->channels[c];
    ch.curves = static_cast<NoiseCurve*>(
        RT31JMemAlloc(mem, sizeof(NoiseCurve) * VSD_NOISE_MAX_LEVELS));
    if (ch.curves == nullptr) return VSD_ERR_NO_MEMORY;
    RT31JMemSet(ch.curves, 0, sizeof(NoiseCurve) * VSD_NOISE_MAX_LEVELS);
    for (int32_t k = 0; k < VSD_NOISE_MAX_LEVELS; ++k) {
      ch.curves[k].bits = VSD_NOISE_MAX_BITS;
      ch.curves[k].level = static_cast<uint32_t>(k);
      ch.curves[k].values = static_cast<uint8_t*>(RT31JMemAlloc(mem, kCurveBytes));
      if (ch.curves[k].values == nullptr) return VSD_ERR_NO_MEMORY;
    }
    ch.curveCount = VSD_NOISE_MAX_LEVELS;
  }
  // Set last, so a creation that fails partway leaves the count at zero.
  cfg->channelCount = VSD_NOISE_MAX_CHANNELS;
  return VSD_OK;
}

// Undoes a complete or partial creation, freeing value buffers before the arrays that point to
// them. Pointers are nulled on the way, which makes a second call harmless.
void vsdReleaseImgNoiseConfig(MMemMgr mem, ImgNoiseConfig* cfg) {
  if (cfg == nullptr || cfg->channels == nullptr) return;
  // Loops over the capacity, not the counts: initialising or reading may have lowered the counts
  // while all buffers still exist, and a failed creation leaves them at zero.
  for (int32_t c = 0; c < VSD_NOISE_MAX_CHANNELS; ++c) {
    ChannelNoise& ch = cfg->channels[c];
    if (ch.curves == nullptr) continue;
    for (int32_t k = 0; k < VSD_NOISE_MAX_LEVELS; ++k) {
      if (ch.curves[k].values != nullptr) RT31JMemFree(mem, ch.curves[k].values);
      ch.curves[k].values = nullptr;
    }
    RT31JMemFree(mem, ch.curves);
    ch.curves = nullptr;
  }
  RT31JMemFree(mem, cfg->channels);
  cfg->channels = nullptr;
  cfg->channelCount = 0;
}

// Relabels existing buffers and allocates nothing, so the counts and bits must stay within the
// created capacity. For example, (3, 4, 8, 2, 6) gives channel 0 four curves of 256 values and the
// others two curves of 64.
void vsdInitImgNoiseConfig(ImgNoiseConfig* cfg, int32_t channelCount, int32_t levels0,
                           uint32_t bits0, int32_t levelsOther, uint32_t bitsOther) {
  cfg->channelCount = static_cast<uint32_t>(channelCount);
  if (channelCount < 1) return;
  for (int32_t c = 0; c < channelCount; ++c) {
    ChannelNoise& ch = cfg->channels[c];
    ch.curveCount = c == 0 ? levels0 : levelsOther;
    for (int32_t k = 0; k < ch.curveCount; ++k) {
      ch.curves[k].bits = c == 0 ? bits0 : bitsOther;
      ch.curves[k].level = static_cast<uint32_t>(k);
    }
  }
}

// Frees nothing, so a configuration that owns memory has to be released first.
void vsdReadDefNoiseConfig(ImgNoiseConfig* cfg) {
  cfg->channels = nullptr;
  cfg->channelCount = 0;
}

int32_t vsdReadImgNoiseConfigFromMem(const uint8_t* form, ImgNoiseConfig* cfg) {
  if (form == nullptr || cfg == nullptr || cfg->channels == nullptr) return VSD_ERR_PARAM;
  // The whole form is checked before the first write, which is what leaves the configuration
  // unchanged on refusal.
  if (!FormFits(form)) return VSD_ERR_PARAM;
  const uint8_t* p = form;
  cfg->channelCount = ReadWord(p);
  p += 4;
  for (uint32_t c = 0; c < cfg->channelCount; ++c) {
    ChannelNoise& ch = cfg->channels[c];
    ch.curveCount = static_cast<int32_t>(ReadWord(p));
    p += 4;
    for (int32_t k = 0; k < ch.curveCount; ++k) {
      NoiseCurve& cv = ch.curves[k];
      // The bits must be stored before the length is taken, since the length is derived from them.
      cv.bits = ReadWord(p);
      cv.level = ReadWord(p + 4);
      p += 8;
      const uint32_t n = vsdNoiseCurveLength(&cv);
      RT31JMemCpy(cv.values, p, n);
      p += n;
    }
  }
  return VSD_OK;
}

// Writes the layout that vsdReadImgNoiseConfigFromMem parses. No size is passed in, so the buffer
// must hold the entire form, VSD_NOISE_FORM_BYTES for a full configuration.
int32_t vsdSaveMemFromImgNoiseConfig(uint8_t* form, const ImgNoiseConfig* cfg) {
  uint8_t* p = form;
  WriteWord(p, cfg->channelCount);
  p += 4;
  for (uint32_t c = 0; c < cfg->channelCount; ++c) {
    const ChannelNoise& ch = cfg->channels[c];
    WriteWord(p, static_cast<uint32_t>(ch.curveCount));
    p += 4;
    for (int32_t k = 0; k < ch.curveCount; ++k) {
      const NoiseCurve& cv = ch.curves[k];
      WriteWord(p, cv.bits);
      WriteWord(p + 4, cv.level);
      p += 8;
      const uint32_t n = vsdNoiseCurveLength(&cv);
      RT31JMemCpy(p, cv.values, n);
      p += n;
    }
  }
  return static_cast<int32_t>(p - form);
}

// Copies values into buffers dst already owns, so dst must be created with room for the counts in
// src. Its curves beyond those counts keep their contents.
void vsdCpyImgNoiseConfig(const ImgNoiseConfig* src, ImgNoiseConfig* dst) {
  dst->channelCount = src->channelCount;
  for (uint32_t c = 0; c < src->channelCount; ++c) {
    const ChannelNoise& s = src->channels[c];
    ChannelNoise& d = dst->channels[c];
    d.curveCount = s.curveCount;
    for (int32_t k = 0; k < s.curveCount; ++k) {
      d.curves[k].bits = s.curves[k].bits;
      d.curves[k].level = s.curves[k].level;
      RT31JMemCpy(d.curves[k].values, s.curves[k].values, vsdNoiseCurveLength(&s.curves[k]));
    }
  }
}

void vsdTuneNoiseConfig(ImgNoiseConfig* cfg, const uint32_t* gains0, const uint32_t* gainsOther) {
  for (uint32_t c = 0; c < cfg->channelCount; ++c) {
    ChannelNoise& ch = cfg->channels[c];
    // Gains are indexed by curve position, so the chosen array needs an entry for every curve of
    // the channel.
    const uint32_t* gains = c == 0 ? gains0 : gainsOther;
    for (int32_t k = 0; k < ch.curveCount; ++k) {
      NoiseCurve& cv = ch.curves[k];
      const uint32_t n = vsdNoiseCurveLength(&cv);
      for (uint32_t i = 0; i < n; ++i) cv.values[i] = TuneValue(cv.values[i], gains[k]);
    }
  }
}

void vsdSetMinNoiseConfig(ImgNoiseConfig* cfg, int32_t minimum) {
  for (uint32_t c = 0; c < cfg->channelCount; ++c) {
    ChannelNoise& ch = cfg->channels[c];
    for (int32_t k = 0; k < ch.curveCount; ++k) {
      NoiseCurve& cv = ch.curves[k];
      const uint32_t n = vsdNoiseCurveLength(&cv);
      for (uint32_t i = 0; i < n; ++i)
        if (static_cast<int32_t>(cv.values[i]) < minimum) cv.values[i] = static_cast<uint8_t>(minimum);
    }
  }
}

// Marks values that leave the tolerance band around the last accepted value,
// walking outwards from the anchor; the band widens by one step per rejection.
void vsdTrimNoiseList(uint8_t* values, uint32_t n, uint32_t anchor, uint32_t step) {
  // An anchor outside the list, which includes an empty list, changes nothing.
  if (anchor >= n) return;
  // r is the last accepted value and t the current tolerance. Missing values widen the band too,
  // and acceptance resets it. From 20 with step 5, a 40 is rejected and t becomes 10, so a
  // following 30 is just accepted. The 64-bit type keeps the sums from wrapping for large steps.
  auto visit = [&](uint32_t i, int64_t& r, int64_t& t) {
    const int64_t v = values[i];
    if (v == 255) {
      t += step;
    } else if (v > r + t || v + t < r) {
      values[i] = 255;
      t += step;
    } else {
      r = v;
      t = step;
    }
  };
  int64_t r = values[anchor], t = step;
  for (uint32_t i = anchor; i-- > 0;) visit(i, r, t);
  // Restarts from the anchor so that the walk to the right does not depend on what the left one
  // accepted.
  r = values[anchor];
  t = step;
  for (uint32_t i = anchor + 1; i < n; ++i) visit(i, r, t);
}

void vsdFillNoiseValue(uint8_t* values, int32_t n) {
  if (n <= 0) return;
  int32_t first = -1;
  for (int32_t i = 0; i < n && first < 0; ++i)
    if (values[i] != 255) first = i;
  // With no known value there is nothing to extend, so the list becomes all zeros.
  if (first < 0) {
    RT31JMemSet(values, 0, static_cast<uint32_t>(n));
    return;
  }
  for (int32_t i = 0; i < first; ++i) values[i] = values[first];
  int32_t last = first;
  for (int32_t j = first + 1; j < n; ++j) {
    if (values[j] == 255) continue;
    const int32_t a = values[last], b = values[j];
    // Linear interpolation between two known neighbours, rounded down: 4, gap, gap, 10 gives (4 *
    // 2 + 10) / 3 = 6 and (4 + 10 * 2) / 3 = 8. The writes stay before j, so they do not disturb
    // the scan.
    for (int32_t k = last + 1; k < j; ++k)
      values[k] = static_cast<uint8_t>((a * (j - k) + b * (k - last)) / (j - last));
    last = j;
  }
  for (int32_t i = last + 1; i < n; ++i) values[i] = values[last];
}

}  // extern "C"
