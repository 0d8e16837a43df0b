// L2CAP profile tracking on a link record: the signalling in both directions sets
// and clears the profile flags; LLM event 20 reports reportable changes only.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bt_core.h"
#include "bt_hci_fixture.h"
#include "bt_l2cap_track.h"
#include "firmware_test.h"
#include "llm_lmp_test_support.h"
#include "llm_test_task.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kToHost = 1, kFromHost = 0;

Bytes acl(uint16_t handle, const Bytes& l2cap_payload, uint16_t cid) {
  const uint16_t len = static_cast<uint16_t>(l2cap_payload.size());
  const uint16_t total = static_cast<uint16_t>(len + 4);
  Bytes b = {static_cast<uint8_t>(handle), static_cast<uint8_t>(0x20 | handle >> 8), static_cast<uint8_t>(total),
             static_cast<uint8_t>(total >> 8), static_cast<uint8_t>(len), static_cast<uint8_t>(len >> 8),
             static_cast<uint8_t>(cid), static_cast<uint8_t>(cid >> 8)};
  b.insert(b.end(), l2cap_payload.begin(), l2cap_payload.end());
  return b;
}
Bytes lo_hi(uint16_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
Bytes signal(uint8_t code, uint8_t id, const std::vector<uint16_t>& fields) {
  Bytes b = {code, id, static_cast<uint8_t>(2 * fields.size()), 0};
  for (uint16_t f : fields) {
    const Bytes w = lo_hi(f);
    b.insert(b.end(), w.begin(), w.end());
  }
  return acl(1, b, 0x0001);
}
Bytes conn_req(uint16_t psm, uint16_t scid) { return signal(2, 1, {psm, scid}); }
Bytes conn_rsp(uint16_t dcid, uint16_t scid, uint16_t result) { return signal(3, 1, {dcid, scid, result, 0}); }
Bytes disc_req(uint16_t dcid, uint16_t scid) { return signal(6, 2, {dcid, scid}); }
Bytes avdtp(uint16_t cid, uint8_t signal_id) { return acl(1, {0x00, signal_id, 0x04}, cid); }

struct Step {
  Bytes packet;
  uint32_t direction;
};

// Runs the steps on a fresh master link and returns its flags after each.
std::vector<uint16_t> run(sim::Chip& chip, const std::vector<Step>& steps) {
  static const std::vector<Step>* s;
  static std::vector<uint16_t> flags;
  s = &steps;
  flags.clear();
  llm_test::on_task(chip, [] {
    static LLM_LmRecord* conn;
    if (!conn) conn = lmp_test::make_link(true, 1);
    if (!conn) return;
    LLM_LinkRecord* r = conn->link;
    r->profile_flags = 0;
    r->l2cap_directions = 0;
    for (const Step& st : *s) {
      BT_L2capTrack(r, st.packet.data(), st.direction);
      flags.push_back(r->profile_flags);
    }
  });
  return flags;
}

}  // namespace

