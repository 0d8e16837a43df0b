// Layout of one entry of the per-band calibration cache `calTable` (5 entries of
// 3,488 bytes, indexed by calibration band; the whole table travels in the
// cold-boot block). Every module that reads or writes an entry takes its offsets
// from here.
#pragma once

#include <cstdint>

constexpr uint32_t PHY_CAL_BANDS = 5;
constexpr uint32_t PHY_CAL_ENTRY_BYTES = 3488;

namespace phy_cal {

constexpr uint32_t kRxDcoI = 0x00, kRxDcoQ = 0x01;        // u8 each
constexpr uint32_t kRxDco2I = 0x78, kRxDco2Q = 0x79;      // second pair, u8 each
constexpr uint32_t kTxLo = 0xf0;                          // TxLoCorrectionValue[32] {u8 I, u8 Q}
constexpr uint32_t kTxLoXpa = 0x130;                      // second set [32], external PA without cold-boot NV
constexpr uint32_t kTxLoEntries = 32;
constexpr uint32_t kTxIq = 0x170;                         // TxIQCorrectionValue[24], 26 bytes each
constexpr uint32_t kTxIqEntries = 24, kTxIqBytes = 26;
// Within a TX IQ entry: the 9-bit field, the two 6-bit fields, then 5 a taps and 5 b taps (int16).
constexpr uint32_t kTxIqField9 = 0, kTxIqField6a = 2, kTxIqField6b = 4, kTxIqA = 6, kTxIqB = 16;
constexpr uint32_t kRxIq = 0x3e0;                         // rxIQCorrection[40], 20 bytes: coeff_i[5], coeff_q[5]
constexpr uint32_t kRxIqRows = 40, kRxIqRowBytes = 20;
constexpr uint32_t kRxIqImage = 0x700;                    // last row written, 8 x u32
constexpr uint32_t kHkIqA = 0x72c, kHkIqB = 0x732;        // housekeeping taps, 3 + 3 int16
// The predistortion bookkeeping has its own bytes, apart from the housekeeping taps:
// the estimator's back-off-zero and back-off counts are the failure and success counts
// of the power-on sequence, its zero count of the result check is the repeat status
// and its check flag is last_Ite_index.
constexpr uint32_t kDpdFails = 0x720;                     // u8, "DPD failCnt" (back-off-zero count)
constexpr uint32_t kDpdSuccesses = 0x721;                 // u8, "SuccessCnt" (back-off count)
constexpr uint32_t kDpdRepeatStatus = 0x722;              // u8, dpdColdBootRepeatCalStatus (dpdZeroCount)
constexpr uint32_t kDpdLastIteIndex = 0x723;              // u8, last_Ite_index (dpdCheckFlag)
constexpr uint32_t kDpdBackoff = kDpdFails;               // the estimator's four bytes from here
constexpr uint32_t kDpdBackoffBytes = 4;
constexpr uint32_t kDpdZeroCount = kDpdRepeatStatus, kDpdCheckFlag = kDpdLastIteIndex;
// The table as read back from the hardware: a[128], b, c, d, e[128] (int16 each). a[0..1]
// would lie on the housekeeping b taps, so they have two slots of their own.
constexpr uint32_t kDpdTableHead = 0x724;                 // a[0], a[1]
constexpr uint32_t kDpdTableCache = 0x734;                // array k at + 256 x k; a[i], i >= 2, at + 2 x i
constexpr uint32_t kPowerTable = 0xb34;                   // 128 x int16 (the cached e array)
constexpr uint32_t kDpdWords = 0xc34;                     // 20 x u32
constexpr uint32_t kDpdTry = 0xc84;                       // u8, "try"
constexpr uint32_t kDpdBand = 0xc85;                      // u8 logged after "(band"
constexpr uint32_t kDpdPdadcIdx = 0xc88;                  // u32, scaled sensed power of the power check
constexpr uint32_t kHdetDco = 0xc8c;                      // s32 hdetDcoStore
constexpr uint32_t kHdetFrontEnd0 = 0xc90, kHdetFrontEnd1 = 0xc94;
constexpr uint32_t kDpdSensedRaw = 0xc98;                 // u32, raw sensed power of the power check
constexpr uint32_t kHdetSetting = 0xc9c, kHdetBitA = 0xca0, kHdetBitB = 0xca4;
constexpr uint32_t kMpiStart = 0xca8;                     // s32
constexpr uint32_t kHdetDco24 = 0xcb0;                    // u32 [15], entry 0 only
constexpr uint32_t kHdet24Settings = 0xcec;               // [15] x {setting, bit A, bit B} u32, entry 0 only
constexpr uint32_t kHdet24Entries = 15;

static_assert(kTxLo + 2 * kTxLoEntries == kTxLoXpa);
static_assert(kTxLoXpa + 2 * kTxLoEntries == kTxIq);
static_assert(kTxIq + kTxIqEntries * kTxIqBytes == kRxIq);
static_assert(kRxIq + kRxIqRows * kRxIqRowBytes == kRxIqImage);
static_assert(kHkIqA + 6 == kHkIqB);
static_assert(kRxIqImage + 32 <= kDpdFails && kDpdTableHead + 4 <= kHkIqA, "the bookkeeping lies before the taps");
static_assert(kHkIqB + 6 == kDpdTableCache + 4, "a[2] follows the housekeeping taps");
static_assert(kDpdTableCache + 4 * 256 == kPowerTable);
static_assert(kPowerTable + 256 == kDpdWords && kDpdWords + 80 == kDpdTry && kDpdTry + 1 == kDpdBand);
static_assert(kDpdBand < kDpdPdadcIdx && kDpdPdadcIdx + 4 == kHdetDco && kHdetFrontEnd1 + 4 == kDpdSensedRaw);
static_assert(kDpdBand < kHdetDco && kHdetDco + 4 == kHdetFrontEnd0 && kHdetFrontEnd0 + 4 == kHdetFrontEnd1);
static_assert(kHdetBitB + 4 == kMpiStart && kMpiStart + 4 < kHdetDco24);
static_assert(kHdetDco24 + 4 * kHdet24Entries == kHdet24Settings);
static_assert(kHdet24Settings + 12 * kHdet24Entries == PHY_CAL_ENTRY_BYTES);
static_assert(0xcb0 + 4 * 14 < kHdet24Settings, "hdetDcoStore24 covers channels 1..14");

}  // namespace phy_cal

extern uint8_t calTable[PHY_CAL_BANDS][PHY_CAL_ENTRY_BYTES];
