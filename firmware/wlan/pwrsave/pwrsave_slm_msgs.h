// The link manager's handlers of the HAL's power-save messages and the jobs that
// end a BMPS period (pwrsave_slm_msgs.cpp). The link manager's message and job
// tables reach them through firmware/wlan/slm/pwrsave_links.h.
#pragma once

#include <cstdint>

struct tHalBssEntry;

// Message handlers: handler(message, length, out handled) -> 0, 6 for a request
// refused outright, 25 for a stop with an invalid BSS, or the job post's result.
uint32_t slmPsEnterBmpsMsgHandler(void* msg, uint32_t len, uint8_t* handled);      // 0x110
uint32_t slmPsExitBmpsMsgHandler(void* msg, uint32_t len, uint8_t* handled);       // 0x111
uint32_t slmPsSuspendBmpsMsgHandler(void* msg, uint32_t len, uint8_t* handled);    // 0x112
uint32_t slmPsResumeBmpsMsgHandler(void* msg, uint32_t len, uint8_t* handled);     // 0x113
uint32_t slmPsEnterUapsdMsgHandler(void* msg, uint32_t len, uint8_t* handled);     // 0x114
uint32_t slmPsExitUapsdMsgHandler(void* msg, uint32_t len, uint8_t* handled);      // 0x115, 0x139
uint32_t slmPsRegAccessMsgHandler(void* msg, uint32_t len, uint8_t* handled);      // 0x11B
uint32_t slmPsPwrUpMsgHandler(void* msg, uint32_t len, uint8_t* handled);          // 0x122
uint32_t slmPsStartSpecPsPollMsgHandler(void* msg, uint32_t len, uint8_t* handled);  // 0x13B
uint32_t slmPsStopSpecPsPollMsgHandler(void* msg, uint32_t len, uint8_t* handled);   // 0x13C

// Jobs (the record after the job's 4-byte head): 12 forward, 16 BMPS exit, 17 BMPS
// suspend or resume, 27 wake-up (BSS in byte 0, reason in the low nibble of byte 1),
// 31 power-up.
uint32_t slmJobForwardMsgToHal(void* job);
uint32_t slmPsBmpsExit(void* job);
uint32_t slmPsBmpsSuspend(void* job);
uint32_t slmPsWakeupJob(void* job);
uint32_t slmPsPwrUpJob(void* job);

void slmPsStartTimersPostEnterBmps(uint8_t bssIdx);
void slmPsBmpsLinkIdle(uint8_t bssIdx);
uint32_t slmPsStartArpKeepAliveTimer(tHalBssEntry* bss);
uint32_t slmPsStopArpKeepAliveTimer(tHalBssEntry* bss);
uint32_t slmPsStartNullKeepAliveTimer(tHalBssEntry* bss);
uint32_t slmPsStopNullKeepAliveTimer(tHalBssEntry* bss);
void slmPsSetUapsdTriggerAcs(tHalBssEntry* bss, uint32_t bk, uint32_t be, uint32_t vi, uint32_t vo);
void PwrSave_SetPmuProgress(uint32_t code);
