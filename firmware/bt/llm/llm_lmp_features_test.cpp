#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "firmware_test.h"
#include "llm_conndb.h"
#include "llm_data.h"
#include "llm_lmp.h"
#include "llm_lmp_features.h"
#include "llm_lmp_test_support.h"
#include "llm_packet_types.h"
#include "llm_pending.h"
#include "llm_test_support.h"
#include "llm_timer.h"
#include "llm_sync.h"
#include "bt_buf.h"
#include "bt_dbg.h"
#include "slc_acl_rx.h"

using namespace llm_test;
using namespace lmp_test;

namespace {
constexpr uint8_t kBasic5Slot[8] = {0x03, 0, 0, 0, 0, 0, 0, 0};
constexpr uint8_t kAllTypes[8] = {0x03, 0, 0, 0x06, 0x80, 0x01, 0, 0};  // 5-slot, EDR 2 and 3 Mb/s, 3/5-slot EDR
}  // namespace

FW_TEST(LmpPacketTypes, TheFeaturesSlotsAndHostTypesFixTheTransmitPacket) {
  auto host = boot(chip);
  on_task(host, [] {
    struct Row {
      const char* what;
      const uint8_t* remote;
      uint8_t mode, peer_slots;
      uint16_t host, preferred;
      uint16_t types, code, payload;
    } rows[] = {
        {"5-slot basic rate with DM1 DH1 DM3 DH3 allowed", kBasic5Slot, 0, 5, 0x0C18, 0xFF1E, 0x0C18, 11, 183},
        {"EDR with peer max slots 1", kAllTypes, 1, 1, 0xFF1E, 0xFF1E, 0x001E, 8, 83},
        {"DH3 before DM5", kBasic5Slot, 0, 5, 0x4800, 0xFF1E, 0x4800, 11, 183},
        {"3-DH3 before 2-DH5", kAllTypes, 1, 5, 0x1200, 0xFF1E, 0x1200, 11, 552},
        {"preferred types that exclude everything are dropped", kBasic5Slot, 0, 5, 0x0018, 0xC000, 0x0018, 4, 27},
        {"nothing in common: DM1", kBasic5Slot, 0, 5, 0x0002, 0xFF1E, 0x0008, 3, 17},
    };
    LLM_LmRecord* conn = make_link(true);
    ASSERT_NE(conn, nullptr);
    for (const Row& r : rows) {
      SCOPED_TRACE(r.what);
      LLM_LmProcState& s = conn->proc;
      std::memcpy(s.remote_features, r.remote, 8);
      s.pt_mode = r.mode;
      s.peer_max_slots = r.peer_slots;
      s.host_packet_types = r.host;
      s.preferred_types = r.preferred;
      LLM_selectPacketTypes(conn);
      EXPECT_EQ(s.types_in_use, r.types);
      EXPECT_EQ(s.tx_code, r.code);
      EXPECT_EQ(s.max_payload, r.payload);
    }
    EXPECT_EQ(LLM_getRemoteFeatureBits(kAllTypes), 0xFF1E);
    // The three-megabit-off byte takes the 3 Mb/s types away.
    std::memcpy(conn->proc.remote_features, kAllTypes, 8);
    conn->proc.pt_mode = 1;
    conn->proc.peer_max_slots = 5;
    conn->proc.three_mb_off = 1;
    conn->proc.host_packet_types = 0xFF1E;
    LLM_selectPacketTypes(conn);
    EXPECT_EQ(conn->proc.types_in_use, 0xFF1E & 0xDDFB);
    EXPECT_EQ(conn->proc.tx_code, 14);  // 2-DH5
  });
}

