// The sensor subsystem's motion service (CMC, message tables 1.1.6) as the
// motion client uses it: enable (2) and disable (3) requests, the motion report
// (5) and error (6) indications. Its service id is ours.
#pragma once

#include <cstdint>

#include "hxp_idl.h"

constexpr uint32_t CMC_SERVICE_ID_V01 = 0x31;
constexpr uint16_t CMC_ENABLE_REQ_V01 = 2, CMC_DISABLE_REQ_V01 = 3;
constexpr uint16_t CMC_REPORT_IND_V01 = 5, CMC_ERROR_IND_V01 = 6;

struct cmc_enable_req_msg_v01 {
  uint8_t reserved;
};
struct cmc_disable_req_msg_v01 {
  uint8_t reserved;
};
// Both responses: result (0 success), error, the instance id in the fourth byte.
struct cmc_enable_resp_msg_v01 {
  uint8_t result;
  uint8_t error;
  uint8_t reserved;
  uint8_t instance_id;
};
using cmc_disable_resp_msg_v01 = cmc_enable_resp_msg_v01;
struct cmc_report_ind_msg_v01 {
  uint8_t instance_id;
  uint32_t timestamp;
  uint32_t motion_state;  // 6 and 7: moving
};
struct cmc_error_ind_msg_v01 {
  uint8_t instance_id;
  uint32_t error;
};

// The service's tables for (1, 1, 6); null for any other version.
const hxp_service_object* hxp_cmc_get_service_object(uint32_t major, uint32_t minor, uint32_t revision);
