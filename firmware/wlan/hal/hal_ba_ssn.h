// The block-ack sessions' starting sequence numbers, asked for by the WMI layer.
#pragma once

#include <cstdint>

struct tHalMacContext;

// Takes the request (u16 count at 9, {station index, TID bitmap} per station from 11)
// and answers with a command buffer the caller frees (null when none can be had): u16
// count at 18, then per station its MAC and eight u16 TID words (bit 0 a session of the
// TID, bits 1-12 its starting sequence number).
uint8_t* halMsg_BaReqSsn(tHalMacContext* pMac, void* msg, uint32_t len);