// The peer's LMP_preferred_rate sets the preferred types from its rate bits; on
// the basic-rate table rate 0 (no preference) allows every basic-rate type.
FW_TEST(LmpPacketTypes, ThePeersPreferredRateSetsThePreferredTypes) {
  auto host = boot(chip);
  on_task(host, [] {
    struct Row {
      const char* what;
      uint8_t mode, rate;
      uint16_t preferred, types;
    } rows[] = {
        {"basic rate, no preference", 0, 0x00, 0xCC18, 0xCC18},
        {"basic rate, DM1 only", 0, 0x02, 0x0008, 0x0008},
        {"basic rate, no FEC, 3-slot", 0, 0x05, 0x0C18, 0x0C18},
        {"EDR, no preference: the FEC types", 1, 0x00, 0x4408, 0x4408},
        {"EDR, 2 Mb/s one-slot", 1, 5 * 8 + 1, 0xCC1A, 0xCC1A},
    };
    LLM_LmRecord* conn = make_link(true);
    ASSERT_NE(conn, nullptr);
    for (const Row& r : rows) {
      SCOPED_TRACE(r.what);
      LLM_LmProcState& s = conn->proc;
      std::memcpy(s.remote_features, kAllTypes, 8);
      s.pt_mode = r.mode;
      s.peer_max_slots = 5;
      s.host_packet_types = 0xFF1E;
      s.preferred_types = 0xFF1E;
      rx(conn, op(36, 1, {r.rate}));
      EXPECT_EQ(s.preferred_types, r.preferred);
      EXPECT_EQ(s.types_in_use, r.types);
    }
  });
}

// The free run of a schedule with one reservation every 6 frames is 5 frames, so
// 10 slots; two frames of every 4 leave 2 frames. Without reservations 5-slot packets are granted.
FW_TEST(LmpPacketTypes, TheFreeRunOfTheReservationsLimitsTheSlotsGranted) {
  auto host = boot(chip);
  on_task(host, [] {
    LLM_LmRecord* conn = make_link(true);
    ASSERT_NE(conn, nullptr);
    std::memcpy(conn->proc.remote_features, kBasic5Slot, 8);
    EXPECT_EQ(LLM_multislotFreeRun(conn->link), 20u);
    // An eSCO reservation of another link every 6 frames (Tesco 12), one frame long
    // (Wesco 0): the reservations come from the activity list.
    LLM_LmRecord* other = make_link(true, 2);
    ASSERT_NE(other, nullptr);
    LLM_ScoRecord* r = LLM_escoAllocLink(other->link, LLM_SYNC_EV3);
    ASSERT_NE(r, nullptr);
    LLM_SyncParamBlock b = {};
    b.t = 12;
    b.tx_type = b.rx_type = 0x07;
    LLM_postEscoJob(r, b, r->voice);
    EXPECT_EQ(LLM_multislotFreeRun(conn->link), 10u);
    // Frames 1 and 2 of every 4 (Tesco 8, Desco 2, Wesco 2).
    b.t = 8;
    b.d = 2;
    b.w = 2;
    LLM_postEscoJob(r, b, r->voice);
    r->timing.base = 4;  // the reservation's instant: slot 2
    EXPECT_EQ(LLM_multislotFreeRun(conn->link), 4u);
    // Beside another link's synchronous link this one keeps to one-slot packets.
    EXPECT_EQ(LLM_allowedSlots(conn, LLM_PT_ALL), 1);
    LLM_escoFreeRecord(r);
    EXPECT_EQ(LLM_allowedSlots(conn, LLM_PT_ALL), 5);
    // LMP_max_slot goes to the peer when the grant changes, once.
    conn->proc.cm_state = 0x40;
    LLM_setMaxSlots(conn, 0x10, 0xFF1E);
    LLM_setMaxSlots(conn, 0x10, 0xFF1E);
    EXPECT_EQ(sent(conn), (std::vector<Pdu>{op(45, 0, {5})}));
    EXPECT_EQ(conn->proc.granted_max_slots, 5);
    // A packet-type change job goes to the deferred queue unless bit 4 of the flag.
    LLM_setMaxSlots(conn, 0, 0xFF1E);
    EXPECT_EQ(conn->queues[LLM_Q_LMP_DEFERRED].count, 1);
    EXPECT_EQ(conn->queues[LLM_Q_LMP_DEFERRED].head[0], 99);
    flush(conn);
  });
}

