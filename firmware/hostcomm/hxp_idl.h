// Message protocol: the 7-byte header and the table-driven TLV codec that turns
// a message structure into its wire body and back. Everything the codec knows
// about a service comes from its constant service object.
#pragma once

#include <cstdint>

constexpr int32_t HXP_IDL_TOO_SMALL = -41;
constexpr int32_t HXP_IDL_ARRAY_TOO_LONG = -42;
constexpr int32_t HXP_IDL_UNKNOWN_MSG = -43;
constexpr int32_t HXP_IDL_DUPLICATE_TLV = -44;
constexpr int32_t HXP_IDL_LENGTH_ERROR = -45;
constexpr int32_t HXP_IDL_MISSING_TLV = -46;
constexpr int32_t HXP_IDL_BAD_PARAM = -47;
constexpr int32_t HXP_IDL_BAD_VERSION = -48;
constexpr int32_t HXP_IDL_UNKNOWN_MANDATORY = -49;
constexpr int32_t HXP_IDL_NOT_SUPPORTED = -50;
constexpr int32_t HXP_IDL_RANGE_ERROR = -51;

// Message kinds inside the codec, and the header's control flags.
constexpr uint32_t HXP_IDL_REQUEST = 0;
constexpr uint32_t HXP_IDL_RESPONSE = 1;
constexpr uint32_t HXP_IDL_INDICATION = 2;
constexpr uint8_t HXP_CTL_REQUEST = 0;
constexpr uint8_t HXP_CTL_RESPONSE = 2;
constexpr uint8_t HXP_CTL_INDICATION = 4;
constexpr uint32_t HXP_HEADER_LEN = 7;

// Element flags.
constexpr uint32_t HXP_IDL_TYPE_MASK = 0x07;
constexpr uint32_t HXP_IDL_MORE_FLAGS = 0x08;
constexpr uint32_t HXP_IDL_VARIABLE = 0x10;
constexpr uint32_t HXP_IDL_COUNT16 = 0x20;
constexpr uint32_t HXP_IDL_ARRAY = 0x40;
constexpr uint32_t HXP_IDL_OFFSET16 = 0x80;
constexpr uint32_t HXP_IDL_WIDE_STRING = 0x100;
constexpr uint32_t HXP_IDL_OFFSET24 = 0x200;
constexpr uint32_t HXP_IDL_ENUM_UNSIGNED = 0x400;
constexpr uint32_t HXP_IDL_COUNT_FROM_LENGTH = 0x800;
constexpr uint32_t HXP_IDL_COUNT_ONLY = 0x1000;
constexpr uint32_t HXP_IDL_COUNT_IN_FIELD = 0x2000;
constexpr uint32_t HXP_IDL_COUNT32 = 0x4000;
constexpr uint32_t HXP_IDL_MORE_FLAGS2 = 0x8000;
constexpr uint32_t HXP_IDL_RANGE_CHECKED = 0x400000;
enum : uint8_t {
  HXP_IDL_INT8 = 0,
  HXP_IDL_INT16 = 1,
  HXP_IDL_INT32 = 2,
  HXP_IDL_INT64 = 3,
  HXP_IDL_ENUM8 = 4,
  HXP_IDL_ENUM16 = 5,
  HXP_IDL_STRING = 6,
  HXP_IDL_STRUCT = 7,
};
constexpr uint8_t HXP_IDL_END_OF_TYPE = 0x20;
constexpr uint8_t HXP_IDL_TLV_LAST = 0x80;
constexpr uint8_t HXP_IDL_TLV_OPTIONAL = 0x40;

struct hxp_service_msg_entry {
  uint16_t msg_id;
  uint16_t ref;  // bits 12-15 referenced table, bits 0-11 message in it
  uint16_t max_len;
};
struct hxp_type_desc {
  uint32_t c_size;
  const uint8_t* elements;  // ends with HXP_IDL_END_OF_TYPE
};
struct hxp_message_desc {
  uint32_t c_size;       // 0: no body
  const uint8_t* tlvs;   // null: no TLVs
};
typedef int (*hxp_range_check_fn)(void* value);
struct hxp_type_table {
  uint16_t n_types;
  uint16_t n_msgs;
  uint8_t n_refs;
  const hxp_type_desc* types;
  const hxp_message_desc* msgs;
  const hxp_type_table* const* refs;  // entry 0 is the table itself
  const hxp_range_check_fn* range_checks;
};
struct hxp_service_object {
  uint32_t library_version;
  uint32_t idl_version;
  uint32_t service_id;
  uint32_t max_msg_len;
  uint16_t n_msgs[3];
  const hxp_service_msg_entry* msgs[3];
  const hxp_type_table* types;
  uint32_t idl_minor_version;
  const hxp_service_object* parent;
};

// The protocol's common table: type 0 is the standard result structure.
extern const hxp_type_table hxp_common_type_table;
constexpr uint32_t HXP_IDL_RESULT_SIZE = 8;

int32_t hxp_idl_encode_message(const hxp_service_object* svc, uint32_t kind, uint16_t msg_id, const void* c_struct,
                               uint32_t c_len, void* buf, uint32_t buf_len, uint32_t* encoded_len);
int32_t hxp_idl_decode_message(const hxp_service_object* svc, uint32_t kind, uint16_t msg_id, const void* body,
                               uint32_t body_len, void* c_struct, uint32_t c_len);
int32_t hxp_idl_encode_result_tlv(uint16_t result, uint16_t error, void* buf, uint32_t buf_len);
uint32_t hxp_idl_result_tlv_len(void);
int32_t hxp_idl_service_id(const hxp_service_object* svc, uint32_t* out);
int32_t hxp_idl_version_of(const hxp_service_object* svc, uint32_t* out);
int32_t hxp_idl_max_service_len(const hxp_service_object* svc, uint32_t* out);
int32_t hxp_idl_minor_version_of(const hxp_service_object* svc, uint32_t* out);
const hxp_service_object* hxp_idl_parent_of(const hxp_service_object* svc);
int32_t hxp_idl_message_max_len(const hxp_service_object* svc, uint32_t kind, uint16_t msg_id, uint32_t* out);
// The same, under the name the radio clients use.
int32_t hxp_idl_get_max_message_len(const hxp_service_object* svc, uint32_t kind, uint16_t msg_id, uint32_t* out);
int32_t hxp_idl_message_c_size(const hxp_service_object* svc, uint32_t kind, uint16_t msg_id, uint32_t* out);
int32_t hxp_idl_max_c_size(const hxp_service_object* svc, uint32_t* out);
int32_t hxp_idl_set_parent(hxp_service_object* child, const hxp_service_object* parent);

// The 7-byte header.
struct hxp_header {
  uint8_t ctl_flag;
  uint16_t txn_id;
  uint16_t msg_id;
  uint16_t msg_len;
};
void hxp_header_encode(const hxp_header* h, uint8_t out[HXP_HEADER_LEN]);
void hxp_header_decode(const uint8_t in[HXP_HEADER_LEN], hxp_header* h);
