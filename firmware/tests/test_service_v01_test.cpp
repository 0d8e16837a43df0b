// The test interface's tables: every message's largest length is what its
// description encodes for a structure filled to every maximum, and the ping
// messages encode as the protocol's worked example.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "test_service_v01.h"

namespace {

// Tests the service tables through the public hxp_idl functions. Case hides the structure type
// behind a fill function on raw memory, so one loop can take each message kind through the same
// steps: size, largest length, encode, decode. The fill helpers set arrays and lengths to their
// maxima, which makes the encoded length equal to the table's hand-written one if both are right.
// Short messages are then compared byte by byte.
const hxp_service_object* svc() { return test_get_service_object_v01(1, 5, 5); }

// Fills the whole array without a terminator, as name_len gives the end.
void full_name(test_name_type_v01& n) {
  n.name_len = TEST_MAX_NAME_LEN_V01;
  std::memset(n.name, 'n', sizeof n.name);
}
template <typename D>
void full_data(D& d) {
  // The array's own capacity, so the same template fills the 8192-byte and the 65000-byte type.
  d.data_len = sizeof d.data;
  std::memset(d.data, 0xA5, sizeof d.data);
}

struct Case {
  uint32_t kind;
  uint16_t id;
  size_t size;
  // The memory passed in must be at least size bytes and zeroed, since the fill functions set just
  // some of the fields.
  std::function<void(void*)> fill;
};

template <typename T>
Case make(uint32_t kind, uint16_t id, std::function<void(T&)> f) {
  // f is captured by value, so the Case keeps its own copy after make returns.
  return {kind, id, sizeof(T), [f](void* p) { f(*static_cast<T*>(p)); }};
}

}  // namespace

TEST(TestServiceV01, OnlyVersionOneFiveFiveHasAnObject) {
  ASSERT_NE(svc(), nullptr);
  // The library version or the major version being off by one is enough for null.
  EXPECT_EQ(test_get_service_object_v01(1, 5, 4), nullptr);
  EXPECT_EQ(test_get_service_object_v01(2, 5, 5), nullptr);
  uint32_t v = 0;
  EXPECT_EQ(hxp_idl_service_id(svc(), &v), 0);
  EXPECT_EQ(v, 0x0Fu);
  EXPECT_EQ(hxp_idl_minor_version_of(svc(), &v), 0);
  EXPECT_EQ(v, 5u);
  EXPECT_EQ(hxp_idl_max_service_len(svc(), &v), 0);
  EXPECT_EQ(v, 65271u);
  EXPECT_EQ(hxp_idl_parent_of(svc()), nullptr);
}

