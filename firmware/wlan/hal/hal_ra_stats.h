// Rate adaptation's per-rate statistics cache: once per period the TPE's counters of a
// station (three bandwidth classes of three retry positions) become the period's
// differences in its `tRaStaCtx`, beside a ten-period ring, the per-rate PPDU counts and
// the station's pending transmit failures.
#pragma once

#include <cstdint>

struct tHalMacContext;
struct tHalLlAcStats;

constexpr uint32_t RA_CHIP_FIRST_LAYOUT = 0x20000000;
// Counter kinds of a position, in snapshot order.
enum : uint32_t { RA_CNT_MPDU, RA_CNT_PPDU, RA_CNT_HYBRID, RA_CNT_ACK_TIMEOUT, RA_CNT_RESP, RA_CNT_KINDS };

// The byte offset of a counter in the station's statistics block, by chip revision.
uint32_t ra_TpeStatsOffset(uint32_t chipRevision, uint32_t bwClass, uint32_t position, uint32_t kind);
// The 16-bit difference of a wrapping hardware counter.
inline uint16_t ra_Delta16(uint16_t now, uint16_t before) { return static_cast<uint16_t>(now - before); }
// One period's update for a station; `block` is its statistics block (null: read now).
// A station on fixed retry chains updates its 20 MHz first position alone, from the
// descriptor's BD-rate counters; a station with a link-layer peer record feeds its rate
// entries and access-category records.
void ra_TpeUpdateStatsCache(tHalMacContext* pMac, uint8_t staIdx, const uint8_t* block);
// The rate of a descriptor rate word's bandwidth class and position (bits 0-8; with bit
// 29 the Mirvek row of that TPE rate).
uint32_t ra_DescRate(tHalMacContext* pMac, uint8_t staIdx, uint32_t bwClass, uint32_t position);
// Adds a queue's transmitted-fragment difference since `cached` to an access-category
// record's tx_mpdu; `cached` takes `now`.
void ra_TpeAddFragCount(tHalMacContext* pMac, tHalLlAcStats& ac, uint16_t now, uint16_t& cached);
