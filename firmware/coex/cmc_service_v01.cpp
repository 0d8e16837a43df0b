// The motion service's tables for the codec: every element a mandatory TLV
// (requests 0x01; responses 0x01 the four result bytes; reports 0x01 instance,
// 0x02 time stamp, 0x03 motion state; errors 0x01 instance, 0x02 error).
#include "cmc_service_v01.h"

#include <cstddef>

namespace {
// The tables store an offset in one byte, so a field at 256 or beyond would be cut without a
// warning.
#define OFF(T, f) static_cast<uint8_t>(offsetof(T, f))
#define LAST HXP_IDL_TLV_LAST
constexpr uint8_t kU8 = HXP_IDL_INT8, kU32 = HXP_IDL_INT32;

using EnableReq = cmc_enable_req_msg_v01;
// An element is its tag byte, its kind and the field's offset in the C struct; LAST goes on the
// tag of the final element.
const uint8_t kEnableReq[] = {LAST | 0x01, kU8, OFF(EnableReq, reserved)};
using DisableReq = cmc_disable_req_msg_v01;
const uint8_t kDisableReq[] = {LAST | 0x01, kU8, OFF(DisableReq, reserved)};
using Resp = cmc_enable_resp_msg_v01;
// One array TLV fills result, error, reserved and instance_id together, so these four bytes must
// stay adjacent and in this order.
const uint8_t kResp[] = {LAST | 0x01, kU8 | HXP_IDL_ARRAY, OFF(Resp, result), 4};
using Report = cmc_report_ind_msg_v01;
const uint8_t kReport[] = {0x01, kU8, OFF(Report, instance_id), 0x02, kU32, OFF(Report, timestamp),
                           LAST | 0x03, kU32, OFF(Report, motion_state)};
using Error = cmc_error_ind_msg_v01;
const uint8_t kError[] = {0x01, kU8, OFF(Error, instance_id), LAST | 0x02, kU32, OFF(Error, error)};
static_assert(offsetof(Resp, instance_id) == 3, "the instance id is the fourth byte");

// Requests 0-1, responses 2-3, indications 4-5.
const hxp_message_desc kMessages[] = {{sizeof(EnableReq), kEnableReq}, {sizeof(DisableReq), kDisableReq},
                                      {sizeof(Resp), kResp},           {sizeof(Resp), kResp},
                                      {sizeof(Report), kReport},       {sizeof(Error), kError}};
// Declared ahead because kTable and kRefs point at each other.
extern const hxp_type_table kTable;
const hxp_type_table* const kRefs[] = {&kTable, &hxp_common_type_table};
const hxp_type_table kTable = {0, 6, 1, nullptr, kMessages, kRefs, nullptr};

// An entry is the message id, the index into kMessages and the largest encoded body. A TLV spends
// 3 bytes on tag and length, so a request takes 3 + 1 = 4, a response 3 + 4 = 7, the report 4 + 7
// + 7 = 18 and the error 4 + 7 = 11.
const hxp_service_msg_entry kRequests[] = {{CMC_ENABLE_REQ_V01, 0, 4}, {CMC_DISABLE_REQ_V01, 1, 4}};
const hxp_service_msg_entry kResponses[] = {{CMC_ENABLE_REQ_V01, 2, 7}, {CMC_DISABLE_REQ_V01, 3, 7}};
const hxp_service_msg_entry kIndications[] = {{CMC_REPORT_IND_V01, 4, 18}, {CMC_ERROR_IND_V01, 5, 11}};

const hxp_service_object kService = {6, 1, CMC_SERVICE_ID_V01, 18, {2, 2, 2},
                                     {kRequests, kResponses, kIndications}, &kTable, 1, nullptr};
}  // namespace

const hxp_service_object* hxp_cmc_get_service_object(uint32_t major, uint32_t minor, uint32_t revision) {
  return major == 1 && minor == 1 && revision == 6 ? &kService : nullptr;
}
