/*
 * Checks how ACL packets from the host are queued, stamped with a flush deadline or dropped, by
 * calling the server functions directly on the simulated core. Each test boots the chip, points a
 * link table entry at one shared record and hands over buffers from the ACL pool. Drops are proved
 * by the pool's free count returning to its earlier value or by the LE drop counter.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "bt_buf.h"
#include "bt_llm.h"
#include "bt_services.h"
#include "diag_test_support.h"
#include "firmware_test.h"
#include "hif_server.h"
#include "sys_db.h"

namespace {

LLM_LinkRecord g_link;
BT_BufPool g_le_pool;

// The header is little-endian with PB above the 12-bit handle: handle 3, PB 2 and length 20 give
// 03 20 14 00. The data counts up from 0, so a copy can be checked by position.
uint8_t* acl(uint16_t handle, uint32_t pb, uint16_t len) {
  uint8_t* b = BT_BufGet(SYS_DB_aclPool);
  b[0] = static_cast<uint8_t>(handle);
  b[1] = static_cast<uint8_t>(handle >> 8 | pb << 4);
  b[2] = static_cast<uint8_t>(len);
  b[3] = static_cast<uint8_t>(len >> 8);
  for (uint16_t i = 0; i < len; ++i) b[4 + i] = static_cast<uint8_t>(i);
  return b;
}

// Runs work on the core (the test task) and checks that it ran to its end.
void on_core(std::function<void()> work) {
  // Static because the lambda given to the host captures nothing; done is cleared on each call so
  // an earlier run cannot pass for this one.
  static bool done;
  static std::function<void()> body;
  done = false;
  body = std::move(work);
  diag_test::Host host(sim::Chip::current());
  host.component([] {
    body();
    done = true;
  });
  EXPECT_TRUE(done);
}

}  // namespace

FW_TEST(HifAcl, StartFragmentsCarryTheirFlushDeadline) {
  diag_test::boot(chip);
  on_core([] {
    g_link = {};
    g_link.state = 1;
    g_link.flush_timeout = 10;
    LLM_linkTable[3] = {&g_link, LLM_LINK_ACL};
    // The deadline is the native clock's, the one the flush step reads.
    uint8_t* b = acl(3, 2, 20);
    // The clock may advance during the call, so the stamp is checked against readings from both
    // sides of it.
    const uint32_t before = SYS_DB_GetNativeClock();
    hif_server_AclFromHost(b);
    const uint32_t after = SYS_DB_GetNativeClock();
    ASSERT_EQ(g_link.tx_queue.count, 1);
    ASSERT_GE(g_link.queued_since, before);
    ASSERT_LE(g_link.queued_since, after);
    const uint32_t deadline = ((g_link.queued_since + 20) & 0x0FFFFFFF) | 0x80000000u;  // clock + 2 x 10, PB 2 above
    EXPECT_EQ(g_link.flush_deadline, deadline);
    uint32_t trailer = 0;
    // The trailer starts at 4 + 20 = 24, low byte first, so it is rebuilt from the top byte down.
    for (int i = 3; i >= 0; --i) trailer = trailer << 8 | b[24 + i];
    EXPECT_EQ(trailer, deadline);
    // A continuation keeps the deadline; its trailer repeats it.
    uint8_t* c = acl(3, 1, 8);
    hif_server_AclFromHost(c);
    EXPECT_EQ(g_link.flush_deadline, deadline);
    // Too long to leave room for the trailer: dropped.
    uint8_t free_before = SYS_DB_aclPool->free_count;
    // With a length of payload_size - 4, header, data and trailer need payload_size + 4 bytes.
    hif_server_AclFromHost(acl(3, 2, static_cast<uint16_t>(SYS_DB_aclPool->payload_size - 4)));
    EXPECT_EQ(SYS_DB_aclPool->free_count, free_before);
    EXPECT_EQ(g_link.tx_queue.count, 2);
  });
}

FW_TEST(HifAcl, PacketsForUnusableLinksAreDropped) {
  diag_test::boot(chip);
  on_core([] {
    g_link = {};
    g_link.state = LLM_LINK_STATE_REFUSED;
    LLM_linkTable[4] = {&g_link, LLM_LINK_ACL};
    uint8_t free_before = SYS_DB_aclPool->free_count;
    // Handle 4 has a record in the refused state, the others get none from this test, and 0xFFF is
    // the largest value the 12-bit field holds.
    for (uint16_t handle : {4, 5, 30, 0xFFF}) hif_server_AclFromHost(acl(handle, 2, 4));
    EXPECT_EQ(SYS_DB_aclPool->free_count, free_before);
    EXPECT_EQ(g_link.tx_queue.count, 0);
  });
}

FW_TEST(HifAcl, LeCopiesNeedRoomForTheHeaderToo) {
  diag_test::boot(chip);
  on_core([] {
    g_link = {};
    g_link.state = 1;
    LLM_linkTable[6] = {&g_link, LLM_LINK_LE};
    BT_BufPoolCreate(&g_le_pool, 24, 2, 2, nullptr);
    LLM_leDataPool = &g_le_pool;
    hif_server_LeAclFromHost(acl(6, 2, 21));  // 25 bytes do not fit 24
    EXPECT_EQ(LLM_leDropCount, 1u);
    EXPECT_EQ(g_link.tx_queue.count, 0);
    hif_server_LeAclFromHost(acl(6, 2, 20));  // exactly 24
    ASSERT_EQ(g_link.tx_queue.count, 1);
    const uint8_t* copy = g_link.tx_queue.head;
    // The owner shows that the queued buffer is the LE pool's copy and not the host's own buffer.
    EXPECT_EQ(BT_BufHeader(const_cast<uint8_t*>(copy))->owner, &g_le_pool);
    EXPECT_EQ(copy[2], 20);
    EXPECT_EQ(copy[23], 19);
  });
}
