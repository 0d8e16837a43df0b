// The reservation check over the reservations in force, and the deferred
// completions of the host's requests on a connection.
#include <gtest/gtest.h>

#include <cstring>

#include "firmware_test.h"
#include "llm_activity.h"
#include "llm_data.h"
#include "llm_hci_cmd.h"
#include "llm_hci_event.h"
#include "llm_le_conn.h"
#include "llm_lmp_test_support.h"
#include "llm_pending.h"
#include "llm_sniff.h"
#include "llm_sync.h"
#include "llm_csb.h"
#include "llm_test_support.h"
#include "llm_windows.h"

using namespace llm_test;
using namespace lmp_test;

FW_TEST(LlmReservations, APlannedWindowMeetsEachKindOfReservationInForce) {
  auto host = boot(chip);
  on_task(host, [] {
    LLM_LmRecord* planned = make_link(true, 1);
    LLM_LmRecord* sniffer = make_link(true, 2);
    LLM_LmRecord* slave = make_link(false, 3);
    ASSERT_TRUE(planned && sniffer && slave);
    // Nothing in force: free.
    EXPECT_EQ(LLM_reservationCollides(planned->link, 12, 0, 2, 1, nullptr), 0);

    // A sniff link: Tsniff 24, Dsniff 4, attempt 1 + timeout 1 -> window 4.
    sniffer->proc.sniff.dsniff = 4;
    sniffer->proc.sniff.tsniff = 24;
    sniffer->proc.sniff.attempt = sniffer->proc.sniff.timeout = 1;
    EXPECT_EQ(LLM_reservationCollides(planned->link, 12, 6, 2, 1, nullptr), 0) << "not in sniff yet";
    sniffer->proc.cm_state = 0x4A;
    EXPECT_EQ(LLM_reservationCollides(planned->link, 12, 6, 2, 1, nullptr), 1) << "6 is inside 4..7";
    EXPECT_EQ(LLM_reservationCollides(planned->link, 12, 6, 2, 2, nullptr), 0) << "the fixed window is 2";
    EXPECT_EQ(LLM_reservationCollides(sniffer->link, 12, 6, 2, 1, nullptr), 0) << "the link itself";
    EXPECT_EQ(LLM_reservationCollides(slave->link, 12, 6, 2, 1, nullptr), 0) << "not a master's link";
    EXPECT_EQ(LLM_reservationCollides(nullptr, 12, 6, 2, 1, nullptr), 1) << "no link given";
    sniffer->proc.cm_state = 0x40;
    sniffer->sniff_flags = LLM_SNIFF_PENDING;
    EXPECT_EQ(LLM_reservationCollides(planned->link, 12, 6, 2, 1, nullptr), 1) << "sniff pending";
    sniffer->sniff_flags = 0;
    // A sniff link of a piconet this device does not master counts for nothing.
    slave->proc.cm_state = 0x4B;
    slave->proc.sniff.dsniff = 6;
    slave->proc.sniff.tsniff = 12;
    slave->proc.sniff.attempt = 1;
    EXPECT_EQ(LLM_reservationCollides(planned->link, 12, 6, 2, 1, nullptr), 0);

    // A synchronous record with its reservation job (Tesco 6, Desco 2, EV3 both
    // ways: window 2), unless excluded.
    LLM_ScoRecord* r = LLM_escoAllocLink(planned->link, LLM_SYNC_EV3);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(LLM_reservationCollides(planned->link, 12, 8, 2, 1, nullptr), 0) << "no reservation job yet";
    LLM_SyncParamBlock b = {};
    b.t = 6;
    b.d = 2;
    b.tx_type = b.rx_type = 0x07;
    LLM_postEscoJob(r, b, r->voice);
    const LLM_LinkRecord* sco = &r->link;
    EXPECT_EQ(LLM_reservationCollides(planned->link, 12, 8, 2, 1, nullptr), 1) << "8 mod 6 = 2";
    EXPECT_EQ(LLM_reservationCollides(planned->link, 12, 8, 2, 1, sco), 0);
    EXPECT_EQ(LLM_reservationCollides(planned->link, 10, 8, 2, 1, nullptr), 0) << "incompatible intervals";
    LLM_escoFreeRecord(r);
    EXPECT_EQ(LLM_reservationCollides(planned->link, 12, 8, 2, 1, nullptr), 0) << "released";

    // The LE master connections and the connectionless slave broadcast.
    // An active LE connection the local device masters: every 12 slots from slot 0, 2 slots wide.
    const uint8_t peer[6] = {9, 9, 9, 9, 9, 9};
    LLM_LinkRecord* le = LLM_leCreateMasterLink(peer);
    ASSERT_NE(le, nullptr);
    LLM_LE_record(le)->slc.cur.interval = 6;
    LLM_LE_connected(le);
    le->lm->proc.le_interval = 12;
    le->lm->proc.le_offset = 0;
    EXPECT_EQ(LLM_reservationCollides(planned->link, 12, 0, 2, 1, nullptr), 1);
    EXPECT_EQ(LLM_reservationCollides(planned->link, 12, 4, 2, 1, nullptr), 0);
    LLM_lmReleaseLink(le->link_index, 0x16, 0);
    // The broadcast every 12 slots from slot 13 (phase 1), one-slot packets.
    LLM_csb.active = 1;
    LLM_csb.interval = 12;
    LLM_csb.next_instant = 2 * 13;
    EXPECT_EQ(LLM_reservationCollides(planned->link, 12, 0, 2, 1, nullptr), 1);
    EXPECT_EQ(LLM_reservationCollides(planned->link, 12, 2, 2, 1, nullptr), 0);
    LLM_csb = {};
  });
}

