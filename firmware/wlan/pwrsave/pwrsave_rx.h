// Power save's hooks on the firmware's receive path: each received frame's time
// stamp, More Data, More Fragments and EOSP bits by access category, whether a
// beacon stays in the firmware, the traffic mark, and the end-of-run check that
// follows the More Data bit of legacy frames and ends or continues a U-APSD service
// period.
#pragma once

#include <cstdint>

struct tHalBssEntry;

constexpr uint32_t PWRSAVE_RX_GROUP_BITS = 6, PWRSAVE_RX_LEGACY_GROUP = 4;
// Bits of a group of uRxAcFlags.
constexpr uint32_t PWRSAVE_RX_MD_SET = 0x1, PWRSAVE_RX_MD_CLEAR = 0x2, PWRSAVE_RX_MORE_FRAG = 0x4,
                   PWRSAVE_RX_EOSP = 0x8, PWRSAVE_RX_DATA = 0x10;
// The access category (group) of each TID 0-7.
extern const uint8_t kPwrSaveTidToAc[8];

void PwrSaveUtility_RecordRxTsf(tHalBssEntry* bss);
uint32_t PwrSaveUtility_IsBcnConsumed(tHalBssEntry* bss);
void PwrSaveUtility_SetTrafficSeen(tHalBssEntry* bss);
uint32_t PwrSaveUtility_IsRxCheckNeeded(tHalBssEntry* bss);
// The frame a received BD holds (the 128 BD bytes, the frame in big-endian words from
// the header offset of word 3): its flags into the BSS's uRxAcFlags. A header that does
// not lie in the BD is left alone.
void PwrSaveUtility_InspectRxDataFrame(const uint8_t* bd, tHalBssEntry* bss);
// After a receive run: 0 keeps the station awake (a service period goes on), 1 otherwise.
uint32_t PwrSaveUapsd_ProcessRxAcFlags(tHalBssEntry* bss);
// The EtherType after an RFC 1042 LLC/SNAP header of the data frame a BD holds (header
// length 24, or 26 for QoS data), low byte into out[0] and high into out[1]; `out` is
// left as it was for another payload, another header length, a frame shorter than the
// header and 8 bytes, or a header that runs past the BD.
void PwrSaveUtility_GetLlcSnapEtherType(const uint8_t* bd, uint32_t ignored1, uint32_t ignored2, uint8_t out[2]);
