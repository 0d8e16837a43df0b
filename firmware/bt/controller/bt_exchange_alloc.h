// The allocator of the exchange memory's free area, shared by the voice path and
// the audio command mailbox: blocks the baseband and the audio processor reach by
// chip address. Nothing is ever freed.
#pragma once

#include <cstdint>

constexpr uint32_t BT_EXCHANGE_BASE = 0xFB290000;
constexpr uint32_t BT_EXCHANGE_FREE_START = 0xF6C;  // offset of the first free byte
constexpr uint32_t BT_EXCHANGE_LAST = 0xFB2927FF;   // last byte of the exchange memory

// n bytes rounded up to a multiple of 4, or null once the area is used up.
void* BT_ExchangeAlloc(uint32_t n);
