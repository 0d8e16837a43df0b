// The firmware's codec and the peers' own encoder (built from the wire tables
// alone) agree byte for byte on random valid messages of the test interface,
// and what the peer encodes decodes to the structure it came from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "peer_hxp.h"
#include "test_service_v01.h"

namespace {

namespace hx = sim::hxp;
using bytes = std::vector<uint8_t>;

const hxp_service_object* svc() { return test_get_service_object_v01(1, 5, 5); }

// The seed is fixed, so each run draws the same sequence and a failing round comes back when the
// test is run again.
struct Rng {
  std::mt19937 g{20261227};
  // Gives 0 to n - 1, so below(8193) can reach 8192; n must not be 0.
  uint32_t below(uint32_t n) { return static_cast<uint32_t>(g() % n); }
  bytes data(uint32_t n) {
    bytes b(n);
    for (auto& x : b) x = static_cast<uint8_t>(g());
    return b;
  }
  std::string text(uint32_t n) {
    std::string s(n, 'a');
    for (auto& c : s) c = static_cast<char>('a' + below(26));
    return s;
  }
};

// Writes no terminator, as name_len carries the length; the caller keeps s within n.name.
void set_name(test_name_type_v01& n, const std::string& s) {
  n.name_len = static_cast<uint32_t>(s.size());
  std::memcpy(n.name, s.data(), s.size());
}

// Encodes m with the firmware and compares the result with the peer's body, then decodes the
// peer's bytes and compares the structures. m and peer must describe the same message, and m must
// start zeroed, since the last comparison covers unused array space too.
template <typename T>
void agree(uint32_t kind, uint16_t id, const T& m, const hx::Message& peer) {
  bytes fw(70000);
  uint32_t n = 0;
  ASSERT_EQ(hxp_idl_encode_message(svc(), kind, id, &m, sizeof m, fw.data(), static_cast<uint32_t>(fw.size()), &n), 0);
  fw.resize(n);
  bytes wire = hx::encode(peer);
  // The peer's first 7 bytes are the header (flag 1, transaction 2, message id 2, length 2); the
  // firmware's codec deals in bodies alone, so they are skipped here and in the decode.
  ASSERT_EQ(bytes(wire.begin() + 7, wire.end()), fw);
  auto back = std::make_unique<T>();
  ASSERT_EQ(hxp_idl_decode_message(svc(), kind, id, wire.data() + 7, static_cast<uint32_t>(wire.size() - 7), back.get(),
                                   sizeof(T)), 0);
  EXPECT_EQ(std::memcmp(back.get(), &m, sizeof m), 0);
}

}  // namespace

TEST(TestServiceV01Wire, FirmwareCodecAndPeerEncoderAgreeOnRandomMessages) {
  Rng r;
  for (int round = 0; round < 200; round++) {
    SCOPED_TRACE(round);
    // Data request 0x21: data of 0..8192 bytes, a name or none.
    auto req = std::make_unique<test_data_req_msg_v01>();
    *req = {};
    bytes data = r.data(r.below(8193));
    req->data.data_len = static_cast<uint32_t>(data.size());
    std::copy(data.begin(), data.end(), req->data.data);
    hx::Message pm{0, 1, 0x21, {{0x01, hx::counted16(data)}}};
    if (r.below(2)) {
      // The length runs from 0 to 255, and an empty name is still sent and marked valid.
      std::string name = r.text(r.below(256));
      req->client_name_valid = 1;
      set_name(req->client_name, name);
      pm.tlvs.push_back({0x10, hx::name(name)});
    }
    agree(HXP_IDL_REQUEST, 0x21, *req, pm);

    // Indication registration 0x23: any subset of its optional TLVs.
    test_data_ind_reg_req_msg_v01 reg{};
    hx::Message pr{0, 2, 0x23, {}};
    // Both arrays follow TLV order, so index i goes with type 0x10 + i: i = 2 is ind_delay, sent
    // as 0x12.
    uint16_t* fields[] = {&reg.num_inds, &reg.ind_size, &reg.ind_delay, &reg.report};
    uint8_t* valids[] = {&reg.num_inds_valid, &reg.ind_size_valid, &reg.ind_delay_valid, &reg.report_valid};
    for (int i = 0; i < 4; i++) {
      // A skipped field stays 0 with its valid flag clear, and the decoded structure must show the
      // same.
      if (!r.below(2)) continue;
      *valids[i] = 1;
      *fields[i] = static_cast<uint16_t>(r.g());
      pr.tlvs.push_back({static_cast<uint8_t>(0x10 + i), hx::u16(*fields[i])});
    }
    agree(HXP_IDL_REQUEST, 0x23, reg, pr);

    // Indication 0x24 with a sum.
    auto ind = std::make_unique<test_data_ind_msg_v01>();
    *ind = {};
    bytes idata = r.data(r.below(64));
    ind->data.data_len = static_cast<uint32_t>(idata.size());
    std::copy(idata.begin(), idata.end(), ind->data.data);
    ind->sum_valid = 1;
    ind->sum = r.g();
    agree(HXP_IDL_INDICATION, 0x24, *ind, {4, 3, 0x24, {{0x01, hx::counted16(idata)}, {0x11, hx::u32(ind->sum)}}});

    // Ping response 0x20 with a result that may report failure.
    test_ping_resp_msg_v01 pong{};
    // Result and error are drawn apart, so result 0 can come with a nonzero error; the codec must
    // carry both unchanged.
    pong.resp.result = static_cast<int32_t>(r.below(2));
    pong.resp.error = static_cast<int32_t>(r.below(0x60));
    pong.pong_valid = 1;
    std::memcpy(pong.pong, "pong", 4);
    agree(HXP_IDL_RESPONSE, 0x20, pong,
          {2, 4, 0x20,
           {{0x02, hx::result(static_cast<uint16_t>(pong.resp.result), static_cast<uint16_t>(pong.resp.error))},
            {0x10, bytes{'p', 'o', 'n', 'g'}}}});
  }
}