FW_TEST(BtL2capTrack, SignallingSetsAndClearsProfiles) {
  bt_test::Bt bt(chip);
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::vector<uint16_t> flags;
  };
  const Case cases[] = {
      {"a remote RFCOMM request and the host's success response",
       {{conn_req(3, 0x0041), kToHost}, {conn_rsp(0x0070, 0x0041, 0), kFromHost}},
       {0x0010, 0x0020}},
      {"a response travelling the same way as its request changes nothing",
       {{conn_req(3, 0x0041), kToHost}, {conn_rsp(0x0070, 0x0041, 0), kToHost}},
       {0x0010, 0x0010}},
      {"a pending result completes like success; a refusal does not",
       {{conn_req(17, 0x0042), kFromHost}, {conn_rsp(0x0050, 0x0042, 1), kToHost},
        {conn_req(15, 0x0043), kFromHost}, {conn_rsp(0x0051, 0x0043, 4), kToHost}},
       {0x0004, 0x0008, 0x0048, 0x0048}},
      {"AVDTP start and suspend; a second AVDTP request while A2DP is up is ignored",
       {{conn_req(25, 0x0044), kFromHost}, {conn_rsp(0x0060, 0x0044, 0), kToHost},
        {conn_req(25, 0x0045), kFromHost}, {avdtp(0x0060, 7), kFromHost}, {avdtp(0x0044, 9), kToHost}},
       {0x0001, 0x0002, 0x0002, 0x0102, 0x0002}},
      {"a response to an unseen PSM 0x1487 request changes nothing",
       {{conn_req(3, 0x0041), kToHost}, {conn_rsp(0x0071, 0x0099, 0), kFromHost}},
       {0x0010, 0x0010}},
      {"a large RFCOMM packet, cleared by streaming; not set while streaming",
       {{conn_req(3, 0x0041), kToHost}, {conn_rsp(0x0070, 0x0041, 0), kFromHost},
        {acl(1, Bytes(400, 0x11), 0x0070), kToHost},
        {conn_req(25, 0x0044), kFromHost}, {conn_rsp(0x0060, 0x0044, 0), kToHost},
        {avdtp(0x0060, 7), kFromHost}, {acl(1, Bytes(400, 0x11), 0x0070), kToHost}},
       {0x0010, 0x0020, 0x0220, 0x0221, 0x0222, 0x0122, 0x0122}},
      {"the remote's disconnection of RFCOMM",
       {{conn_req(3, 0x0041), kToHost}, {conn_rsp(0x0070, 0x0041, 0), kFromHost},
        {disc_req(0x0070, 0x0041), kToHost}},
       {0x0010, 0x0020, 0x0000}},
      {"a packet on handle 0 and truncated signalling are ignored",
       {{[] { Bytes b = conn_req(3, 0x41); b[0] = 0; return b; }(), kToHost},
        {[] { Bytes b = conn_req(3, 0x41); b[2] = 8; return b; }(), kToHost}},
       {0x0000, 0x0000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(run(chip, c.steps), c.flags);
  }
}

FW_TEST(BtL2capTrack, ProfileMessageBits) {
  struct Case {
    uint16_t flags;
    uint32_t bits;
  };
  const Case cases[] = {
      {0x0020, 1 | 128},  {0x0102, 2 | 128}, {0x0122, 3 | 128}, {0x0008, 4 | 128},
      {0x0080, 8 | 128},  {0x0200, 16 | 128}, {0x0800, 16 | 128}, {0x0011, 128},
  };
  for (const Case& c : cases) EXPECT_EQ(BT_L2capProfileBits(c.flags, 1), c.bits) << std::hex << c.flags;
  EXPECT_EQ(BT_L2capProfileBits(0x0020, 3), 1u);
}

// LLM event 20: a change in requested bits only logs "Not updating CxM"; an
// established channel is reported, with its status line.
FW_TEST(BtL2capTrack, EventReportsOnlyReportableChanges) {
  bt_test::Bt bt(chip);
  diag_test::Host diag(chip);
  diag.connect();
  diag.enable_messages(0x1f);
  diag.ctrl(sim::DiagHost::LogMask(1, 3, 1, std::vector<uint8_t>(258, 0xFF)));
  auto texts = [&] {
    diag.pump();
    std::vector<std::string> out;
    for (const sim::DiagMessage& m : diag.decoder.messages) out.push_back(m.text);
    return out;
  };
  auto count = [](const std::vector<std::string>& t, const std::string& s) {
    size_t n = 0;
    for (const std::string& x : t) n += x.find(s) != std::string::npos;
    return n;
  };
  (void)run(chip, {{conn_req(3, 0x0041), kToHost}});
  chip.run_for(20 * bt_test::kMs);
  std::vector<std::string> t = texts();
  EXPECT_EQ(count(t, "Last Setting 0 current Setting 10"), 1u);
  EXPECT_EQ(count(t, "Not updating CxM"), 1u);
  llm_test::on_task(chip, [] {
    LLM_LinkRecord* r = LLM_linkTable[1].record;
    const Bytes rsp = conn_rsp(0x0070, 0x0041, 0);
    BT_L2capTrack(r, rsp.data(), kFromHost);
  });
  chip.run_for(20 * bt_test::kMs);
  t = texts();
  EXPECT_EQ(count(t, "Not updating CxM"), 1u);
  EXPECT_EQ(count(t, "BB L2CAP Conn Status: Est RFCOMM"), 1u);
  EXPECT_EQ(BT_L2capGlobalSummary, 0x0020);
}
