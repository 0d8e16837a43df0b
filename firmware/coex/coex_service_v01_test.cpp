// The modem coexistence service's message tables through the message codec: the
// version check, the service's sizes and message counts, a WWAN state indication with
// every element (built by the service peer from the wire format) decoded into its
// record, and the registration request with all seven switches encoded.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "coex_hxp_test_support.h"
#include "coex_service_v01.h"
#include "hxp_idl.h"
#include "peer_coex_service.h"

namespace {

using sim::CoexServicePeer;

const hxp_service_object* service() { return coex_get_service_object_v01(1, 14, 6); }

// Type, 16-bit length, value: the body of a message as the wire carries it.
std::vector<uint8_t> body_of(const std::vector<sim::hxp::Tlv>& tlvs) {
  std::vector<uint8_t> out;
  for (const sim::hxp::Tlv& t : tlvs) {
    out.push_back(t.type);
    out.push_back(static_cast<uint8_t>(t.value.size()));
    out.push_back(static_cast<uint8_t>(t.value.size() >> 8));
    out.insert(out.end(), t.value.begin(), t.value.end());
  }
  return out;
}

}  // namespace

TEST(CoexService, AnswersOnlyForItsVersionWithItsSizesAndCounts) {
  struct Version {
    uint32_t major, minor, tool;
    bool answers;
  } versions[] = {{1, 14, 6, true},   {2, 14, 6, false}, {1, 15, 6, false}, {1, 14, 7, false},
                  {0, 14, 6, false},  {1, 13, 6, false}, {1, 14, 5, false}};
  for (const Version& v : versions)
    EXPECT_EQ(coex_get_service_object_v01(v.major, v.minor, v.tool) != nullptr, v.answers)
        << v.major << "." << v.minor << " tool " << v.tool;

  const hxp_service_object* svc = service();
  ASSERT_NE(svc, nullptr);
  uint32_t id = 0, version = 0, minor = 0, max = 0;
  EXPECT_EQ(hxp_idl_service_id(svc, &id), 0);
  EXPECT_EQ(id, 0x22u);
  EXPECT_EQ(hxp_idl_version_of(svc, &version), 0);
  EXPECT_EQ(version, 1u);
  EXPECT_EQ(hxp_idl_minor_version_of(svc, &minor), 0);
  EXPECT_EQ(minor, 14u);
  EXPECT_EQ(hxp_idl_max_service_len(svc, &max), 0);
  EXPECT_EQ(max, 8204u);
  EXPECT_EQ(svc->n_msgs[0], 27u);
  EXPECT_EQ(svc->n_msgs[1], 27u);
  EXPECT_EQ(svc->n_msgs[2], 7u);

  // Largest bodies: the registration request 28, its response 7, the indication 2129;
  // the 26 other requests (0x21..0x3A) and six other indications (0x22..0x27) exist.
  coex_test::expect_message_lens(svc, {
      {HXP_IDL_REQUEST, 0x20, true, 28},      {HXP_IDL_RESPONSE, 0x20, true, 7},
      {HXP_IDL_INDICATION, 0x21, true, 2129}, {HXP_IDL_REQUEST, 0x3A, true, 0},
      {HXP_IDL_RESPONSE, 0x3A, true, 7},      {HXP_IDL_REQUEST, 0x3B, false, 0},
      {HXP_IDL_REQUEST, 0x1F, false, 0},      {HXP_IDL_INDICATION, 0x27, true, 0},
      {HXP_IDL_INDICATION, 0x28, false, 0},   {HXP_IDL_INDICATION, 0x20, false, 0},
  });
}

