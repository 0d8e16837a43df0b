// Power save's entries that the link manager reaches. Power save
// (firmware/wlan/pwrsave) sits above the link manager, so the references are weak:
// every image links power save (firmware/image names them); a program without it
// would have them null.
#pragma once

#include <cstdint>

// A chip power-down request: posts the power-down job when the engine allows it.
__attribute__((weak)) void PwrSaveUtility_RequestPwrDown(void);
// Powers the WLAN chip up (the P2P client's wake timer calls it).
__attribute__((weak)) void PwrSaveUtility_WlanChipPwrUp(void);
// Completion of a NULL frame of PM-frame source BMPS (1 acknowledged, 0 failed).
struct tHalBssEntry;
__attribute__((weak)) void PwrSave_TxCompletionHandler(uint32_t txOk, tHalBssEntry* bss);
// Job 15, the BMPS power-down sequence.
__attribute__((weak)) uint32_t slmPsBmpsPwrDownSeq(void* params);
// The handlers of the HAL's power-save messages and the jobs that end a BMPS period
// (firmware/wlan/pwrsave/pwrsave_slm_msgs.h).
__attribute__((weak)) uint32_t slmPsEnterBmpsMsgHandler(void* msg, uint32_t len, uint8_t* handled);
__attribute__((weak)) uint32_t slmPsExitBmpsMsgHandler(void* msg, uint32_t len, uint8_t* handled);
__attribute__((weak)) uint32_t slmPsSuspendBmpsMsgHandler(void* msg, uint32_t len, uint8_t* handled);
__attribute__((weak)) uint32_t slmPsResumeBmpsMsgHandler(void* msg, uint32_t len, uint8_t* handled);
__attribute__((weak)) uint32_t slmPsEnterUapsdMsgHandler(void* msg, uint32_t len, uint8_t* handled);
__attribute__((weak)) uint32_t slmPsExitUapsdMsgHandler(void* msg, uint32_t len, uint8_t* handled);
__attribute__((weak)) uint32_t slmPsRegAccessMsgHandler(void* msg, uint32_t len, uint8_t* handled);
__attribute__((weak)) uint32_t slmPsPwrUpMsgHandler(void* msg, uint32_t len, uint8_t* handled);
__attribute__((weak)) uint32_t slmPsStartSpecPsPollMsgHandler(void* msg, uint32_t len, uint8_t* handled);
__attribute__((weak)) uint32_t slmPsStopSpecPsPollMsgHandler(void* msg, uint32_t len, uint8_t* handled);
__attribute__((weak)) uint32_t slmPsBmpsExit(void* job);
__attribute__((weak)) uint32_t slmPsBmpsSuspend(void* job);
__attribute__((weak)) uint32_t slmPsWakeupJob(void* job);
__attribute__((weak)) uint32_t slmPsPwrUpJob(void* job);
