// The cold-boot calibration block: the whole calibration cache with a header, a
// status word and a checksum, read at PHY open from what the host downloaded on the
// control channel and sent back to the host after the power-on calibrations, so
// that later boots can skip them until `MAX_N` stored calibrations are reached.
#include <cstring>

#include "hal_context.h"
#include "hal_phy.h"
#include "phy_cal.h"
#include "selvarn_ctrl.h"
#include "wlan_log.h"

namespace {

// Judges the downloaded calibration block at open and rebuilds it after calibration. Open takes
// the store mode first, which sets either the limit `g_maxN` or the skip flag, then weighs the
// data type, length, checksum, version and count. The verdict stays in `coldBootCalEnabled`,
// `coldBootRunCal` and `phyColdBoot`, which start reads, so open has to run before start. Start
// copies `calTable` and `phyCalRecord` into the block, sets the count, renews the checksum and
// signals the host. Errors gather as bits in the block's own status word.
constexpr const char* kLogSource = "phyCalData";
namespace blk = phy_cal_block;
// The sum ends where the status word begins, so an error bit set after the checksum was stored
// does not make the block fail its next check.
constexpr uint32_t kSummed = blk::kStatus;  // bytes 0..17495

uint16_t g_maxN;

// The block is a plain byte array, so words go through memcpy, which holds for any alignment.
uint32_t ld32(uint32_t at) {
  uint32_t v;
  std::memcpy(&v, phyCalDataBlock + at, 4);
  return v;
}
uint16_t ld16(uint32_t at) {
  uint16_t v;
  std::memcpy(&v, phyCalDataBlock + at, 2);
  return v;
}
void st32(uint32_t at, uint32_t v) { std::memcpy(phyCalDataBlock + at, &v, 4); }
void st16(uint32_t at, uint16_t v) { std::memcpy(phyCalDataBlock + at, &v, 2); }
void set_status(uint32_t bits) { st32(blk::kStatus, ld32(blk::kStatus) | bits); }

void write_version() {
  st32(0, blk::kMagic);
  phyCalDataBlock[4] = blk::kMajor;
  phyCalDataBlock[5] = blk::kMinor;
}

}  // namespace

tPhyColdBootState phyColdBoot;
uint8_t coldBootCalEnabled = 1;
uint8_t coldBootRunCal;
uint8_t phyCalDataBlock[blk::kBytes];