FW_TEST(LlmCompletions, EachIsSentOnceWhileItsBitIsSetAndEncryptionChangeChoosesItsValue) {
  auto host = boot(chip);
  on_task(host, [] {
    LLM_LmRecord* conn = make_link(true, 1);
    ASSERT_NE(conn, nullptr);
    BT_BufQueue& events = BT_Queues[BT_Q_HCI_EVT];
    BT_BufQueueFlush(&events);
    auto next = [&events]() -> std::vector<uint8_t> {
      uint8_t* e = BT_BufQueueGet(&events);
      if (!e) return {};
      std::vector<uint8_t> out(e, e + 2 + e[1]);
      BT_BufFree(e);
      return out;
    };
    // Not asked: nothing; asked: one event, and the bit is gone.
    LLM_HCI_completeRemoteVersion(conn, 0);
    EXPECT_TRUE(next().empty());
    conn->proc.host_requests = LLM_REQ_VERSION;
    LLM_HCI_completeRemoteVersion(conn, 0x22);
    EXPECT_EQ(next(), (std::vector<uint8_t>{0x0C, 8, 0x22, 1, 0, 0, 0, 0, 0, 0}));
    LLM_HCI_completeRemoteVersion(conn, 0);
    EXPECT_TRUE(next().empty());

    // The remote name goes out in its reserved buffer, which is then forgotten.
    conn->proc.host_requests = LLM_REQ_NAME;
    conn->proc.name_event = LLM_HCI_AllocEvent(255);
    ASSERT_NE(conn->proc.name_event, nullptr);
    conn->proc.name_buffer = conn->proc.name_event + 9;
    std::memset(conn->proc.name_buffer, 0, 248);
    std::memcpy(conn->proc.name_buffer, "peer", 4);
    std::memcpy(conn->link->peer_addr, "\x01\x02\x03\x04\x05\x06", 6);
    LLM_HCI_completeRemoteName(conn, 0);
    std::vector<uint8_t> name = next();
    ASSERT_EQ(name.size(), 257u);
    EXPECT_EQ(std::vector<uint8_t>(name.begin(), name.begin() + 13),
              (std::vector<uint8_t>{0x07, 255, 0, 1, 2, 3, 4, 5, 6, 'p', 'e', 'e', 'r'}));
    EXPECT_EQ(conn->proc.name_event, nullptr);
    EXPECT_EQ(conn->proc.name_buffer, nullptr);

    const struct {
      const char* what;
      bool peer_sc, host_sc, suppressed;
      uint8_t enable;
      int sent;  // the value, or -1 for none
      bool still_suppressed;
    } kRows[] = {
        {"enable, both with Secure Connections", true, true, false, 1, 2, false},
        {"enable, the peer without", false, true, false, 1, 1, false},
        {"enable, the host without", true, false, false, 1, 1, false},
        {"disable", true, true, false, 0, 0, false},
        {"suppressed, then value 1 lifts it", false, false, true, 1, -1, false},
        {"suppressed, value 2 keeps it", true, true, true, 1, -1, true},
    };
    for (const auto& r : kRows) {
      SCOPED_TRACE(r.what);
      conn->proc.link_flags = r.peer_sc ? 0x2000 : 0;
      LLM_localDevice.host_features = r.host_sc ? 0x08 : 0;
      conn->proc.flags2 = r.suppressed ? 0x20 : 0;
      conn->proc.host_requests = LLM_REQ_ENCRYPTION;
      LLM_HCI_completeEncryptionChange(conn, 0, r.enable);
      EXPECT_EQ(conn->proc.host_requests, 0);
      std::vector<uint8_t> e = next();
      if (r.sent < 0) {
        EXPECT_TRUE(e.empty());
      } else {
        EXPECT_EQ(e, (std::vector<uint8_t>{0x08, 4, 0, 1, 0, static_cast<uint8_t>(r.sent)}));
      }
      EXPECT_EQ((conn->proc.flags2 & 0x20) != 0, r.still_suppressed);
    }
    LLM_localDevice.host_features = 0;
  });
}
