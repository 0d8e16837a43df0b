// The firmware's transmit descriptors: the TX descriptor the power-save offloads fill
// for their own frames, and the in-place word swap between the BD's big-endian word
// order and frame byte order.
#pragma once

#include <cstdint>

struct tHalStaEntry;

// Options of PwrSave_PrepareTxBd: byte 0 flags, byte 4 queue id, byte 5 the second
// option field, byte 6 TID, u16 payload length at 8.
constexpr uint8_t PWRSAVE_TXBD_QOS = 1u << 0, PWRSAVE_TXBD_QUEUE = 1u << 1, PWRSAVE_TXBD_NO_OPT1 = 1u << 2,
                  PWRSAVE_TXBD_OPT2 = 1u << 3, PWRSAVE_TXBD_TID = 1u << 4, PWRSAVE_TXBD_ENCRYPT = 1u << 5;
constexpr uint32_t PWRSAVE_TXBD_HDR_OFFSET = 44;
// The first 44 bytes of `bd` for a frame to `sta` (nothing for an invalid station).
void PwrSave_PrepareTxBd(uint8_t* bd, const uint8_t* opt, tHalStaEntry* sta);
// Reverses the bytes of each 32-bit word of len (rounded up to 4) bytes; a length
// above the 2048-byte frame buffers is a firmware fault.
void PwrSaveUtility_SwapWords(void* buf, uint32_t len);