namespace {
Pdu encap_header(uint8_t tid, uint8_t major, uint8_t minor, uint8_t length) {
  return op(61, tid, {major, minor, length});
}
Pdu payload(uint8_t tid, uint8_t first) {
  Pdu p = op(62, tid);
  for (uint8_t i = 0; i < 16; ++i) p.push_back(static_cast<uint8_t>(first + i));
  return p;
}
}  // namespace

FW_TEST(LmpEncapsulated, APublicKeyIsReceivedWholeOnceAndOtherHeadersAreRefused) {
  auto host = boot(chip);
  on_task(host, [] {
    LLM_LmRecord* conn = make_link(true);
    ASSERT_NE(conn, nullptr);
    const uint32_t general = LLM_generalPools[0]->free_count;
    for (uint8_t minor : {2, 1}) {
      SCOPED_TRACE(minor == 2 ? "P-256" : "P-192");
      llm_lmp_pending = {};
      const uint8_t length = minor == 2 ? 64 : 48;
      rx(conn, encap_header(1, 1, minor, length));
      EXPECT_EQ(sent(conn), (std::vector<Pdu>{op(3, 1, {61})}));
      for (uint8_t i = 0; i < length / 16; ++i) {
        EXPECT_EQ(llm_lmp_pending.calls[LLM_LMP_TO_SEC], 0u);
        rx(conn, payload(1, static_cast<uint8_t>(16 * i)));
        EXPECT_EQ(sent(conn), (std::vector<Pdu>{op(3, 1, {62})}));
      }
      EXPECT_EQ(llm_lmp_pending.calls[LLM_LMP_TO_SEC], 1u);
      EXPECT_EQ(llm_lmp_pending.last_event, LLM_SEC_KEY_RECEIVED);
      EXPECT_EQ(std::vector<uint8_t>(llm_lmp_pending.last_pdu, llm_lmp_pending.last_pdu + 5),
                (std::vector<uint8_t>{1, minor, length, 0, 1}));
      EXPECT_EQ(LLM_generalPools[0]->free_count, general);
      EXPECT_EQ(LLM_timerFreeSlots(), LLM_TIMER_SLOTS);
    }
    struct Row {
      const char* what;
      Pdu pdu;
      Pdu answer;
    } rows[] = {
        {"minor type 3", encap_header(1, 1, 3, 64), op(4, 1, {61, 0x1E})},
        {"length 0", encap_header(1, 1, 1, 0), op(4, 1, {61, 0x1E})},
        {"length 63", encap_header(1, 1, 2, 63), op(4, 1, {61, 0x1E})},
        {"major type 2", encap_header(1, 2, 1, 48), op(4, 1, {61, 0x1E})},
        {"a payload without header", payload(1, 0), op(4, 1, {62, 0x1F})},
    };
    for (const Row& r : rows) {
      SCOPED_TRACE(r.what);
      rx(conn, r.pdu);
      EXPECT_EQ(sent(conn), (std::vector<Pdu>{r.answer}));
    }
    // A second header while receiving: a different transaction collides.
    rx(conn, encap_header(1, 1, 1, 48));
    rx(conn, encap_header(1, 1, 1, 48));
    EXPECT_EQ(sent(conn), (std::vector<Pdu>{op(3, 1, {61}), op(4, 1, {61, 0x2A})}));
    (void)LLM_encapReceiveEvent(conn, LLM_ENCAP_RX_TIMEOUT, nullptr);
    EXPECT_EQ(LLM_generalPools[0]->free_count, general);
  });
}

