// HCI Flush and Enhanced Flush from the test host: a handle that names no link is
// answered at once; on a link the command only sets the link's flush request, and
// the answer comes from the frame interrupt's flush step once it has run.
#include <gtest/gtest.h>

#include "bt_core.h"
#include "bt_hci_fixture.h"
#include "firmware_test.h"
#include "llm_lmp_test_support.h"
#include "llm_test_task.h"
#include "slc_acl.h"
#include "slc_acl_frag.h"
#include "sys_db.h"

using bt_test::Bytes;
using lmp_test::make_link;

namespace {
constexpr uint64_t kMs = bt_test::kMs;
LLM_LmRecord* g_conn;
uint8_t g_hci_flush, g_enhanced_flush;

// The events of `codes` the host got after `cmd` and `ms` of virtual time.
std::vector<Bytes> send(sim::Chip& chip, bt_test::Bt& bt, const Bytes& cmd, uint64_t ms = 5) {
  bt.host.events.clear();
  EXPECT_TRUE(bt.host.command(cmd));
  chip.run_for(ms * kMs);
  bt.host.collect();
  std::vector<Bytes> got;
  for (const Bytes& e : bt.host.events)
    if (!e.empty() && (e[0] == 0x0E || e[0] == 0x0F || e[0] == 0x39)) got.push_back(e);
  return got;
}
void read_requests(sim::Chip& chip) {
  llm_test::on_task(chip, [] {
    SLC_AclLink* s = SLC_AclLinkOf(g_conn->link);
    g_hci_flush = s->hci_flush;
    g_enhanced_flush = s->enhanced_flush;
  });
}
}  // namespace

FW_TEST(HciFlush, AnUnknownHandleIsAnsweredAtOnceALinkAfterItsFlushStep) {
  bt_test::Bt bt(chip);
  llm_test::on_task(chip, [] { g_conn = make_link(true, 1); });
  ASSERT_NE(g_conn, nullptr);

  EXPECT_EQ(send(chip, bt, {0x08, 0x0C, 0x02, 0x09, 0x00}), (std::vector<Bytes>{bt_test::cc(0x0C08, {0x02, 0x09, 0x00})}));

  EXPECT_TRUE(send(chip, bt, {0x08, 0x0C, 0x02, 0x01, 0x00}).empty()) << "answered only when flushed";
  read_requests(chip);
  EXPECT_EQ(g_hci_flush, 1);
  llm_test::on_task(chip, [] { SLC_LinkFlushStep(g_conn->link); });
  chip.run_for(5 * kMs);
  bt.host.collect();
  ASSERT_FALSE(bt.host.events.empty());
  EXPECT_EQ(bt.host.events.back(), bt_test::cc(0x0C08, {0x00, 0x01, 0x00}));
  read_requests(chip);
  EXPECT_EQ(g_hci_flush, 0);
}

FW_TEST(HciFlush, EnhancedFlushGivesCommandStatusThenItsCompletion) {
  bt_test::Bt bt(chip);
  llm_test::on_task(chip, [] {
    g_conn = make_link(true, 1);
    SYS_DB_masks[0][7] |= 0x01;  // Enhanced Flush Complete enabled (bit 56)
  });
  ASSERT_NE(g_conn, nullptr);

  EXPECT_EQ(send(chip, bt, {0x5F, 0x0C, 0x03, 0x07, 0x00, 0x00}),
            (std::vector<Bytes>{{0x0F, 0x04, 0x02, 0x01, 0x5F, 0x0C}}));

  EXPECT_EQ(send(chip, bt, {0x5F, 0x0C, 0x03, 0x01, 0x00, 0x00}),
            (std::vector<Bytes>{{0x0F, 0x04, 0x00, 0x01, 0x5F, 0x0C}}));
  read_requests(chip);
  EXPECT_EQ(g_enhanced_flush, 1);
  bt.host.events.clear();
  llm_test::on_task(chip, [] { SLC_LinkFlushStep(g_conn->link); });
  chip.run_for(5 * kMs);
  bt.host.collect();
  EXPECT_EQ(bt_test::of_code(bt.host.events, 0x39), (std::vector<Bytes>{{0x39, 0x02, 0x01, 0x00}}));
}

// A link whose page still waits behind another has a handle but no connection: both
// flushes are refused at once (its flush step would never run).
FW_TEST(HciFlush, ALinkStillWaitingForItsPageIsNoConnection) {
  bt_test::Bt bt(chip);
  const Bytes first = {0x05, 0x04, 0x0D, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x18, 0xCC, 0x01, 0x00, 0x00, 0x00, 0x01};
  const Bytes second = {0x05, 0x04, 0x0D, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x18, 0xCC, 0x01, 0x00, 0x00, 0x00, 0x01};
  send(chip, bt, first);
  send(chip, bt, second);
  EXPECT_EQ(send(chip, bt, {0x08, 0x0C, 0x02, 0x02, 0x00}), (std::vector<Bytes>{bt_test::cc(0x0C08, {0x02, 0x02, 0x00})}));
  EXPECT_EQ(send(chip, bt, {0x08, 0x0C, 0x02, 0x01, 0x00}), (std::vector<Bytes>{bt_test::cc(0x0C08, {0x02, 0x01, 0x00})}))
      << "the link being paged";
  const std::vector<Bytes> enhanced = send(chip, bt, {0x5F, 0x0C, 0x03, 0x02, 0x00, 0x00});
  ASSERT_EQ(enhanced.size(), 1u);
  EXPECT_EQ(enhanced[0][0], 0x0F);
  EXPECT_EQ(enhanced[0][2], 0x02) << "Command Status: no connection";
}

// Read / Write Automatic Flush Timeout: stored per ACL link, read back; above 0x07FF
// refused; an unknown handle gets 0x02.
FW_TEST(HciFlush, AutomaticFlushTimeoutIsStoredPerLink) {
  bt_test::Bt bt(chip);
  llm_test::on_task(chip, [] { g_conn = make_link(true, 1); });
  ASSERT_NE(g_conn, nullptr);
  struct Row {
    Bytes cmd, reply;
  } rows[] = {
      {{0x28, 0x0C, 0x04, 0x01, 0x00, 0x20, 0x00}, bt_test::cc(0x0C28, {0x00, 0x01, 0x00})},
      {{0x27, 0x0C, 0x02, 0x01, 0x00}, bt_test::cc(0x0C27, {0x00, 0x01, 0x00, 0x20, 0x00})},
      {{0x28, 0x0C, 0x04, 0x01, 0x00, 0x00, 0x08}, bt_test::cc(0x0C28, {0x12, 0x01, 0x00})},
      {{0x27, 0x0C, 0x02, 0x01, 0x00}, bt_test::cc(0x0C27, {0x00, 0x01, 0x00, 0x20, 0x00})},
      {{0x28, 0x0C, 0x04, 0x09, 0x00, 0x20, 0x00}, bt_test::cc(0x0C28, {0x02, 0x09, 0x00})},
      {{0x27, 0x0C, 0x02, 0x09, 0x00}, bt_test::cc(0x0C27, {0x02, 0x09, 0x00, 0x00, 0x00})},
  };
  for (const Row& r : rows) EXPECT_EQ(send(chip, bt, r.cmd), (std::vector<Bytes>{r.reply})) << int(r.cmd[0]);
  EXPECT_EQ(g_conn->link->flush_timeout, 0x20);
}