TEST(TestServiceV01Wire, PeerParserRefusesBodiesThatDoNotTile) {
  hx::Message m;
  std::string why;
  // The length field says 7: one type byte, two length bytes and the four of "ping".
  EXPECT_TRUE(hx::parse({0x00, 0x05, 0x00, 0x20, 0x00, 0x07, 0x00, 0x01, 0x04, 0x00, 'p', 'i', 'n', 'g'}, &m, &why));
  EXPECT_EQ(m.msg_id, 0x20);
  EXPECT_EQ(m.txn, 5);
  ASSERT_NE(m.find(0x01), nullptr);
  EXPECT_FALSE(hx::parse({0x00, 0x05, 0x00, 0x20, 0x00, 0x08, 0x00, 0x01, 0x04, 0x00, 'p', 'i', 'n', 'g'}, &m, &why));
  EXPECT_EQ(why, "message length differs from the body");
  // The length 4 matches the 4 body bytes, so the length check passes; the TLV then claims 4 value
  // bytes where 1 is left.
  EXPECT_FALSE(hx::parse({0x00, 0x05, 0x00, 0x20, 0x00, 0x04, 0x00, 0x01, 0x04, 0x00, 'p'}, &m, &why));
  EXPECT_EQ(why, "TLV runs past the body");
  EXPECT_FALSE(hx::parse({0x01, 0x05, 0x00, 0x20, 0x00, 0x00, 0x00}, &m, &why));
  EXPECT_EQ(why, "control flag");
}

// The data requests' byte counts are bounded (8192 for 0x21, 65000 for 0x22): a
// request at the bound decodes, one byte more is refused.
TEST(TestServiceV01Wire, DataRequestsUpToTheirBounds) {
  Rng r;
  auto req = std::make_unique<test_large_data_req_msg_v01>();
  *req = {};
  const bytes data = r.data(65000);
  req->data.data_len = 65000;
  std::copy(data.begin(), data.end(), req->data.data);
  req->client_name_valid = 1;
  set_name(req->client_name, "kpi");
  agree(HXP_IDL_REQUEST, 0x22, *req, {0, 1, 0x22, {{0x01, hx::counted16(data)}, {0x10, hx::name("kpi")}}});

  struct Row {
    uint16_t id;
    uint32_t count;
    bool ok;
  } rows[] = {{0x21, 8192, true}, {0x21, 8193, false}, {0x22, 65000, true}, {0x22, 65001, false}};
  for (const Row& row : rows) {
    // Even 65001 fits a 16-bit count, so it does not wrap to a small number and the refusal comes
    // from the bound.
    const bytes wire = hx::encode({0, 1, row.id, {{0x01, hx::counted16(r.data(row.count))}}});
    auto back = std::make_unique<test_large_data_req_msg_v01>();
    // The buffer is the large request's structure for both ids, while the size passed is that of
    // the id's own structure.
    const uint32_t size = row.id == 0x21 ? sizeof(test_data_req_msg_v01) : sizeof(test_large_data_req_msg_v01);
    EXPECT_EQ(row.ok, hxp_idl_decode_message(svc(), HXP_IDL_REQUEST, row.id, wire.data() + 7,
                                             static_cast<uint32_t>(wire.size() - 7), back.get(), size) == 0)
        << std::hex << row.id << std::dec << " " << row.count;
  }
}

// The null request 0x26 and the indication 0x26 carry no
// body: nothing to encode and no structure needed.
TEST(TestServiceV01Wire, BodilessMessagesNeedNoStructure) {
  for (const uint32_t kind : {HXP_IDL_REQUEST, HXP_IDL_INDICATION}) {
    uint8_t buf[16] = {};
    // Starts at 99 so that the 0 checked below must have been written by the encoder.
    uint32_t n = 99;
    EXPECT_EQ(0, hxp_idl_encode_message(svc(), kind, 0x26, nullptr, 0, buf, sizeof buf, &n)) << kind;
    EXPECT_EQ(0u, n) << kind;
    EXPECT_EQ(0, hxp_idl_decode_message(svc(), kind, 0x26, nullptr, 0, nullptr, 0)) << kind;
  }
}