FW_TEST(LmpEncapsulated, AHeaderWithNoPayloadFor30SecondsFreesTheBufferSilently) {
  auto host = boot(chip);
  static LLM_LmRecord* conn;
  static uint32_t general;
  static uint64_t at;
  on_task(host, [] {
    conn = make_link(true);
    general = LLM_generalPools[1]->free_count;  // 3 + 64 bytes
    rx(conn, encap_header(1, 1, 2, 64));
    rx(conn, payload(1, 0));
    at = sim::Chip::current().clock().counter();
    (void)sent(conn);
    llm_lmp_pending = {};
  });
  ASSERT_NE(conn, nullptr);
  EXPECT_EQ(LLM_generalPools[1]->free_count, general - 1);
  EXPECT_EQ(conn->proc.encap_rx.state, 42);
  chip.run_for(at + 29999 * kMs - chip.clock().counter());
  EXPECT_EQ(conn->proc.encap_rx.state, 42);  // the payload restarted the 30 s
  chip.run_for(2 * kMs);
  EXPECT_EQ(conn->proc.encap_rx.state, 0);
  EXPECT_EQ(LLM_generalPools[1]->free_count, general);
  EXPECT_EQ(llm_lmp_pending.calls[LLM_LMP_TO_SEC], 0u);
  EXPECT_EQ(conn->queues[LLM_Q_LMP_TX].count, 0);
  EXPECT_EQ(fault_count(), 0u);
}

FW_TEST(LmpEncapsulated, SendingAP256KeyIsOneHeaderAndFourPayloads) {
  auto host = boot(chip);
  on_task(host, [] {
    LLM_LmRecord* conn = make_link(false);
    ASSERT_NE(conn, nullptr);
    static uint8_t key[64];
    for (uint8_t i = 0; i < 64; ++i) key[i] = i;
    llm_lmp_pending = {};
    LLM_encapSendPublicKey(32, conn, 1, key);
    EXPECT_EQ(sent(conn), (std::vector<Pdu>{op(61, 1, {1, 2, 64})}));
    rx(conn, op(3, 1, {61}));
    for (uint8_t i = 0; i < 4; ++i) {
      std::vector<Pdu> out = sent(conn);
      ASSERT_EQ(out.size(), 1u);
      EXPECT_EQ(out[0], payload(1, static_cast<uint8_t>(16 * i)));
      EXPECT_EQ(llm_lmp_pending.calls[LLM_LMP_TO_SEC], 0u);
      rx(conn, op(3, 1, {62}));
    }
    EXPECT_TRUE(sent(conn).empty());
    EXPECT_EQ(llm_lmp_pending.calls[LLM_LMP_TO_SEC], 1u);
    EXPECT_EQ(llm_lmp_pending.last_event, LLM_SEC_KEY_SENT);
    // A P-192 key refused at its header ends with the failure event.
    LLM_encapSendPublicKey(0, conn, 1, key);
    EXPECT_EQ(sent(conn), (std::vector<Pdu>{op(61, 1, {1, 1, 48})}));
    rx(conn, op(4, 1, {61, 0x1A}));
    EXPECT_EQ(llm_lmp_pending.last_event, LLM_SEC_KEY_SEND_FAILED);
    EXPECT_EQ(conn->proc.encap_tx.state, 0);
  });
}