// Bitwise CRC-16 with polynomial 0x1021, start value 0xffff and inverted result, in the low half;
// a wrapping 16-bit sum of little-endian halfwords in the high half.
uint32_t phyCalData_Checksum(void) {
  uint16_t crc = 0xffff, sum = 0;
  for (uint32_t k = 0; k < kSummed; ++k) {
    crc ^= static_cast<uint16_t>(phyCalDataBlock[k] << 8);
    for (int b = 0; b < 8; ++b) crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  for (uint32_t k = 0; k < kSummed; k += 2)
    sum = static_cast<uint16_t>(sum + (phyCalDataBlock[k] | phyCalDataBlock[k + 1] << 8));
  return static_cast<uint32_t>(sum) << 16 | static_cast<uint16_t>(~crc);
}

// Both tests run even if the first fails, so the status word can carry both error bits at once.
bool phyCalData_Check(void) {
  bool ok = true;
  if (phyCalData_Checksum() != ld32(blk::kChecksum)) {
    set_status(PHY_CALDATA_ERR_CHECKSUM_FAILURE);
    ok = false;
  }
  if (phyCalDataBlock[4] != blk::kMajor || phyCalDataBlock[5] != blk::kMinor) {
    set_status(PHY_CALDATA_ERR_VER_NOT_MATCH_PHYFW);
    ok = false;
  }
  return ok;
}

// With the count at 0, the next type 3 start stores 1. The checksum is not renewed here; that
// happens in start, once the new results are in.
void phyCalData_InitHeader(void) {
  // The check's own findings stay visible in the status word.
  const uint32_t kept = ld32(blk::kStatus) & (PHY_CALDATA_ERR_CHECKSUM_FAILURE | PHY_CALDATA_ERR_VER_NOT_MATCH_PHYFW);
  write_version();
  st16(blk::kCalCount, 0);
  st32(blk::kStatus, kept);
}

// A nonzero mode doubles as the limit MAX_N. Mode 0 requests calibration but sets `skip`, which
// keeps both open and start from touching the block.
void phyCalData_SetStoreMode(tHalMacContext*) {
  const uint8_t mode = phyCalBw.calstoreOpMode;
  if (mode != 0) {
    g_maxN = mode;
    phyColdBoot.skip = 0;
  } else {
    coldBootCalEnabled = 1;
    coldBootRunCal = 1;
    phyColdBoot.skip = 1;
    phyColdBoot.useStored = 0;
  }
}

void phyCalData_OnOpenDownloaded(tHalMacContext* pMac, uint8_t type, uint32_t length) {
  if (halPhyState.powerOnCal != 1) return;
  phyCalData_SetStoreMode(pMac);
  phyColdBoot.bootDataType = type;
  if (phyColdBoot.skip) return;
  phyColdBoot.useStored = 0;
  // Clears bits that came with the downloaded block, so the status describes this boot alone. It
  // has to precede the switch, whose cases add their findings.
  st32(blk::kStatus, 0);
  switch (type) {
    case 0:
      coldBootCalEnabled = 1;
      st32(blk::kStatus, PHY_CALDATA_ERR_NO_NV_AND_CAL_RVD);
      break;
    case 1:
      coldBootCalEnabled = 1;
      phyColdBoot.useStored = ld16(blk::kCalCount) > 1;
      break;
    case 3:
      phyColdBoot.useStored = 1;
      // A block of another length than the whole image is never read.
      if (length == blk::kBytes && phyCalData_Check()) {
        // With MAX_N 3, a stored count of 2 calibrates once more, while a count of 3 switches
        // calibration off and loads the cache from the block.
        if (ld16(blk::kCalCount) < g_maxN) {
          coldBootCalEnabled = 1;
        } else {
          coldBootCalEnabled = 0;
          std::memcpy(calTable, phyCalDataBlock + blk::kCalTable, sizeof calTable);
          std::memcpy(phyCalRecord, phyCalDataBlock + blk::kRecord, PHY_CAL_RECORD_BYTES);
        }
      } else {
        // A wrong length skips the check through the short-circuit above, so its error bit is set
        // here, before the header reset that preserves it.
        if (length != blk::kBytes) set_status(PHY_CALDATA_ERR_CHECKSUM_FAILURE);
        phyCalData_InitHeader();
        coldBootCalEnabled = 1;
      }
      break;
    default:
      // An unknown type leaves `coldBootCalEnabled` at its earlier value.
      st32(blk::kStatus, PHY_CALDATA_ERR_UNDEFINED_BOOT_DATA_TYPE);
      break;
  }
  coldBootRunCal = phyColdBoot.useStored ? 0 : 1;
}

void phyCalData_OnOpen(tHalMacContext* pMac) {
  uint8_t* buf = nullptr;
  uint32_t size = 0;
  halPhy_GetCalDataBuffer(&buf, &size);
  phyCalData_OnOpenDownloaded(pMac, SELVARNCTRL_GetDownloadedDataType(), size);
}

void phyCalData_OnStart(tHalPhyGroup*) {
  if (halPhyState.powerOnCal != 1 || coldBootCalEnabled == 0) {
    phyCalData_PrintStatus();
    return;
  }
  if (phyColdBoot.skip) return;
  const uint8_t type = phyColdBoot.bootDataType;
  if (type != 0 && type != 1 && type != 3) {
    set_status(PHY_CALDATA_ERR_UNDEFINED_BOOT_DATA_TYPE);
    return;
  }
  // Only type 3 continues the stored count, for example 2 becomes 3; types 0 and 1 begin again at
  // 1.
  const uint16_t count = type == 3 ? static_cast<uint16_t>(ld16(blk::kCalCount) + 1) : 1;
  write_version();
  std::memcpy(phyCalDataBlock + blk::kCalTable, calTable, sizeof calTable);
  std::memcpy(phyCalDataBlock + blk::kRecord, phyCalRecord, PHY_CAL_RECORD_BYTES);
  st16(blk::kCalCount, count);
  st16(blk::kMaxN, g_maxN);
  // Has to follow the writes of header, table, record and counts, since it is computed over the
  // block's contents.
  st32(blk::kChecksum, phyCalData_Checksum());
  // The upload result is known only after the checksum is stored; the status word lies outside the
  // sum, so the block stays consistent.
  if (SELVARNCTRL_ColdBootCalDone() != 0) set_status(PHY_CALDATA_ERR_UPLOAD_FAILURE);
}

void phyCalData_PrintStatus(void) {
  static const char* const kLines[] = {
      "**** HALPHY_CALDATA_ERR_UPLOAD_FAILURE!!! \n", "**** HALPHY_CALDATA_ERR_NO_NV_AND_CAL_RVD!!! \n",
      "**** HALPHY_CALDATA_ERR_UNDEFINED_BOOT_DATA_TYPE!!! \n", "**** HALPHY_CALDATA_ERR_CHECKSUM_FAILURE!!! \n",
      "**** HALPHY_CALDATA_ERR_VER_NOT_MATCH_PHYFW!!! \n"};
  WLAN_LOG(WLAN_MODULE_HAL, 2, "**** bootDataType = %d - cal_count/MAX_N = (%d / %d) - coldBootCalEnabled = %d \n",
           phyColdBoot.bootDataType, ld16(blk::kCalCount), g_maxN, coldBootCalEnabled);
  const uint32_t status = ld32(blk::kStatus);
  WLAN_LOG(WLAN_MODULE_HAL, 2, "**** CBC status: 0x%x - ChkSum = 0x%x - reCalc_ChkSum = 0x%x cfg_calstore_op_mode = %d \n",
           status, ld32(blk::kChecksum), phyCalData_Checksum(), phyCalBw.calstoreOpMode);
  // Bit b selects line b, so the order of `kLines` has to match the order of the status bits.
  for (uint32_t b = 0; b < 5; ++b)
    if (status & (1u << b)) WLAN_LOG(WLAN_MODULE_HAL, 2, "%s", kLines[b]);
}
