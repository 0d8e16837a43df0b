// The message-protocol test interface (service 0x0F, IDL 1.5, library 5): its
// service object and the message structures of the messages the ping service
// and the inter-processor suites use.
#pragma once

#include <cstdint>

#include "hxp_idl.h"

// Fixes the ids, the size limits and the in-memory layout of the messages. The description tables
// address these structures by byte offset, and find an optional field's valid flag by its distance
// before the value, so field order and padding matter. A sender sets the flag to have the field
// encoded; with the flag at 0 the field is left out. Lengths are 32-bit in memory but narrower
// when encoded.
constexpr uint32_t TEST_SERVICE_ID_V01 = 0x0F;
constexpr uint16_t TEST_FIXED_V01 = 0x20;
constexpr uint16_t TEST_DATA_V01 = 0x21;
constexpr uint16_t TEST_LARGE_DATA_V01 = 0x22;
constexpr uint16_t TEST_DATA_IND_REG_V01 = 0x23;
constexpr uint16_t TEST_DATA_IND_V01 = 0x24;
constexpr uint16_t TEST_NAME_V01 = 0x25;
constexpr uint16_t TEST_NULL_V01 = 0x26;
constexpr uint32_t TEST_MAX_NAME_LEN_V01 = 255;
constexpr uint32_t TEST_MED_DATA_SIZE_V01 = 8192;
// With its 2-byte count the data TLV is 65002 bytes long, which still fits the TLV's 16-bit
// length.
constexpr uint32_t TEST_LARGE_MAX_DATA_SIZE_V01 = 65000;

// The service object for (IDL major, IDL minor, library version) = (1, 5, 5); null otherwise.
const hxp_service_object* test_get_service_object_v01(uint32_t idl_major, uint32_t idl_minor,
                                                      uint32_t library_version);

struct test_name_type_v01 {
  // Encoded as a single byte, so 255 is the most it can express.
  uint32_t name_len;
  // The length alone marks the end: a name of 255 characters leaves no room for a terminating
  // null.
  char name[TEST_MAX_NAME_LEN_V01];
};
struct test_response_type_v01 {
  // Both fields are 32-bit here, but together they take 4 bytes in the encoded result TLV.
  int32_t result;
  int32_t error;
};
struct test_ping_req_msg_v01 {
  char ping[4];
  uint8_t client_name_valid;
  test_name_type_v01 client_name;
};
struct test_ping_resp_msg_v01 {
  // Stays first, because the tables describe the result at offset 0.
  test_response_type_v01 resp;
  uint8_t pong_valid;
  char pong[4];
  uint8_t service_name_valid;
  test_name_type_v01 service_name;
};
struct test_ping_ind_msg_v01 {
  char hello[5];
  uint8_t service_name_valid;
  test_name_type_v01 service_name;
};
struct test_data_type_v01 {
  // Count of the bytes in use, encoded in 16 bits. It must directly precede data, since the tables
  // look for it 4 bytes back.
  uint32_t data_len;
  uint8_t data[TEST_MED_DATA_SIZE_V01];
};
struct test_large_data_type_v01 {
  uint32_t data_len;
  uint8_t data[TEST_LARGE_MAX_DATA_SIZE_V01];
};
struct test_data_req_msg_v01 {
  test_data_type_v01 data;
  uint8_t client_name_valid;
  test_name_type_v01 client_name;
};
struct test_data_resp_msg_v01 {
  test_response_type_v01 resp;
  // Covers data_len and the bytes together; a set flag with data_len 0 still sends the TLV, with
  // count 0.
  uint8_t data_valid;
  test_data_type_v01 data;
  uint8_t service_name_valid;
  test_name_type_v01 service_name;
};
struct test_large_data_req_msg_v01 {
  test_large_data_type_v01 data;
  uint8_t client_name_valid;
  test_name_type_v01 client_name;
};
struct test_large_data_resp_msg_v01 {
  test_response_type_v01 resp;
  uint8_t data_valid;
  test_large_data_type_v01 data;
  uint8_t service_name_valid;
  test_name_type_v01 service_name;
};
struct test_data_ind_reg_req_msg_v01 {
  uint8_t num_inds_valid;
  // Aligned to 2, so a padding byte separates it from its flag and the distance is 2.
  uint16_t num_inds;
  uint8_t ind_size_valid;
  uint16_t ind_size;
  uint8_t ind_delay_valid;
  uint16_t ind_delay;
  uint8_t report_valid;
  uint16_t report;
  uint8_t client_name_valid;
  test_name_type_v01 client_name;
};
struct test_name_resp_msg_v01 {  // the responses of 0x23, 0x25 and 0x26
  test_response_type_v01 resp;
  uint8_t service_name_valid;
  test_name_type_v01 service_name;
};
struct test_data_ind_msg_v01 {
  test_data_type_v01 data;
  uint8_t service_name_valid;
  test_name_type_v01 service_name;
  uint8_t sum_valid;
  // Lies behind the data and the name, at offset 8464.
  uint32_t sum;
};
struct test_name_req_msg_v01 {
  uint8_t client_name_valid;
  test_name_type_v01 client_name;
};