// Page 1 stores the peer's host features; max page 1 marks page 2 known, so it is
// never asked for.
FW_TEST(LmpFeatures, HostFeaturesOfPageOneSetTheLinkFlagsAndPageTwoKnown) {
  auto host = boot(chip);
  on_task(host, [] {
    LLM_LmRecord* conn = make_link(true);
    ASSERT_NE(conn, nullptr);
    conn->proc.setup_flags = 0x1000;
    conn->proc.remote_page2[0] = 0x55;
    const uint16_t flags_before = conn->proc.link_flags;
    ASSERT_EQ(flags_before & 0x3001, 0);
    rx(conn, ext(4, 1, {1, 1, 0x09, 0x12, 0x23, 0x34, 0x45, 0x56, 0x67, 0x78}));
    EXPECT_EQ(conn->proc.setup_flags, 0x6000) << "page 1 known to the connection manager, page 2 never asked";
    EXPECT_EQ(conn->proc.remote_page2[0], 0);
    EXPECT_EQ(conn->proc.link_flags, flags_before | 0x3000) << "the two host bits and nothing else";
    EXPECT_EQ(std::vector<uint8_t>(conn->proc.remote_host_features, conn->proc.remote_host_features + 8),
              (std::vector<uint8_t>{0x09, 0x12, 0x23, 0x34, 0x45, 0x56, 0x67, 0x78}));
    EXPECT_EQ(llm_lmp_pending.last_event, 0x54);
    // Page 0 stores the features and re-selects the packet types.
    rx(conn, ext(4, 1, {0, 2, 0x03, 0, 0, 0x06, 0x80, 0x01, 0, 0}));
    EXPECT_EQ(conn->proc.remote_features[3], 0x06);
    EXPECT_EQ(llm_lmp_pending.last_event, 0x3D);
    EXPECT_TRUE(sent(conn).empty());
  });
}

// LMP_auto_rate is answered once with LMP_preferred_rate carrying the rate the
// link's adaptation stands at: a basic-rate state with bit 4, an EDR state (the
// EDR type it names) times 8 plus 1; a second LMP_auto_rate is not answered.
FW_TEST(LmpPacketTypes, AutoRateIsAnsweredWithTheRateTheAdaptationStandsAt) {
  auto host = boot(chip);
  on_task(host, [] {
    const struct Row {
      const char* what;
      uint8_t mode, state, rate;
    } rows[] = {
        {"basic rate, DM3 state", 0, 4, 0x14},
        {"basic rate, DH5 state", 0, 7, 0x17},
        {"EDR, 2-DH1", 1, 5, 5 * 8 + 1},
        {"EDR, 3-DH5", 1, 14, 14 * 8 + 1},
    };
    uint16_t handle = 1;
    for (const Row& r : rows) {
      SCOPED_TRACE(r.what);
      LLM_LmRecord* conn = make_link(true, handle++);
      ASSERT_NE(conn, nullptr);
      conn->proc.pt_mode = r.mode;
      conn->link->adapt_state = r.state;
      rx(conn, op(35, 1));
      EXPECT_EQ(sent(conn), (std::vector<Pdu>{op(36, 1, {r.rate})}));
      rx(conn, op(35, 1));
      EXPECT_TRUE(sent(conn).empty()) << "answered once";
    }
  });
}

// The peer's feature page sets the receive units its largest packet takes: the
// payload of the largest type both pages allow over the receive unit, rounded up.
// Before any Host Buffer Size the unit is the configured ACL buffer (339 bytes)
// less its 4-byte header; a host's smaller buffer makes the unit smaller.
FW_TEST(LmpFeatures, ThePeersPageGivesTheReceiveUnitsOfTheLargestCommonPacket) {
  auto host = boot(chip);
  on_task(host, [] {
    LLM_LmRecord* conn = make_link(true);
    ASSERT_NE(conn, nullptr);
    const PFAL_DBG_FaultRecord* faults = PFAL_DBG_GetFaultRecord();
    ASSERT_NE(faults, nullptr);
    const uint16_t faults_before = faults->count;
    const struct Row {
      const char* what;
      uint16_t unit;  // 0: as the boot left it
      std::vector<uint8_t> page;
      uint8_t units;
    } rows[] = {
        {"one-slot basic rate: DH1 27 bytes", 0, {0, 0, 0, 0, 0, 0, 0, 0}, 1},
        {"3- and 5-slot basic rate: DH5 339 bytes", 0, {0x03, 0, 0, 0, 0, 0, 0, 0}, 2},
        {"2 Mb/s with 3-slot EDR: 2-DH3 367 bytes", 0, {0x01, 0, 0, 0x02, 0x80, 0, 0, 0}, 2},
        {"both EDR rates, 5-slot EDR: 3-DH5 1021 bytes", 0, {0x03, 0, 0, 0x06, 0x80, 0x01, 0, 0}, 4},
        {"a host's 100-byte buffer: 3-DH5 in 11 units", 100, {0x03, 0, 0, 0x06, 0x80, 0x01, 0, 0}, 11},
        {"a host's 100-byte buffer: 2-DH1 54 bytes", 100, {0, 0, 0, 0x02, 0, 0, 0, 0}, 1},
    };
    for (const Row& r : rows) {
      SCOPED_TRACE(r.what);
      if (r.unit) SLC_SetRxUnitSize(r.unit);
      conn->proc.buffers_per_packet = 0;
      std::vector<uint8_t> params = {0, 0};
      params.insert(params.end(), r.page.begin(), r.page.end());
      rx(conn, ext(4, 1, params));
      EXPECT_EQ(conn->proc.buffers_per_packet, r.units);
    }
    EXPECT_EQ(faults->count, faults_before) << "no receive-unit fault, though the host never gave its buffer size";
  });
}

