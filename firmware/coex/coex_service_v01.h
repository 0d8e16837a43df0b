// The modem's coexistence service (service 0x22, message tables 1.14) as the WWAN
// state client uses it: the indication registration request and the WWAN state
// indication with its band sets, in the structures the codec fills.
#pragma once

#include <cstdint>

#include "hxp_idl.h"

constexpr uint32_t COEX_SERVICE_ID_V01 = 0x22;
constexpr uint16_t COEX_INDICATION_REGISTER_REQ_V01 = 0x20;
constexpr uint16_t COEX_INDICATION_REGISTER_RESP_V01 = 0x20;
constexpr uint16_t COEX_WWAN_STATE_IND_V01 = 0x21;
// The other 26 requests (and their responses) are 0x21-0x3A, the other six
// indications 0x22-0x27: empty requests and indications, result-only responses.
constexpr uint32_t COEX_MAX_BAND_SET_V01 = 16;

// Seven optional register switches (0x10-0x16); the client sends only 0x10.
struct coex_indication_register_req_msg_v01 {
  struct Switch {
    uint8_t valid;
    uint8_t value;
  } sw[7];
};
static_assert(sizeof(coex_indication_register_req_msg_v01) == 14, "request record");

// The standard result element (u16 result, u16 error on the wire).
struct coex_indication_register_resp_msg_v01 {
  int32_t result;
  int32_t error;
};
static_assert(sizeof(coex_indication_register_resp_msg_v01) == HXP_IDL_RESULT_SIZE, "response record");

// Direction mask bits of a band entry.
constexpr uint64_t COEX_UL_V01 = 0x1, COEX_DL_V01 = 0x2;
struct coex_band_type_v01 {
  uint32_t freq;  // kHz
  uint32_t bandwidth;
  uint64_t direction;
};
struct coex_lte_band_info_type_v01 {
  uint32_t ul_freq, ul_bandwidth, dl_freq, dl_bandwidth;
};
struct coex_lte_tdd_info_type_v01 {
  uint32_t frame_offset;
  uint32_t tdd_config;  // 0-6 valid
  uint32_t subframe_config;
  uint32_t dl_prefix;
  uint32_t ul_prefix;
};
struct coex_band_set_v01 {
  uint8_t valid;
  uint32_t len;
  coex_band_type_v01 set[COEX_MAX_BAND_SET_V01];
};

// The decoded indication: a presence byte before each element, a count before
// each band set. The band sets in type order 0x13-0x1a.
enum : uint32_t { COEX_SET_LTE, COEX_SET_TDSCDMA, COEX_SET_GSM1, COEX_SET_ONEX, COEX_SET_HDR,
                  COEX_SET_WCDMA, COEX_SET_GSM2, COEX_SET_GSM3, COEX_SETS };
struct coex_wwan_state_ind_msg_v01 {
  uint8_t lte_band_info_valid;
  coex_lte_band_info_type_v01 lte_band_info;
  uint8_t lte_tdd_info_valid;
  coex_lte_tdd_info_type_v01 lte_tdd_info;
  uint8_t lte_off_period_valid;
  uint32_t lte_off_period;
  coex_band_set_v01 sets[COEX_SETS];
};
static_assert(sizeof(coex_wwan_state_ind_msg_v01) == 2168, "decoded indication");

// The service's tables for (1, 14, 6); null for any other version.
const hxp_service_object* coex_get_service_object_v01(uint32_t major, uint32_t minor, uint32_t tool);
