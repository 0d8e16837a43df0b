// The WMI start-up through "WLAN_CTRL" after a full boot: the configuration download
// answered by WMI_SERVICE_READY, WMI_INIT answered by WMI_READY, the HAL's own answers
// before and after, the stop; the refusals of the command path and the event list.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "chip_wlan.h"
#include "chip_wlan_phy.h"
#include "firmware_test.h"
#include "hal_context.h"
#include "hal_core.h"
#include "hal_feat_caps.h"
#include "hal_nv.h"
#include "hal_ps.h"
#include "wmi_callees.h"
#include "wconn_util.h"
#include "peer_wmi.h"
#include "wlan_test_support.h"
#include "wlan_wca.h"
#include "wmi_msg.h"
#include "wmi_tlv.h"
#include "wmi_vdev.h"

namespace {

using sim::wmi::Bytes;
using sim::wmi::get32;
using sim::wmi::tlv;
using wlan_test::Rig;

constexpr uint16_t kHalStartRsp = 1, kDownloadNvRsp = 56, kFeatCapsReq = 175, kFeatCapsRsp = 176;

Bytes cfg_download() { return sim::wmi::init_request(WMI_FW_CFG_DOWNLOAD_REQ, Bytes(8, 0)); }

// Boots, opens the ports and downloads the configuration; the host's reads.
std::vector<Bytes> start(Rig& rig) {
  rig.open_ports();
  rig.send(cfg_download());
  return rig.apps.read_packets(rig.wlan);
}

std::vector<Bytes> send_and_read(Rig& rig, const Bytes& m) {
  rig.send(m);
  auto got = rig.apps.read_packets(rig.wlan);
  rig.chip.run_until_idle();
  return got;
}

void expect_service_ready(const Bytes& m, uint32_t phy, uint32_t word128, const std::vector<uint32_t>& bitmap) {
  ASSERT_EQ(m.size(), 288u);
  EXPECT_EQ(get32(m, 0), 0x80000001u);
  // The parameter block, word by word at its offsets (0 where nothing is listed).
  std::vector<std::pair<uint32_t, uint32_t>> want = {
      {0, 32u << 16 | 104}, {4, 9999},       {8, 0x01000000},   {12, 64},     {16, 0x5f4b5654},
      {20, 0x00004c4d},     {32, phy},       {36, 0xff},        {40, 1},      {44, 0x813},
      {48, 0x31800120},     {52, 0xfffe},    {56, 6},           {60, 22},     {72, 384},
      {108, 33u << 16 | 36}, {112, 0x10},    {116, 0x1f},       {120, 7},     {124, 3008},
      {128, word128},       {132, 2412},     {136, 2484},       {140, 5170},  {144, 5825},
      {148, 16u << 16 | 128}, {280, 18u << 16}};
  for (size_t i = 0; i < bitmap.size(); ++i) want.push_back({152 + 4 * static_cast<uint32_t>(i), bitmap[i]});
  for (uint32_t at = 0; at < 284; at += 4) {
    uint32_t expected = 0;
    for (const auto& w : want)
      if (w.first == at) expected = w.second;
    EXPECT_EQ(get32(m, 4 + at), expected) << "offset " << at;
  }
}

// The host's reads after the configuration download on a chip with RF id 0x0400.
void expect_start_answers(sim::Chip& chip, uint32_t no_11ac, uint32_t phy, uint32_t word128,
                          const std::vector<uint32_t>& bitmap) {
  chip.set_bt_chip_id(0x0400);
  chip.memory().hw_set(0xfb0001b0, no_11ac);  // the RF fuse: bits 1..0 set turn 11ac off
  Rig rig(chip);
  auto got = start(rig);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(sim::wmi::hal_type(got[0]), kHalStartRsp);
  EXPECT_EQ(sim::wmi::hal_type(got[1]), kFeatCapsRsp);
  EXPECT_EQ(got[1].size(), 24u);
  expect_service_ready(got[2], phy, word128, bitmap);
  EXPECT_EQ(WLANWMI_IsInitialized(), 0u);
}

FW_TEST(WmiHandshake, ServiceReadyOn11acHardware) {
  expect_start_answers(chip, 0, 0xfe, 0x1ff80d, {0xB, 0x3, 0x9, 0x3, 0x8, 0, 0xC, 0x3, 0, 0x4, 0x1, 0, 0x8, 0x8});
}

FW_TEST(WmiHandshake, ServiceReadyWithout11ac) {
  expect_start_answers(chip, 1, 0x7e, 0x1f80d, {0xB, 0x3, 0x8, 0x3, 0x8, 0, 0xC, 0x3, 0, 0x4, 0x1, 0, 0x8, 0x8});
}

// The RF transceiver that identifies as variant 13 (RF version word bit 14) announces
// the PHY capability 0x24; the one chain stays in words 40 and 52.
FW_TEST(WmiHandshake, ServiceReadyOfTheVariant13Transceiver) {
  chip.set_bt_chip_id(0x0400);
  chip.memory().hw_set(0xfb0001b0, 1);
  chip.wlan().phy().set_rf_version_word(1u << 14);
  Rig rig(chip);
  auto got = start(rig);
  ASSERT_EQ(got.size(), 3u);
  ASSERT_EQ(got[2].size(), 288u);
  EXPECT_EQ(get32(got[2], 4 + 32), 0x24u);
  EXPECT_EQ(get32(got[2], 4 + 40), 1u);
  EXPECT_EQ(get32(got[2], 4 + 52), 0xfffeu);
}

// An NV fragment {number, last flag, size, data} goes to the HAL's download, which
// keeps it and answers; the same number again is refused and the kept fragments freed.
FW_TEST(WmiHandshake, NvFragmentsGoToTheHalsDownload) {
  Rig rig(chip);
  rig.open_ports();
  const Bytes fragment = {0, 0, 0, 0, 4, 0, 0, 0, 0xa1, 0xa2, 0xa3, 0xa4};
  auto got = send_and_read(rig, sim::wmi::init_request(WMI_FW_NV_DOWNLOAD_REQ, fragment));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(sim::wmi::hal_type(got[0]), kDownloadNvRsp);
  EXPECT_EQ(get32(got[0], 8), 0u);
  EXPECT_EQ(gHalNvDownload.lastFragment, 0);
  got = send_and_read(rig, sim::wmi::init_request(WMI_FW_NV_DOWNLOAD_REQ, fragment));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(get32(got[0], 8), 5u);
  EXPECT_TRUE(wlan_test::pools_full());
}

void expect_ready(const Bytes& m, uint32_t minor, uint32_t status) {
  ASSERT_EQ(m.size(), 44u);
  const uint32_t want[11] = {0x80000002, 0x00230024, 1u << 24 | minor, 64, 0x5f4b5654, 0x00004c4d, 0, 0,
                             0x00000002,  // the HAL's MAC 02:00:00:00:a0:01 as two words
                             0x01a0,     status};
  for (uint32_t i = 0; i < 11; ++i) EXPECT_EQ(get32(m, 4 * i), want[i]) << "word " << i;
}

FW_TEST(WmiHandshake, ReadyCarriesTheAgreedVersionTheMacAndTheStatus) {
  Rig rig(chip);
  start(rig);
  auto got = send_and_read(rig, sim::wmi::wmi_init(1, 0, 7));
  ASSERT_EQ(got.size(), 1u);
  expect_ready(got[0], 0, 0);
  EXPECT_EQ(WLANWMI_IsInitialized(), 1u);
  EXPECT_EQ(wmi_host_abi_version.abi_version_1, 7u);  // the build-only difference is kept
  EXPECT_EQ(halGetMacContext()->hal.hostHalVersion, 0x01050102u);
  EXPECT_NE(halGetMacContext()->hal.wmiVdevTable, nullptr);
  EXPECT_NE(halGetMacContext()->hal.wmiPeerPool, nullptr);
  EXPECT_NE(halGetMacContext()->hal.nloCtx, nullptr);
  ASSERT_NE(halGetMacContext()->hal.wcaCtx, nullptr);
  EXPECT_EQ(gHalFwConfig.bmpsCtrl, 1);  // the firmware runs station power save
  // A second WMI_INIT (here from a host on minor 1) is answered with the firmware's
  // own version; the steps do not run again.
  got = send_and_read(rig, sim::wmi::wmi_init(1, 1, 64));
  ASSERT_EQ(got.size(), 1u);
  expect_ready(got[0], 0, 0);
  EXPECT_EQ(static_cast<tWcaCtx*>(halGetMacContext()->hal.wcaCtx)->refCount, 1u);  // attached once
  EXPECT_NE(halGetMacContext()->hal.wmiFilterCtx, nullptr);
  EXPECT_TRUE(wlan_test::pools_full());
}

FW_TEST(WmiHandshake, WmiInitWithoutItsVersionGetsTheFirmwaresVersion) {
  Rig rig(chip);
  start(rig);
  auto got = send_and_read(rig, sim::wmi::command(WMI_INIT_CMDID, {}));
  ASSERT_EQ(got.size(), 1u);
  expect_ready(got[0], 0, 0);
}

FW_TEST(WmiHandshake, HalCapabilityAnswersStopOnceWmiRuns) {
  Rig rig(chip);
  start(rig);
  auto caps = wlan_test::hal_msg(kFeatCapsReq, 24);
  auto got = send_and_read(rig, caps);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(sim::wmi::hal_type(got[0]), kFeatCapsRsp);
  send_and_read(rig, sim::wmi::wmi_init(1, 0, 64));
  EXPECT_TRUE(send_and_read(rig, caps).empty());
  EXPECT_EQ(WLANWMI_ShouldSendHalRsp(), 0u);
}

FW_TEST(WmiHandshake, StopRunsTheDeinitStepsThenTheHalStop) {
  Rig rig(chip);
  start(rig);
  send_and_read(rig, sim::wmi::wmi_init(1, 0, 64));
  const uint32_t stops = halLifecycle.count[3];
  auto got = send_and_read(rig, sim::wmi::init_request(WMI_FW_WLAN_HAL_STOP_REQ, Bytes(4, 0)));
  // The HAL's stop answers as it does for its own stop request.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(sim::wmi::hal_type(got[0]), 3u);
  tHalMacContext* pMac = halGetMacContext();
  EXPECT_EQ(pMac->hal.nloCtx, nullptr);
  EXPECT_EQ(pMac->hal.wcaCtx, nullptr);
  EXPECT_EQ(pMac->hal.wmiFilterCtx, nullptr);
  EXPECT_EQ(halLifecycle.count[3], stops + 1);  // the HAL's stop ran once
  EXPECT_EQ(WLANWMI_IsInitialized(), 1u);  // the flag stays set
  // A second stop undoes nothing twice; the next start's WMI_INIT runs the steps again.
  send_and_read(rig, sim::wmi::init_request(WMI_FW_WLAN_HAL_STOP_REQ, Bytes(4, 0)));
  EXPECT_EQ(pMac->hal.wcaCtx, nullptr);
  send_and_read(rig, cfg_download());
  got = send_and_read(rig, sim::wmi::wmi_init(1, 0, 64));
  ASSERT_EQ(got.size(), 1u);
  expect_ready(got[0], 0, 0);
  EXPECT_NE(pMac->hal.wcaCtx, nullptr);
  EXPECT_NE(pMac->hal.nloCtx, nullptr);
  EXPECT_TRUE(wlan_test::pools_full());
}

// The command filter's context comes from the heap: with none left the filter's
// start fails, says so and keeps no context; with room again it starts.
FW_TEST(WmiHandshake, FilterWithoutMemoryFailsItsStart) {
  Rig rig(chip);
  start(rig);
  send_and_read(rig, sim::wmi::wmi_init(1, 0, 64));
  tHalMacContext* pMac = halGetMacContext();
  ASSERT_NE(pMac->hal.wmiFilterCtx, nullptr);
  uint32_t refused = 0, started = 0;
  void* ctx = nullptr;
  void* kept = nullptr;
  rig.host.component([&] {
    wmi_filter_deinit(pMac);
    std::vector<void*> held;
    void* p = nullptr;
    for (uint32_t size = 4096; size >= 16; size /= 2)
      while (held.size() < 100000 && DALSYS_Malloc(size, &p) == 0 && p) held.push_back(p), p = nullptr;
    refused = wmi_filter_init(pMac, &ctx);
    kept = pMac->hal.wmiFilterCtx;
    for (void* q : held) DALSYS_Free(q);
    started = wmi_filter_init(pMac, &ctx);
  });
  EXPECT_EQ(refused, 1u);
  EXPECT_EQ(kept, nullptr);
  EXPECT_TRUE(wlan_test::logged("Failed to allocate wmifilter_handle="));
  EXPECT_EQ(started, 0u);
  EXPECT_NE(ctx, nullptr);
  EXPECT_EQ(pMac->hal.wmiFilterCtx, ctx);
}

// Lines of the WMI layer that reached the diag host.
bool diag_saw(Rig& rig, const std::string& text) {
  for (const auto& m : rig.host.decoder.messages)
    if (m.text.find(text) != std::string::npos) return true;
  return false;
}

FW_TEST(WmiCommands, RefusalsAnswerNothingAndFreeEverything) {
  Rig rig(chip);
  rig.host.connect();
  rig.host.ctrl(sim::DiagHost::MsgMaskAll(1, 4500, 4526, 0x1f));
  rig.host.component([] { WLAN_LogSetMask(WLAN_MODULE_HAL, 4, 1); });
  start(rig);
  Bytes short_init = sim::wmi::init_request(WMI_FW_CFG_DOWNLOAD_REQ, Bytes(8, 0));
  short_init.resize(7);
  Bytes off_by_4 = cfg_download();
  sim::wmi::put32(off_by_4, 4, 20);
  const struct {
    const char* what;
    Bytes msg;
    const char* logged;
  } cases[] = {
      {"7-byte init request", short_init, "WLANWMI_FwInitializationHandler: Message length error"},
      {"length word 4 off", off_by_4, "WLANWMI_FwInitializationHandler: Message length error"},
      {"no TLV entry", sim::wmi::command(0x9003, {tlv(108, 8)}), "CFW Error: No TLV definitions for command 0x9003"},
      {"entry but no group", sim::wmi::command(0x5010, {tlv(609, 4), tlv(17, 4)}),
       "WLANWMI_Host2FWCmdHandler: Unknown message to WMI  5010"},
      {"single A-MSDU", sim::wmi::command(0x8006, {tlv(164, 4), tlv(17, 0)}),
       "WLANWMI_Host2FWCmdHandler: Unknown message to WMI  8006"},
      {"wrong tag", sim::wmi::command(0x3002, {tlv(77, 16)}), "CFW Error: TLV processing failed for command 0x3002"},
      {"no TLVs (fewer than listed)", sim::wmi::command(0x5010, {}), "Unknown message to WMI  5010"},
      {"unnamed command", sim::wmi::command(0x19001, {tlv(91, 48)}), "Rcvd WMI-UMAC msg UNKNOWN (20019001)"},
  };
  for (const auto& c : cases) {
    rig.host.decoder.messages.clear();
    EXPECT_TRUE(send_and_read(rig, c.msg).empty()) << c.what;
    rig.host.pump();
    EXPECT_TRUE(diag_saw(rig, c.logged)) << c.what;
    EXPECT_TRUE(wlan_test::pools_full()) << c.what;
  }
  // A message too short for its first word never gets that far: the HAL routes it on
  // a word it lacks, and the layer refuses it itself.
  uint32_t result = 0;
  rig.host.component([&] {
    void* m = nullptr;
    WCONN_Util_CommandBufferMalloc(3, &m);
    std::memset(m, 0x20, 3);
    result = WLANWMI_MessageHandler(halGetMacContext(), m, 3, WMI_DIR_HOST2FW);
  });
  EXPECT_EQ(result, 1u);
  EXPECT_TRUE(wlan_test::pools_full());
  rig.host.pump();
  EXPECT_TRUE(diag_saw(rig, "WLANWMI_MessageHandler: Message too short"));
}

// Every listed command reaches a group; DFS, the location request and profiling are
// taken with no action: each passes its TLV check and is not an unknown message (an id
// with an entry and no group is).
FW_TEST(WmiCommands, EveryListedCommandReachesAGroup) {
  Rig rig(chip);
  start(rig);
  rig.host.component([] { WLAN_LogSetMask(WLAN_MODULE_HAL, 4, 1); });
  const struct {
    uint32_t id;
    bool known;
  } cases[] = {{0xa001, true},  {0xa002, true},  {0x14001, true}, {0x10001, true},
               {0x10002, true}, {0x10003, true}, {0x10004, true}, {0x5010, false},
               // The ids with an entry just past a group's last: no group takes them.
               {0x400d, false}, {0x500a, false}, {0x6009, false}, {0x13006, false}, {0xb006, false},
               {0xd005, false}, {0x1d006, false}, {0x16003, false}, {0x17002, false}, {0xa003, false},
               {0x14002, false}};
  // Every group's first and last listed id reaches its group (all fields zero).
  const uint32_t grouped[] = {0x3001,  0x3005,  0x1d001, 0xb001,  0xb005,  0x18001, 0x11001, 0x11002, 0x4001,
                              0x400c,  0x7002,  0x5001,  0x5009,  0x6001,  0x6008,  0x7001,  0x7003,  0x7007,
                              0x12001, 0x12002, 0xd003,  0x8001,  0x8005,  0x1c001, 0x1c002, 0x1c006, 0x9001,
                              0x9002,  0xe001,  0x1c003, 0x1c004, 0x13001, 0x13005, 0x16001, 0x16002, 0x17001,
                              0x19001, 0x1c005, 0x2a001, 0x2a002, 0x28001, 0x1d005, 0x1d002, 0x1d004};
  auto send_listed = [&](uint32_t id) {
    // The command as its table lists it: fixed records at their size, arrays empty.
    Bytes msg = sim::wmi::command(id, {});
    WmiTlvAttr a{};
    for (uint32_t k = 0; wmitlv_get_attributes(1, id, k, &a) == 0 && k < a.num_tlvs; ++k) {
      const Bytes t = tlv(a.tag_id, a.tag_varied_size ? 0 : a.tag_struct_size);
      msg.insert(msg.end(), t.begin(), t.end());
    }
    send_and_read(rig, msg);
  };
  for (uint32_t id : grouped) {
    char unknown[80];
    std::snprintf(unknown, sizeof unknown, "Unknown message to WMI  %x", id);
    const uint32_t before = wlan_test::logged_count(unknown);
    send_listed(id);
    EXPECT_EQ(wlan_test::logged_count(unknown), before) << std::hex << id;
  }
  for (const auto& c : cases) {
    Bytes msg = sim::wmi::command(c.id, {});
    WmiTlvAttr a{};
    for (uint32_t k = 0; wmitlv_get_attributes(1, c.id, k, &a) == 0 && k < a.num_tlvs; ++k) {
      const Bytes t = tlv(a.tag_id, a.tag_varied_size ? 0 : a.tag_struct_size);
      msg.insert(msg.end(), t.begin(), t.end());
    }
    char ok[80], unknown[80];
    std::snprintf(ok, sizeof ok, "TLV processing successful for command 0x%x", c.id);
    std::snprintf(unknown, sizeof unknown, "Unknown message to WMI  %x", c.id);
    const uint32_t before = wlan_test::logged_count(unknown), okBefore = wlan_test::logged_count(ok);
    send_and_read(rig, msg);
    EXPECT_EQ(wlan_test::logged_count(ok), okBefore + 1) << std::hex << c.id;
    EXPECT_EQ(wlan_test::logged_count(unknown), before + (c.known ? 0 : 1)) << std::hex << c.id;
    EXPECT_TRUE(wlan_test::pools_full()) << std::hex << c.id;
  }
}

FW_TEST(WmiEvents, OnlyListedEventsThatPassTheCheckAreSent) {
  Rig rig(chip);
  start(rig);
  const struct {
    uint32_t id;
    Bytes tlvs;
    uint32_t result;
    bool sent;
    const char* logged = nullptr;  // the line an event that is not sent logs
  } cases[] = {
      {0x1d001, tlv(54, 4), 0, false, "FAILURE UNHANDLED EVENT HANDLER 118785"},  // WMI_ECHO_EVENTID: known, no sender
      {0x5004, tlv(206, 4), 1, false},  // fails the strict check
      {0x5004, tlv(206, 8), 0, true},
      {0x19001, tlv(59, 60), 0, true},
      {0x2c007, tlv(750, 4), 0, false, "!!!!!! FAILURE NOT UNSUPPORTED EVENT 180231"},  // in the table, never sent
      {0x7777, Bytes{}, 0, false, "!!!!!! FAILURE NOT UNSUPPORTED EVENT 30583"},  // no entry: passes the check, not on the list
      {0x1d004, sim::wmi::cat({tlv(70, 24), tlv(17, 4060)}), 0, true},  // 4096 bytes: the largest command buffer
      {0x1d004, sim::wmi::cat({tlv(70, 24), tlv(17, 4064)}), 1, false},
  };
  rig.host.component([] { WLAN_LogSetMask(WLAN_MODULE_HAL, 4, 1); });
  for (const auto& c : cases) {
    const uint32_t before = c.logged ? wlan_test::logged_count(c.logged) : 0;
    uint32_t result = 9;
    rig.host.component([&] { result = WLANWMI_SendEvent(halGetMacContext(), c.id, c.tlvs.data(), static_cast<uint32_t>(c.tlvs.size())); });
    auto got = rig.apps.read_packets(rig.wlan);
    rig.chip.run_until_idle();
    EXPECT_EQ(result, c.result) << std::hex << c.id;
    ASSERT_EQ(got.size(), c.sent ? 1u : 0u) << std::hex << c.id;
    if (c.sent) {
      EXPECT_EQ(sim::wmi::event_id(got[0]), c.id);
      EXPECT_EQ(Bytes(got[0].begin() + 4, got[0].end()), c.tlvs);
    }
    if (c.logged) {
      EXPECT_EQ(wlan_test::logged_count(c.logged), before + 1) << std::hex << c.id;
    }
  }
  EXPECT_TRUE(wlan_test::pools_full());
}

// The event path sends the listed events to the host as they are, logs the known ones
// that have no sender and any other id as unsupported; neither of those is a failure.
FW_TEST(WmiEvents, EachListedEventIsSentAndItsNeighboursAreNot) {
  Rig rig(chip);
  start(rig);
  const uint32_t sent[] = {0x1,    0x2,    0x3001, 0x5001, 0x5002, 0x5003,  0x5004,  0x6001,  0x8001, 0x8002,
                           0x8003, 0x8004, 0xb001, 0x13001, 0x18001, 0x18002, 0x19001, 0x1d004, 0x1d009, 0x28001};
  const uint32_t unhandled[] = {0x4002,  0x4003,  0x7001,  0x7002,  0x7003,  0xb002,  0x14001,
                                0x14003, 0x14002, 0x1d001, 0x1d003, 0x1d005, 0x1d007, 0x1d008};
  // Ids beside the listed ones that are on neither list.
  const uint32_t others[] = {0x0,    0x3,     0x3000,  0x3002,  0x5000,  0x5005,  0x6000,  0x6002,  0x8000,
                             0x8005, 0xb000,  0xb003,  0x13000, 0x13002, 0x18000, 0x18003, 0x19000, 0x19002,
                             0x1d002, 0x1d006, 0x1d00a, 0x28000, 0x28002, 0x4001,  0x4004,  0x7000,  0x7004,
                             0x14000, 0x14004, 0x1d000};
  const Bytes payload = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  auto to_host = [&](uint32_t id) {
    uint32_t result = 9;
    rig.host.component([&] {
      result = WLANWMI_EventToHost(halGetMacContext(), payload.data(), static_cast<uint32_t>(payload.size()), id);
    });
    rig.chip.run_until_idle();
    EXPECT_EQ(result, 0u) << std::hex << id;
    return rig.apps.read_packets(rig.wlan);
  };
  for (uint32_t id : sent) {
    const auto got = to_host(id);
    ASSERT_EQ(got.size(), 1u) << std::hex << id;
    EXPECT_EQ(get32(got[0], 0), 0x80000000u | id) << std::hex << id;
    EXPECT_EQ(Bytes(got[0].begin() + 4, got[0].end()), payload) << std::hex << id;
  }
  for (const uint32_t* list : {unhandled, others}) {
    const bool known = list == unhandled;
    const size_t n = known ? std::size(unhandled) : std::size(others);
    for (size_t i = 0; i < n; ++i) {
      char line[80];
      std::snprintf(line, sizeof line, known ? "FAILURE UNHANDLED EVENT HANDLER %u\n" : "FAILURE NOT UNSUPPORTED EVENT %u\n",
                    list[i]);
      const uint32_t before = wlan_test::logged_count(line);
      EXPECT_TRUE(to_host(list[i]).empty()) << std::hex << list[i];
      EXPECT_EQ(wlan_test::logged_count(line), before + 1) << std::hex << list[i];
    }
  }
  EXPECT_TRUE(wlan_test::pools_full());
}

FW_TEST(WmiCommands, HistoryRingWrapsAfter256) {
  Rig rig(chip);
  rig.open_ports();
  for (uint32_t i = 0; i < 257; ++i) rig.send(sim::wmi::command(0x9003 + (i == 256 ? 0x10 : 0), {}));
  EXPECT_EQ(WLANWMI_MsgHistory.index, 1u);
  EXPECT_EQ(WLANWMI_MsgHistory.records[0].word, 0x20009013u);
  EXPECT_EQ(WLANWMI_MsgHistory.records[1].word, 0x20009003u);
  EXPECT_EQ(WLANWMI_MsgHistory.records[0].direction, WMI_DIR_HOST2FW);
}

FW_TEST(WmiHtt, MessagesRideOneDescriptorToTheHostQueue) {
  Rig rig(chip);
  start(rig);  // the buffer manager's start fills the BD pool
  auto send = [&](const Bytes& payload) {
    uint32_t r = 9;
    rig.host.component([&] {
      r = WLANWMI_SendHTTMessage(halGetMacContext(), payload.data(), static_cast<uint32_t>(payload.size()));
    });
    return r;
  };
  Bytes payload(20);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(0x30 + i);
  uint32_t free_before = chip.wlan().bmu().free_count();
  EXPECT_EQ(send(payload), 0u);
  auto got = rig.apps.read_wlan_dma();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].queue, 4u);
  const Bytes& bd = got[0].bd;
  EXPECT_EQ(get32(bd, 0), 1u << 3);
  EXPECT_EQ((get32(bd, 12) >> 7) & 0x1ff, 76u);
  EXPECT_EQ(bd[14], 76);
  EXPECT_EQ(bd[15], 0);
  EXPECT_EQ(get32(bd, 16) & 0xffff, 1u << 1);
  EXPECT_EQ(bd[18] | bd[19] << 8, 20);
  EXPECT_EQ(got[0].frame, payload);
  EXPECT_EQ(chip.wlan().bmu().free_count(), free_before);  // the host DMA gave it back
  // Once WMI runs, the command filter hears of every transmit-ready message.
  rig.send(sim::wmi::wmi_init(1, 0, 64));
  rig.apps.read_packets(rig.wlan);
  EXPECT_EQ(send(Bytes{7, 0, 1, 0}), 0u);  // peer transmit-ready: the filter hears of it first
  EXPECT_EQ(rig.apps.read_wlan_dma().size(), 1u);

  EXPECT_EQ(send(Bytes(53, 1)), 1u);
  EXPECT_EQ(send(Bytes{}), 1u);
  EXPECT_EQ(send(Bytes(52, 1)), 0u);
  EXPECT_EQ(rig.apps.read_wlan_dma().size(), 1u);
  // No descriptor free: refused and counted.
  chip.wlan().bmu().drain_free_list();
  EXPECT_EQ(send(payload), 1u);
  EXPECT_EQ(WLANWMI_HttDrops, 1u);
  EXPECT_TRUE(rig.apps.read_wlan_dma().empty());
}

}  // namespace