// The periodic quality rule marks a connection whose second counter beats the
// first by a quarter, unmarks it when the first leads, and counts afresh.
FW_TEST(LmpPacketTypes, TheQualityCountersMarkAndUnmarkAConnection) {
  auto host = boot(chip);
  on_task(host, [] {
    LLM_LmRecord* conn = make_link(true);
    ASSERT_NE(conn, nullptr);
    struct Row {
      uint32_t first, second;
      bool marked_after, cleared;
    } rows[] = {{1000, 1300, true, true}, {1000, 1200, true, true}, {1000, 900, false, true},
                {700, 750, false, false}, {100, 800, true, true}};
    for (const Row& r : rows) {
      SCOPED_TRACE(std::to_string(r.first) + "/" + std::to_string(r.second));
      conn->proc.quality[0] = r.first;
      conn->proc.quality[1] = r.second;
      LLM_multislotQuality();
      EXPECT_EQ((conn->proc.conn_flags & 0x80) != 0, r.marked_after);
      EXPECT_EQ(conn->proc.quality[0] == 0 && conn->proc.quality[1] == 0, r.cleared);
    }
    flush(conn);
  });
}

// The packet-type rules over their whole tables: the types a feature set supports
// (every combination of the slot and EDR bits), the masks by slots, the slots of a
// mask in both modes, and the transmit choice in its order.
TEST(PacketTypes, FeatureBitsSlotsAndTheTransmitChoice) {
  static const uint16_t kBr[4] = {0x0018, 0x0C18, 0xC018, 0xCC18};
  static const uint16_t k2[4] = {0x0002, 0x0102, 0x1002, 0x1102};
  static const uint16_t k3[4] = {0x0004, 0x0204, 0x2004, 0x2204};
  for (uint32_t bits = 0; bits < 64; ++bits) {
    uint8_t f[8] = {};
    f[0] = static_cast<uint8_t>((bits & 3) | 0xFC);       // the other bits of byte 0 mean nothing here
    f[3] = static_cast<uint8_t>((bits >> 2 & 3) << 1 | 0xF9);
    f[4] = static_cast<uint8_t>((bits >> 4 & 1) << 7 | 0x7F);
    f[5] = static_cast<uint8_t>((bits >> 5 & 1) | 0xFE);
    const uint32_t e = (bits >> 4 & 1) + 2 * (bits >> 5 & 1);
    uint16_t want = kBr[bits & 3];
    if (bits & 4) want |= k2[e];
    if (bits & 8) want |= k3[e];
    EXPECT_EQ(LLM_getRemoteFeatureBits(f), want) << bits;
  }
  const uint16_t by_slots[] = {0x001E, 0x001E, 0x0F1E, 0x0F1E, 0xFF1E, 0xFF1E};
  for (uint8_t n = 0; n < 6; ++n) EXPECT_EQ(LLM_maskForSlots(n), by_slots[n]) << int{n};
  EXPECT_EQ(LLM_maskForSlots(255), 0xFF1E);
  const struct {
    uint8_t mode;
    uint16_t mask;
    uint8_t slots;
  } kSlots[] = {{0, 0x8000, 5}, {0, 0x4000, 5}, {0, 0x0800, 3}, {0, 0x0400, 3}, {0, 0x3318, 1}, {0, 0x0000, 1},
                {1, 0x2000, 5}, {1, 0x1000, 5}, {1, 0x0200, 3}, {1, 0x0100, 3}, {1, 0xCC1E, 1}, {1, 0x0000, 1},
                {0, 0x00FF, 1}, {1, 0x00FF, 1}};
  for (const auto& r : kSlots) EXPECT_EQ(LLM_slotsOfMask(r.mode, r.mask), r.slots) << int{r.mode} << " " << r.mask;
  const struct {
    uint8_t mode;
    uint16_t mask, code, payload;
  } kChoice[] = {
      {0, 0xFF3E, 3, 9},     {0, 0xCC18, 15, 339}, {0, 0x4C18, 11, 183}, {0, 0x4418, 14, 224}, {0, 0x0418, 10, 121},
      {0, 0x0018, 4, 27},    {0, 0x3308, 3, 17},   {0, 0x0000, 3, 17},   {1, 0x0020, 3, 9},    {1, 0x3306, 15, 1021},
      {1, 0x1306, 11, 552},  {1, 0x1106, 14, 679}, {1, 0x0106, 10, 367}, {1, 0x0006, 8, 83},   {1, 0x0002, 4, 54},
      {1, 0xCC18, 3, 17},
  };
  for (const auto& r : kChoice) {
    const LLM_PacketChoice c = LLM_choosePacket(r.mode, r.mask);
    EXPECT_EQ((std::vector<int>{c.code, c.payload}), (std::vector<int>{r.code, r.payload})) << int{r.mode} << " " << r.mask;
  }
}

