// Frames a dozing BSS receives while the engine holds the firmware in the receive
// data path (pwrsave_rxframes.cpp): passed on to the engine's forward queue, dropped
// or turned into the wake-on-WLAN wake indication; the traffic regulation that holds
// the access point off with PM1 NULLs while the buffer manager runs short; the two
// keep-alive works of a dozing station.
#pragma once

#include <cstdint>

struct tHalBssEntry;

constexpr uint16_t PWRSAVE_WAKE_IND_MSG = 534;
constexpr uint32_t PWRSAVE_WAKE_HDR_LEN = 28, PWRSAVE_WAKE_DATA_MAX = 256;
constexpr uint8_t PWRSAVE_WAKE_REASON_LINK = 7;
constexpr uint32_t PWRSAVE_WAKE_ARG_BCN_LOSS = 33, PWRSAVE_WAKE_ARG_DEAUTH = 34, PWRSAVE_WAKE_ARG_DISASSOC = 35;
// The work queue the wake BD goes to, and the value written into word 1 of a data
// frame's copied descriptor.
constexpr uint32_t PWRSAVE_WAKE_BD_WQ = 11;
constexpr uint32_t PWRSAVE_RX_COPY_MARK = 172;
// The regulation's interrupt (the buffer manager's free count fell to its reserve).
constexpr uint32_t PWRSAVE_REGULATE_SOURCE = 60;
// The buffer manager's free BD and PDU counts and its reserve thresholds.
constexpr uint32_t PWRSAVE_REG_BMU_FREE = 0xFB080084, PWRSAVE_REG_BMU_RESERVE = 0xFB080014;

// The receive handlers the link manager's firmware queue calls for a BSS in BMPS, with
// the frame's BD at the head of work queue 7: frames other than data frames, and data
// frames whose exit NULL is not yet sent. Each takes the BD off the queue, except when
// no BSS is found for the frame's station.
uint32_t PwrSaveBmps_RxFrameHandler(uint32_t bdIdx, uint8_t bssIdx);
uint32_t PwrSaveBmps_RxDataFrameHandler(uint32_t bdIdx, uint8_t bssIdx);
// 1 when a group-addressed frame was dropped by the BSS's software broadcast or
// multicast filter (the BD is back in the free pool), 0 when it is kept.
uint32_t dropBCMC(uint32_t bdIdx);

// One wake indication per arming: 25 for a missing or invalid BSS, 0 when one was
// already sent, else the send's result.
int32_t PwrSave_WOWLIndication(uint8_t reason, uint32_t arg, const uint8_t* data, uint32_t len,
                               const tHalBssEntry* bss);
// The wake BD to work queue 11: 1 sent, 0 no free BD.
uint32_t PwrSave_sendWakeFrm(uint16_t reason);
void PwrSave_ClearWakeIndication(uint8_t bssIdx);

void PwrSave_RegulateTrafficFlowHandler(void* unused = nullptr);
void PwrSave_RegulateTrafficIntrHandler(void* context, uint32_t source);

void PwrSave_KeepAliveTimerHandler(tHalBssEntry* bss);
void PwrSave_ArpTimerHandler(tHalBssEntry* bss);
void PwrSaveBmps_GracefulWqRoutingTransition(uint8_t wqFrom, uint8_t wqTo, const tHalBssEntry* bss);

// The engine's two frame buffers (pBcnBuf, pDataBuf of the context): 2048 bytes each
// in chip RAM, where the DXE reaches them, with a guard word after each pointer.
constexpr uint32_t PWRSAVE_FRAME_BUF_LEN = 2048;
constexpr uint32_t PWRSAVE_BCN_BUF_GUARD = 0xDEADBEEF, PWRSAVE_DATA_BUF_GUARD = 0xFEEDFACE;
// The copied descriptor of a data frame in the data buffer (at least
// PWRSAVE_FRAME_BUF_LEN bytes): word 1 marked, a QoS data frame's 24-byte header
// length made 26 with the data offset 2 further; the header offset, the MPDU length
// and the frame body (data offset, LLC length), all within the buffer.
struct PwrSaveRxCopy {
  uint32_t hdrOff, mpduLen, dataOff, llcLen;
};
void PwrSave_PrepareRxCopy(uint8_t* buf, PwrSaveRxCopy* out);
// True while both buffers exist and both guard words stand.
bool PwrSave_BufGuardsIntact(void);