// Every element at once, each band set with its own entries: each lands in its own
// place of the 2168-byte record, with its presence byte and count.
TEST(CoexService, AWwanStateIndicationWithEveryElementDecodesIntoItsRecord) {
  CoexServicePeer::WwanState s;
  s.lte_band_info = std::vector<uint32_t>{2350000, 20000, 2360000, 10000};
  s.tdd_config = 5;
  s.off_period_ms = 321;
  const CoexServicePeer::SetType types[] = {CoexServicePeer::kLte,  CoexServicePeer::kTdscdma, CoexServicePeer::kGsm1,
                                            CoexServicePeer::kOnex, CoexServicePeer::kHdr,     CoexServicePeer::kWcdma,
                                            CoexServicePeer::kGsm2, CoexServicePeer::kGsm3};
  for (uint32_t i = 0; i < COEX_SETS; ++i) {
    std::vector<CoexServicePeer::Band> bands;
    for (uint32_t k = 0; k <= i; ++k)  // set i holds i + 1 entries; the last holds 16
      bands.push_back({1000000 * (i + 1) + k, 100 * (i + 1) + k, (k & 1) ? CoexServicePeer::kDownlink : CoexServicePeer::kUplink});
    if (i + 1 == COEX_SETS)
      while (bands.size() < COEX_MAX_BAND_SET_V01) bands.push_back({7, 8, 3});
    s.sets.push_back({types[i], bands});
  }
  const std::vector<uint8_t> body = body_of(CoexServicePeer::tlvs_of(s));
  coex_wwan_state_ind_msg_v01 ind;
  std::memset(&ind, 0xAB, sizeof ind);
  ASSERT_EQ(hxp_idl_decode_message(service(), HXP_IDL_INDICATION, COEX_WWAN_STATE_IND_V01, body.data(),
                                   static_cast<uint32_t>(body.size()), &ind, sizeof ind),
            0);
  EXPECT_EQ(ind.lte_band_info_valid, 1);
  EXPECT_EQ(ind.lte_band_info.ul_freq, 2350000u);
  EXPECT_EQ(ind.lte_band_info.ul_bandwidth, 20000u);
  EXPECT_EQ(ind.lte_band_info.dl_freq, 2360000u);
  EXPECT_EQ(ind.lte_band_info.dl_bandwidth, 10000u);
  EXPECT_EQ(ind.lte_tdd_info_valid, 1);
  EXPECT_EQ(ind.lte_tdd_info.frame_offset, 0u);
  EXPECT_EQ(ind.lte_tdd_info.tdd_config, 5u);
  EXPECT_EQ(ind.lte_tdd_info.ul_prefix, 0u);
  EXPECT_EQ(ind.lte_off_period_valid, 1);
  EXPECT_EQ(ind.lte_off_period, 321u);
  for (uint32_t i = 0; i < COEX_SETS; ++i) {
    SCOPED_TRACE(i);
    const coex_band_set_v01& set = ind.sets[i];
    EXPECT_EQ(set.valid, 1);
    const uint32_t n = i + 1 == COEX_SETS ? COEX_MAX_BAND_SET_V01 : i + 1;
    ASSERT_EQ(set.len, n);
    for (uint32_t k = 0; k <= i && k < n; ++k) {
      EXPECT_EQ(set.set[k].freq, 1000000 * (i + 1) + k) << k;
      EXPECT_EQ(set.set[k].bandwidth, 100 * (i + 1) + k) << k;
      EXPECT_EQ(set.set[k].direction, (k & 1) ? COEX_DL_V01 : COEX_UL_V01) << k;
    }
  }

  // Nothing present: every presence byte and count 0.
  std::memset(&ind, 0xAB, sizeof ind);
  ASSERT_EQ(hxp_idl_decode_message(service(), HXP_IDL_INDICATION, COEX_WWAN_STATE_IND_V01, nullptr, 0, &ind, sizeof ind), 0);
  EXPECT_EQ(ind.lte_band_info_valid, 0);
  EXPECT_EQ(ind.lte_tdd_info_valid, 0);
  EXPECT_EQ(ind.lte_off_period_valid, 0);
  for (const coex_band_set_v01& set : ind.sets) EXPECT_EQ(set.valid, 0);

  // A band set of 17 entries is more than the array holds: refused.
  CoexServicePeer::WwanState over;
  over.sets.push_back({CoexServicePeer::kGsm3, std::vector<CoexServicePeer::Band>(17, {1, 2, 1})});
  const std::vector<uint8_t> big = body_of(CoexServicePeer::tlvs_of(over));
  EXPECT_NE(hxp_idl_decode_message(service(), HXP_IDL_INDICATION, COEX_WWAN_STATE_IND_V01, big.data(),
                                   static_cast<uint32_t>(big.size()), &ind, sizeof ind),
            0);
}

// The registration request's seven switches are the u8 elements 0x10..0x16, in order.
TEST(CoexService, TheRegistrationRequestCarriesEachSwitchAsItsOwnElement) {
  coex_indication_register_req_msg_v01 req{};
  for (uint32_t i = 0; i < 7; ++i) req.sw[i] = {1, static_cast<uint8_t>(0x40 + i)};
  uint8_t buf[64];
  uint32_t len = 0;
  ASSERT_EQ(hxp_idl_encode_message(service(), HXP_IDL_REQUEST, COEX_INDICATION_REGISTER_REQ_V01, &req, sizeof req, buf,
                                   sizeof buf, &len),
            0);
  ASSERT_EQ(len, 28u);
  for (uint32_t i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(buf[4 * i], 0x10 + i);
    EXPECT_EQ(buf[4 * i + 1], 1);
    EXPECT_EQ(buf[4 * i + 2], 0);
    EXPECT_EQ(buf[4 * i + 3], 0x40 + i);
  }
  // Only switch 3: one element.
  req = {};
  req.sw[3] = {1, 1};
  ASSERT_EQ(hxp_idl_encode_message(service(), HXP_IDL_REQUEST, COEX_INDICATION_REGISTER_REQ_V01, &req, sizeof req, buf,
                                   sizeof buf, &len),
            0);
  ASSERT_EQ(len, 4u);
  EXPECT_EQ(buf[0], 0x13);
  EXPECT_EQ(buf[3], 1);
}