// The free run over a sniffing link's anchors (a link-table entry of its own, no
// piconet: slave side, one frame more than the attempt): an interval of 32 frames
// is marked over 2 x 32 positions; one of 33 is above the cap and marks nothing;
// only the reservations held count, not what the scratch buffer held before.
FW_TEST(LmpPacketTypes, TheFreeRunMarksIntervalsUpToThirtyTwoFrames) {
  auto host = boot(chip);
  static uint32_t runs[3];
  on_task(host, [] {
    LLM_LmRecord* own = make_link(true);
    ASSERT_NE(own, nullptr);
    static LLM_LmRecord conn;
    static LLM_LinkRecord link;
    // Tsniff (slots) and attempt: frames 0-1 and 32-33 of 64, runs of 30; 33 frames,
    // nothing marked; frames 0-1 of every 4, runs of 2.
    const uint16_t sniff[3][2] = {{64, 1}, {66, 1}, {8, 1}};
    constexpr uint32_t kIndex = 20;
    const LLM_LinkTableEntry saved = LLM_linkTable[kIndex];
    for (int i = 0; i < 3; ++i) {
      conn = {};
      link = {};
      conn.proc.cm_state = 0x4A;
      conn.proc.sniff.tsniff = sniff[i][0];
      conn.proc.sniff.attempt = sniff[i][1];
      conn.anchor = 0;
      link.link_index = kIndex;
      link.lm = &conn;
      LLM_linkTable[kIndex] = {&link, LLM_LINK_ACL};
      // What an earlier user left in the scratch buffers.
      if (uint8_t* b = LLM_connDbAllocBuffer(140)) {
        std::memset(b, 0x05, 140);
        BT_BufFree(b);
      }
      runs[i] = LLM_multislotFreeRun(own->link);
    }
    LLM_linkTable[kIndex] = saved;
  });
  EXPECT_EQ((std::vector<uint32_t>(runs, runs + 3)), (std::vector<uint32_t>{60, 128, 4}));
}
