#include "pfal_fm_rds.h"

#include "chip_io.h"
#include "fm_pending_stubs.h"
#include "pf_cfg.h"

namespace {
constexpr uint32_t kCrystal48 = 3;
constexpr uint32_t kTxItem = 55;
}  // namespace

void PFAL_FM_RDS_TX_LoadGroup(const uint16_t blocks[4]) {
  out_dword(PFAL_FM_ENCODER_BASE + 0x10, static_cast<uint32_t>(blocks[0]) << 16 | blocks[1]);
  out_dword(PFAL_FM_ENCODER_BASE + 0x14, static_cast<uint32_t>(blocks[2]) << 16 | blocks[3]);
}

// The encoder's level comes from the transmit item, per crystal.
void PFAL_FM_RDS_TX_Start(void) {
  const uint8_t* item = PF_CFG_Item(kTxItem);
  uint32_t level = item[pm_get_status_flag() == kCrystal48 ? 11 : 7];
  uint32_t w = in_dword(PFAL_FM_ENCODER_BASE + 0x04);
  out_dword(PFAL_FM_ENCODER_BASE + 0x04, (w & 0x00FFFFFFu) | level << 24);
  out_dword(PFAL_FM_ENCODER_BASE + 0x0C, in_dword(PFAL_FM_ENCODER_BASE + 0x0C) | 1);
}

void PFAL_FM_RDS_TX_Stop(void) {
  out_dword(PFAL_FM_ENCODER_BASE + 0x0C, in_dword(PFAL_FM_ENCODER_BASE + 0x0C) & 2);
}
