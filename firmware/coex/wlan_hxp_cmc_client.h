// The motion-sensor client for WLAN roaming: the task "HXP_CMC_CLNT" waits for the
// sensor subsystem's motion service, connects, and on the roaming logic's request
// enables or disables motion reports; each change between moving and stationary
// reaches the WLAN control workloop ("MTP", priority 3) as tHalMotionEventReqMsg.
#pragma once

#include <cstdint>

#include "cmc_service_v01.h"
#include "hxp_cci.h"

struct CmcState {
  uint8_t instance_id;
  uint8_t enabled;       // a successful enable response came
  uint8_t first_report;  // the next report is injected whatever it says
  uint8_t last_moving;
  uint8_t registered;    // an enable request was sent (cleared by a sent disable)
  cmc_enable_resp_msg_v01 resp;  // the response of the request in flight
};
extern CmcState g_cmc_state;

struct CmcClient {
  hxp_client_type notifier;
  hxp_service_info info;
  hxp_client_type client;  // 0 until connected
  ORU_TCB* task;
  oru_sigs_type event_sig;
  uint8_t started;
  hxp_os_params os;
};
extern CmcClient g_cmc_client;

// The WLAN control message of a motion change (8 bytes).
struct tHalMotionEventReqMsg {
  uint16_t type;  // 0xfa moving, 0xfb stationary
  uint16_t version;
  uint32_t length;
};
constexpr uint16_t HAL_MOTION_MOVING = 0xfa, HAL_MOTION_STATIONARY = 0xfb;
constexpr oru_sigs_type CMC_SIG_SERVICE = 0x10000, CMC_SIG_ENABLE = 0x10000000, CMC_SIG_DISABLE = 0x1000000;

void hxp_cmc_start(void);
void hxp_cmc_request_enable(void);
void hxp_cmc_request_disable(void);
