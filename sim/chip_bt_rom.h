// The chip's built-in voice codec routines (instruction TCM, above the patchable
// first 64 KB): CVSD air coding as the Bluetooth Core defines it (64 kbit/s, one
// payload byte per 8 kHz sample, first bit in time in bit 0), the SBC routines set
// up for mSBC (libsbc), the SBC header CRC-8, the error output and a wide-band
// concealment. The firmware reaches them with `Core::call_routine(address, args)`;
// arguments are the routine's words in order (pointers as host addresses).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

struct sbc_struct;

namespace sim {

class Core;

constexpr uint32_t kRomCvsdEncInit = 0xfb2d0000;
constexpr uint32_t kRomCvsdDecInit = 0xfb2d0040;
constexpr uint32_t kRomCvsdEncode = 0xfb2d0080;
constexpr uint32_t kRomCvsdDecode = 0xfb2d00c0;
constexpr uint32_t kRomSbcEncInit = 0xfb2d0100;
constexpr uint32_t kRomSbcDecInit = 0xfb2d0140;
constexpr uint32_t kRomSbcEncControl = 0xfb2d0180;
constexpr uint32_t kRomSbcEncode = 0xfb2d01c0;
constexpr uint32_t kRomSbcDecode = 0xfb2d0200;
constexpr uint32_t kRomSbcHeaderCrc = 0xfb2d0240;
constexpr uint32_t kRomSbcErrorOutput = 0xfb2d0280;
constexpr uint32_t kRomWbPlcInit = 0xfb2d02c0;
constexpr uint32_t kRomWbPlcStep = 0xfb2d0300;

// SBC decode results.
constexpr uint32_t kRomSbcOk = 0;
constexpr uint32_t kRomSbcCrcError = 0x901;
constexpr uint32_t kRomSbcSyncError = 0x902;
constexpr uint32_t kRomSbcOtherError = 0x903;

// CVSD state (lives in the caller's state area; at most 128 bytes).
struct CvsdState {
  int32_t estimate;  // x^(k-1), Q10
  int32_t step;      // delta(k-1), Q10
  uint32_t history;  // last bits, newest in bit 0
  int32_t previous;  // last 8 kHz sample (encoder: interpolation; decoder: unused)
  int32_t filter[8];  // decoder: the last 64 kHz samples of the decimation
};

// CVSD, standalone (the peer device and the tests code with the same routines).
void cvsd_init(CvsdState* s);
void cvsd_encode(CvsdState* s, const int16_t* pcm, uint8_t* out, size_t count);
void cvsd_decode(CvsdState* s, const uint8_t* in, int16_t* pcm, size_t count);
// CRC-8 of an SBC frame header (polynomial 0x1D, initial 0x0F) over bytes 1 and 2
// and the scale factors of one channel of 8 subbands (bytes 4-7).
uint8_t sbc_header_crc(const uint8_t* frame);

// The wide-band concealment's state: the last good frame and the gain (Q15) that
// fades a repeated frame to silence over four lost frames.
struct WbPlcState {
  int16_t last[120];
  int32_t gain;
  uint32_t lost;
};

class BtCodecRom {
 public:
  explicit BtCodecRom(Core& core);
  ~BtCodecRom();
  BtCodecRom(const BtCodecRom&) = delete;
  BtCodecRom& operator=(const BtCodecRom&) = delete;

  uint32_t calls(uint32_t address) const {
    auto it = calls_.find(address);
    return it == calls_.end() ? 0 : it->second;
  }

 private:
  sbc_struct* codec(uintptr_t state);
  sbc_struct* fresh_codec(uintptr_t state);
  std::map<uintptr_t, sbc_struct*> codecs_;  // by state area
  std::map<uint32_t, uint32_t> calls_;
};

}  // namespace sim
