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

// --- The transmit path of work queue 5 ---------------------------------------------------
struct tHalMacContext;
constexpr uint32_t PWRSAVE_TX_DATA_WQ = 5;      // frames the host sends while the firmware is in the path
constexpr uint32_t PWRSAVE_DPU_TX_WQ = 6;       // the encryption unit's input
constexpr uint32_t PWRSAVE_INTR_TX_DATA = 108;  // work queue 5 holds frames
// The BMU's work-queue interrupt status: bit 5 while work queue 5 holds frames.
constexpr uint32_t PWRSAVE_REG_WQ_INTR_STATUS = 0xFB080E7C, PWRSAVE_WQ5_PENDING = 1u << 5;
constexpr uint32_t PWRSAVE_TXFLAT_LEN = 2048;
// BD type of an encrypt-data frame: the encryption unit hands it back on work queue 5.
constexpr uint8_t PWRSAVE_DISA_BD_TYPE = 5;
// Encrypt-data record (the HAL's request from its byte 8): frame control with its two
// bytes exchanged, duration, addresses 1-3, sequence control, address 4 when both DS
// bits are set, the QoS control after the last address of a QoS data frame; the u16
// payload length at 278 and the payload from 280.
constexpr uint32_t PWRSAVE_DISA_PAYLOAD_LEN_AT = 278, PWRSAVE_DISA_PAYLOAD_AT = 280;

// Frames handed on to the transmit queues: the TSF at the last two, and their count.
struct PwrSaveTxPathStats {
  uint64_t ullPrevTsf, ullCurTsf;
  uint32_t uFwdFrames;
  uint32_t uDroppedBds;     // BDs returned to the free pool unsent
  uint32_t uDisaOversized;  // encrypt-data frames larger than the flat buffer
};
extern PwrSaveTxPathStats gPwrSaveTxPathStats;

// Job 67 and the body of interrupt 108: drains work queue 5; always 0.
uint32_t slmTxDataFrameHandler(void* job);
uint32_t PwrSaveUtility_TxDataPathIntrHandler(void* context, uint32_t source);
// Sends the HAL's encrypt-data record through the encryption unit; the encrypted frame
// comes back on work queue 5. 0, or 5 when the frame could not be handed on (the
// empty answer has then been sent).
uint32_t slmTransmitEncryptedMsg_disa(tHalMacContext* pMac, const uint8_t* record);
// The 2048-byte flat buffer of encrypt-data frames in both directions (chip RAM),
// allocated by the power-save start-up (the path runs in interrupt context, where
// the heap is closed); null when that failed.
void PwrSave_TxPathInit(void);
uint8_t* PwrSave_TxFlatBuf(void);
