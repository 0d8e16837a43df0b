// The host's periodic TX patterns (messages 214 and 215): checked here and handed to
// the link manager as SLM messages 0x141 and 0x142; a refusal answers 216.
#pragma once

#include <cstdint>

struct tHalMacContext;

constexpr uint16_t HAL_ADD_PERIODIC_TX_PTRN_IND = 214, HAL_DEL_PERIODIC_TX_PTRN_IND = 215,
                   HAL_PERIODIC_TX_PTRN_FW_IND = 216;
constexpr uint32_t HAL_PERIODIC_TX_PTRN_FW_IND_LEN = 20;

uint32_t halPS_AddPeriodicTxPtrnToFw(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halPS_DelPeriodicTxPtrnToFw(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halMsg_FwPeriodicTxPtrnErrorInd(tHalMacContext* pMac, uint8_t bssIdx, uint8_t selfStaIdx, uint32_t status,
                                         uint32_t bitmap);
