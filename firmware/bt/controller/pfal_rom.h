// The processor-layer call into the chip's built-in routines: the routine at a
// fixed address of the instruction TCM runs with its argument words in order and
// returns its result word. The voice codec routines and their addresses:
#pragma once

#include <cstdint>
#include <initializer_list>

uintptr_t PFAL_SYS_CallRom(uint32_t address, std::initializer_list<uintptr_t> args);

enum : uint32_t {
  PFAL_ROM_CVSD_ENC_INIT = 0xFB2D0000,   // (encoder state, work 1, work 2)
  PFAL_ROM_CVSD_DEC_INIT = 0xFB2D0040,   // (decoder state, work 1, work 2)
  PFAL_ROM_CVSD_ENCODE = 0xFB2D0080,     // (state, PCM in, payload out, count, 1)
  PFAL_ROM_CVSD_DECODE = 0xFB2D00C0,     // (state, payload in, PCM out, count)
  PFAL_ROM_SBC_ENC_INIT = 0xFB2D0100,    // (state, work, 1376, 1, 1)
  PFAL_ROM_SBC_DEC_INIT = 0xFB2D0140,    // (state, work, 1376, 1, 1, 0)
  PFAL_ROM_SBC_ENC_CONTROL = 0xFB2D0180, // (state, 0, 0, 0, 1, 4, 0, &0xF230, &result)
  PFAL_ROM_SBC_ENCODE = 0xFB2D01C0,      // (state, PCM in, &in bytes, &out pointer, &out bytes)
  PFAL_ROM_SBC_DECODE = 0xFB2D0200,      // (state, &frame pointer, &frame bytes, PCM out, &out bytes)
  PFAL_ROM_SBC_HEADER_CRC = 0xFB2D0240,  // (check context, frame) -> CRC-8 of the header
  PFAL_ROM_SBC_ERROR_OUT = 0xFB2D0280,   // (decoder state, PCM out, 0, 3)
  PFAL_ROM_WB_PLC_INIT = 0xFB2D02C0,     // (state)
  PFAL_ROM_WB_PLC_STEP = 0xFB2D0300,     // (state, good, decoder scratch, PCM out)
};
// The SBC decode's result for a frame whose header check failed.
constexpr uint32_t PFAL_ROM_SBC_HEADER_FAILED = 0x901;
