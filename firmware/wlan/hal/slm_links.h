// The link manager's entries that the HAL and the hardware units reach. The link
// manager (firmware/wlan/slm) sits above the HAL, so the references are weak:
// every image links it (firmware/image names them); a program without it would
// have them null.
#pragma once

#include <cstdint>

__attribute__((weak)) void slmInit(void* context);
__attribute__((weak)) void slmJobDispatcher(void* job, uint32_t length);
__attribute__((weak)) void slmMsgDispatcher(void* msg, uint32_t len);
__attribute__((weak)) uint32_t slmJobPost(const void* job, uint32_t copy);
__attribute__((weak)) void slmCommonIntrLock(void);
__attribute__((weak)) void slmCommonIntrUnlock(void);