TEST(TestServiceV01, EveryLargestLengthIsWhatAFullStructureEncodesTo) {
  const uint32_t Q = HXP_IDL_REQUEST, S = HXP_IDL_RESPONSE, I = HXP_IDL_INDICATION;
  const Case cases[] = {
      make<test_ping_req_msg_v01>(Q, 0x20, [](auto& m) {
        std::memcpy(m.ping, "ping", 4);
        m.client_name_valid = 1;
        full_name(m.client_name);
      }),
      make<test_data_req_msg_v01>(Q, 0x21, [](auto& m) {
        full_data(m.data);
        m.client_name_valid = 1;
        full_name(m.client_name);
      }),
      make<test_large_data_req_msg_v01>(Q, 0x22, [](auto& m) {
        full_data(m.data);
        m.client_name_valid = 1;
        full_name(m.client_name);
      }),
      make<test_data_ind_reg_req_msg_v01>(Q, 0x23, [](auto& m) {
        m.num_inds_valid = m.ind_size_valid = m.ind_delay_valid = m.report_valid = 1;
        m.client_name_valid = 1;
        full_name(m.client_name);
      }),
      make<test_name_req_msg_v01>(Q, 0x25, [](auto& m) {
        m.client_name_valid = 1;
        full_name(m.client_name);
      }),
      make<test_ping_resp_msg_v01>(S, 0x20, [](auto& m) {
        // pong keeps its zero bytes: the array has a fixed length, so its content does not affect
        // the encoded size.
        m.pong_valid = m.service_name_valid = 1;
        full_name(m.service_name);
      }),
      make<test_data_resp_msg_v01>(S, 0x21, [](auto& m) {
        m.data_valid = m.service_name_valid = 1;
        full_data(m.data);
        full_name(m.service_name);
      }),
      make<test_large_data_resp_msg_v01>(S, 0x22, [](auto& m) {
        m.data_valid = m.service_name_valid = 1;
        full_data(m.data);
        full_name(m.service_name);
      }),
      make<test_name_resp_msg_v01>(S, 0x23, [](auto& m) {
        // 0x23, 0x25 and 0x26 share this structure but have separate table entries, so each id is
        // tested by itself.
        m.service_name_valid = 1;
        full_name(m.service_name);
      }),
      make<test_name_resp_msg_v01>(S, 0x25, [](auto& m) {
        m.service_name_valid = 1;
        full_name(m.service_name);
      }),
      make<test_name_resp_msg_v01>(S, 0x26, [](auto& m) {
        m.service_name_valid = 1;
        full_name(m.service_name);
      }),
      make<test_ping_ind_msg_v01>(I, 0x20, [](auto& m) {
        std::memcpy(m.hello, "hello", 5);
        m.service_name_valid = 1;
        full_name(m.service_name);
      }),
      make<test_data_ind_msg_v01>(I, 0x24, [](auto& m) {
        full_data(m.data);
        // With name and sum both present: 8197 + 259 + 7 = 8463 bytes.
        m.service_name_valid = m.sum_valid = 1;
        full_name(m.service_name);
      }),
  };
  // More than the largest body of 65271 bytes, so the buffer does not limit an encoding.
  std::vector<uint8_t> out(70000);
  uint32_t largest = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " id 0x" << std::hex << c.id);
    // Zeroed, so a valid flag that fill does not set stays 0.
    std::vector<uint8_t> m(c.size, 0);
    c.fill(m.data());
    uint32_t size = 0, max = 0, n = 0;
    ASSERT_EQ(hxp_idl_message_c_size(svc(), c.kind, c.id, &size), 0);
    EXPECT_EQ(size, c.size);
    ASSERT_EQ(hxp_idl_message_max_len(svc(), c.kind, c.id, &max), 0);
    ASSERT_EQ(hxp_idl_encode_message(svc(), c.kind, c.id, m.data(), static_cast<uint32_t>(m.size()), out.data(),
                                     static_cast<uint32_t>(out.size()), &n), 0);
    // The request 0x20, for example, gives 3 + 4 for ping and 3 + 1 + 255 for the name, 266 in
    // total.
    EXPECT_EQ(n, max);
    std::vector<uint8_t> back(c.size, 0);
    // The largest body must also be accepted by the decoder, with a target of exactly the
    // structure's size.
    ASSERT_EQ(hxp_idl_decode_message(svc(), c.kind, c.id, out.data(), n, back.data(), static_cast<uint32_t>(c.size)),
              0);
    largest = std::max(largest, max);
  }
  // The same value as the service-wide maximum in the first test; it comes from the 0x22 response.
  EXPECT_EQ(largest, 65271u);
  // Starts at 1, so that a 0 shows the call has written it.
  uint32_t len = 1;
  // Responses are left out because the 0x26 response carries a result and a name.
  for (uint32_t kind : {Q, I}) {
    ASSERT_EQ(hxp_idl_message_max_len(svc(), kind, 0x26, &len), 0);
    EXPECT_EQ(len, 0u);
  }
}

TEST(TestServiceV01, PingRequestAndResponseAreTheWorkedExample) {
  // Zero-initialized, so client_name_valid is 0 and the encoding has no TLV 0x10.
  test_ping_req_msg_v01 req{};
  std::memcpy(req.ping, "ping", 4);
  uint8_t out[300];
  uint32_t n = 0;
  ASSERT_EQ(hxp_idl_encode_message(svc(), HXP_IDL_REQUEST, 0x20, &req, sizeof req, out, sizeof out, &n), 0);
  // One type byte, a 2-byte length with the low byte first, then the value: 7 bytes.
  EXPECT_EQ(std::vector<uint8_t>(out, out + n), (std::vector<uint8_t>{0x01, 0x04, 0x00, 'p', 'i', 'n', 'g'}));
  test_ping_resp_msg_v01 resp{};
  resp.pong_valid = 1;
  std::memcpy(resp.pong, "pong", 4);
  ASSERT_EQ(hxp_idl_encode_message(svc(), HXP_IDL_RESPONSE, 0x20, &resp, sizeof resp, out, sizeof out, &n), 0);
  // The result TLV comes first, with 4 zero bytes for success, and pong follows under TLV 0x10.
  EXPECT_EQ(std::vector<uint8_t>(out, out + n),
            (std::vector<uint8_t>{0x02, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x04, 0x00, 'p', 'o', 'n', 'g'}));
  // A data echo of length 0 still carries TLV 0x10, with count 0.
  auto dresp = std::make_unique<test_data_resp_msg_v01>();
  *dresp = {};
  dresp->data_valid = 1;
  ASSERT_EQ(hxp_idl_encode_message(svc(), HXP_IDL_RESPONSE, 0x21, dresp.get(), sizeof *dresp, out, sizeof out, &n),
            0);
  // Skips the 7 bytes of the result TLV. The length of 2 covers the 16-bit count alone.
  EXPECT_EQ(std::vector<uint8_t>(out + 7, out + n), (std::vector<uint8_t>{0x10, 0x02, 0x00, 0x00, 0x00}));
}
