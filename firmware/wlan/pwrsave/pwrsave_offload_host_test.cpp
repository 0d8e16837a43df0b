// The host-sleep offloads configured from the host port ("WLAN_CTRL"): the HAL's
// requests (84-90, 94, 145, 171, 173, 185) turned into the link manager's records,
// the answers the host gets, and the frames the firmware then answers, drops or
// wakes the host for on the simulated air.
#include "cli_log.h"
#include "hal_cfg.h"
#include "hal_msg.h"
#include "hal_ps.h"
#include "hal_ps_offload.h"
#include "hal_ps_offload_test_support.h"
#include "pwrsave_doze_test_support.h"
#include "pwrsave_offload_test_support.h"
#include "pwrsave_timer.h"
#include "slm_test_support.h"
#include "testdata/offload_frames.inc"
#include "wlan_pal.h"

using namespace offload_test;

namespace {

using Msg = std::vector<uint8_t>;
constexpr uint8_t kHostIp[4] = {192, 168, 1, 10};
constexpr uint8_t kRequesterIp[4] = {192, 168, 1, 1};

// Sends a host request and returns what the host read (run on virtual time, `runMs`
// at most, for fixtures whose timers keep the chip busy).
template <typename Rig>
std::vector<Msg> ask(Rig& N, const Msg& m) {
  N.rig.apps.write_packet(N.rig.wlan, m.data(), static_cast<uint32_t>(m.size()));
  N.chip.run_for(sim::Clock::kTicksPerSecond / 100);
  std::vector<Msg> out;
  for (auto& p : N.rig.apps.read_packets(N.rig.wlan)) out.emplace_back(p.begin(), p.end());
  return out;
}
// The status of the one answer of type `type` (0xeeee when there is none).
uint32_t status_of(const std::vector<Msg>& packets, uint16_t type) {
  const auto of = hal_ps_test::of_type(packets, type);
  return of.size() == 1 ? hal_bytes::ld32(of[0].data() + 8) : 0xeeee;
}

Msg host_offload(uint8_t type, uint8_t option, uint32_t len = HAL_HOST_OFFLOAD_SLOT_LEN) {
  Msg m = wlan_test::hal_msg(90, len);
  m[8] = type;
  m[9] = option;
  std::memcpy(&m[10], kHostIp, 4);
  return m;
}
Msg keep_alive(uint8_t type, uint32_t period) {
  Msg m = wlan_test::hal_msg(145, HAL_KEEP_ALIVE_LEN);
  m[8] = type;
  hal_bytes::st32(&m[9], period);
  std::memcpy(&m[13], kHostIp, 4);
  std::memcpy(&m[17], kRequesterIp, 4);
  std::memcpy(&m[21], kRequester, 6);
  return m;
}
Msg apps_awake(uint8_t awake) {
  Msg m = wlan_test::hal_msg(94, HAL_APPS_AWAKE_LEN);
  m[8] = awake;
  return m;
}

}  // namespace

// ARP answering from the host's request: 107 answers 0, the link manager keeps the
// address the way its reply code compares it, and a who-has for it is answered on
// queue 6 with nothing reaching the host. Option 3 adds the drop-broadcast byte.
// NS: the host's addresses land in the slot's fields (a request shorter than 103
// bytes uses slot 0); the fixture solicitation for the target is answered with an
// advertisement whose checksum tshark finds good; duplicate address detection goes
// to the host.
FW_TEST(PwrSaveOffloadHost, ArpAndNsFromTheHostPort) {
  Offload N(chip);
  EXPECT_EQ(status_of(ask(N, host_offload(0, 1)), HAL_HOST_OFFLOAD_RSP), 0u);
  EXPECT_EQ(N.off().arpMode, 1);
  EXPECT_EQ(N.off().arpIpv4, 192u << 24 | 168u << 16 | 1u << 8 | 10u);
  N.receive(kFixArpRequest);
  EXPECT_EQ(N.to_host(), 0u);
  std::vector<sim::TxFrame> sent = N.sent();
  ASSERT_EQ(sent.size(), 1u);
  if (p2p_test::have_tshark()) {
    EXPECT_EQ(dissect(sent[0].frame, "-e arp.opcode -e arp.src.proto_ipv4 -e arp.dst.proto_ipv4"),
              "2,192.168.1.10,192.168.1.1");
  }

  Msg ns = host_offload(2, 1, 99);
  const uint8_t target[16] = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 1, 0, 2, 0, 3, 0, 4};
  for (int i = 0; i < 16; ++i) ns[26 + i] = static_cast<uint8_t>(0x10 + i);  // source
  std::memcpy(&ns[58], target, 16);                                          // first target
  std::memcpy(&ns[90], kMe, 6);
  ns[96] = 2;  // the first target valid
  EXPECT_EQ(status_of(ask(N, ns), HAL_HOST_OFFLOAD_RSP), 0u);
  const uint8_t* slot = N.off().nsSlots[0];
  EXPECT_EQ(slot[0], 0x10);
  EXPECT_TRUE(std::equal(target, target + 16, slot + 32));
  EXPECT_TRUE(std::equal(kMe, kMe + 6, slot + 64));
  EXPECT_EQ(slot[70], 2);
  EXPECT_EQ(N.off().nsMode, 1);
  N.receive(kFixNsWithSllao);
  EXPECT_EQ(N.to_host(), 0u);
  sent = N.sent();
  ASSERT_EQ(sent.size(), 1u);
  if (p2p_test::have_tshark()) {
    EXPECT_EQ(dissect(sent[0].frame, "-e icmpv6.type -e icmpv6.checksum.status -e icmpv6.nd.na.target_address"),
              "136,1,fe80::1:2:3:4");
  }
  N.receive(kFixNsDad);
  EXPECT_EQ(N.to_host(), 1u) << "the host defends its address";
  EXPECT_TRUE(N.sent().empty());
  EXPECT_EQ(status_of(ask(N, host_offload(0, 3)), HAL_HOST_OFFLOAD_RSP), 0u);
  EXPECT_EQ(N.off().arpMode, 3);
  EXPECT_EQ(PwrSave_GetBssPsInfo(0)->ucSwBcFilter, 1);
  EXPECT_EQ(N.bmu().check_ownership(), "");
}

// Every short request of the family answers 5 and hands the link manager nothing;
// a remove-beacon-filter count of 16 answers 5; a wake-on-WLAN entry outside BMPS
// answers 5 and changes nothing.
FW_TEST(PwrSaveOffloadHost, ShortAndRefusedRequests) {
  Offload N(chip);
  struct Case {
    uint16_t type;
    uint32_t len;
    uint16_t answer;
  } cases[] = {{84, 17, HAL_ADD_BCN_FILTER_RSP}, {86, 524, HAL_ADD_WOWL_PTRN_RSP},
               {88, 27, HAL_ENTER_WOWL_RSP},     {90, 98, HAL_HOST_OFFLOAD_RSP},
               {145, 27, HAL_KEEP_ALIVE_RSP},    {171, 52, HAL_GTK_OFFLOAD_RSP}};
  for (const Case& c : cases) {
    pending_hal_calls.slm_kept = 0;
    EXPECT_EQ(status_of(ask(N, wlan_test::hal_msg(c.type, c.len)), c.answer), 5u) << c.type;
    EXPECT_EQ(pending_hal_calls.slm_kept, 0u) << c.type;
  }
  // An add-beacon-filter request whose entries run past it.
  Msg filter = wlan_test::hal_msg(84, 18 + 6);
  hal_bytes::st16(&filter[14], 2);
  EXPECT_EQ(status_of(ask(N, filter), HAL_ADD_BCN_FILTER_RSP), 5u);
  Msg rem = wlan_test::hal_msg(85, 9 + 16);
  rem[8] = 16;
  EXPECT_EQ(status_of(ask(N, rem), HAL_REM_BCN_FILTER_RSP), 5u);
  const uint32_t features = N.bss(0).psParams.uPsFeatures;
  Msg enter = wlan_test::hal_msg(88, HAL_ENTER_WOWL_LEN);
  enter[15] = 1;
  EXPECT_EQ(status_of(ask(N, enter), HAL_ENTER_WOWL_RSP), 5u);
  EXPECT_EQ(N.bss(0).psParams.uPsFeatures, features);
  EXPECT_TRUE(wlan_test::pools_full());
}

// Beacon filter: two host entries for one element make one group with two checks;
// keep-alive ARP over a running NULL keep-alive suspends it and disabling ARP brings
// it back.
FW_TEST(PwrSaveOffloadHost, BeaconFilterAndKeepAlive) {
  Offload N(chip);
  Msg filter = wlan_test::hal_msg(84, 18 + 6 * 3);
  hal_bytes::st16(&filter[8], 0x0011);
  hal_bytes::st16(&filter[10], 0x00ff);
  hal_bytes::st16(&filter[12], 100);
  hal_bytes::st16(&filter[14], 3);
  const uint8_t entries[3][6] = {{42, 0, 0, 4, 0, 1}, {7, 1, 0, 0, 0, 0}, {42, 0, 1, 0x80, 0x0f, 1}};
  std::memcpy(&filter[18], entries, sizeof entries);
  EXPECT_EQ(status_of(ask(N, filter), HAL_ADD_BCN_FILTER_RSP), 0u);
  const PwrSaveBssPsInfo& p = *PwrSave_GetBssPsInfo(0);
  ASSERT_EQ(p.uBcnIeFilterCount, 2u);
  EXPECT_EQ(p.aBcnIeFilter[0].id, 42);
  EXPECT_EQ(p.aBcnIeFilter[0].checks, 2);
  EXPECT_EQ(p.aBcnIeFilter[0].offset[1], 1);
  EXPECT_EQ(p.aBcnIeFilter[0].value[1], 0x80);
  EXPECT_EQ(p.aBcnIeFilter[1].id, 7);
  EXPECT_EQ(p.aBcnIeFilter[1].checks, 0) << "presence only";
  EXPECT_EQ(N.off().bcnFilter.capValue, 0x0011);
  EXPECT_EQ(N.off().bcnFilter.beaconInterval, 100);
  EXPECT_TRUE(N.off().bcnFilter.elemMap[42 / 8] & 1u << (42 % 8));
  Msg rem = wlan_test::hal_msg(85, 10);
  rem[8] = 1;
  rem[9] = 42;
  EXPECT_EQ(status_of(ask(N, rem), HAL_REM_BCN_FILTER_RSP), 0u);
  EXPECT_FALSE(N.off().bcnFilter.elemMap[42 / 8] & 1u << (42 % 8));
  EXPECT_EQ(p.uBcnIeFilterCount, 2u) << "the entries stay";

  const PwrSaveKeepAlive& k = p.keepAlive;
  EXPECT_EQ(status_of(ask(N, keep_alive(1, 10)), HAL_KEEP_ALIVE_RSP), 0u);
  EXPECT_EQ(k.bNullKaEnabled, 1);
  EXPECT_EQ(k.uNullKaPeriodS, 10u);
  EXPECT_EQ(status_of(ask(N, keep_alive(2, 5)), HAL_KEEP_ALIVE_RSP), 0u);
  EXPECT_EQ(k.bArpKaEnabled, 1);
  EXPECT_EQ(k.bNullKaEnabled, 0);
  EXPECT_EQ(k.bNullKaSuspended, 1);
  EXPECT_EQ(k.arpHostIp, 10u << 24 | 1u << 16 | 168u << 8 | 192u) << "reversed by the HAL, read big-endian";
  EXPECT_EQ(status_of(ask(N, keep_alive(2, 0)), HAL_KEEP_ALIVE_RSP), 0u);
  EXPECT_EQ(k.bArpKaEnabled, 0);
  EXPECT_EQ(k.bNullKaEnabled, 1);
  EXPECT_EQ(k.bNullKaSuspended, 0);
}

// Deleting the station BSS stops the keep-alive offload that runs (type 1 NULL, 2 ARP).
void deletion_stops_keep_alive(sim::Chip& chip, uint8_t type) {
  Offload N(chip);
  EXPECT_EQ(status_of(ask(N, keep_alive(type, 1)), HAL_KEEP_ALIVE_RSP), 0u);
  PwrSaveKeepAlive& k = N.rec().pwr.keepAlive;
  CorexTimer& t = type == 2 ? k.arpTimer : k.nullTimer;
  uint32_t left = 0;
  N.on([&] { left = CorexTimer_GetRemaining(&t); });
  EXPECT_NE(left, 0u) << "running";
  // Awake: a plain periodic timer of the whole beacon intervals in the 1 s period.
  const uint32_t bi = N.bss(0).beaconInterval ? N.bss(0).beaconInterval : 1;
  EXPECT_EQ(t.period, 1000 / bi * bi);
  EXPECT_EQ(t.periodic, 1u);
  EXPECT_EQ(t.freezeInHold | t.deferInHold, 0u);
  Msg del = wlan_test::hal_msg(18, HAL_DELETE_REQ_LEN);
  del[8] = 0;
  EXPECT_EQ(status_of(ask(N, del), 19), 0u);
  N.on([&] { left = CorexTimer_GetRemaining(&t); });
  EXPECT_EQ(left, 0u) << "stopped";
}
// In BMPS the keep-alive runs on the kind's TSF timer: period the whole beacon
// intervals in the keep-alive period, in TU of 1,024 us.
FW_TEST(PwrSaveOffloadHost, KeepAliveInBmpsRunsOnTheTsfTimer) {
  Offload N(chip);
  PwrSaveBssPsInfo& p = *PwrSave_GetBssPsInfo(0);
  p.uBssPsFlags = (p.uBssPsFlags | BSS_PS_BMPS) & ~BSS_PS_EXIT_NULL;
  const uint32_t bi = N.bss(0).beaconInterval ? N.bss(0).beaconInterval : 1;
  const PwrSaveBssTimers& t = *PwrSave_GetBssTimers(0);
  for (const uint8_t type : {uint8_t{1}, uint8_t{2}}) {
    SCOPED_TRACE(type == 1 ? "NULL" : "ARP");
    EXPECT_EQ(status_of(ask(N, keep_alive(type, 2)), HAL_KEEP_ALIVE_RSP), 0u);
    const PwrSaveDalTimer& d = type == 1 ? t.keepAlive1 : t.keepAlive2;
    EXPECT_EQ(d.bStarted, 1u);
    EXPECT_EQ(d.uPeriodUs, 2000 / bi * bi * 1024);
    EXPECT_EQ(status_of(ask(N, keep_alive(type, 0)), HAL_KEEP_ALIVE_RSP), 0u);
    EXPECT_EQ(d.bStarted, 0u) << "stopped with the keep-alive";
  }
  p.uBssPsFlags &= ~BSS_PS_BMPS;
}
FW_TEST(PwrSaveOffloadHost, BssDeletionStopsTheArpKeepAlive) { deletion_stops_keep_alive(chip, 2); }
FW_TEST(PwrSaveOffloadHost, BssDeletionStopsTheNullKeepAlive) { deletion_stops_keep_alive(chip, 1); }

// The host-suspend switch: with CFG 105 = 1, 94 {0} sets the BSS's host-suspend flag
// (routing reason 0x10) and answers 114, and a NAT-T keep-alive (the fixture) is
// dropped with its BD back in the pool; 94 {1} clears the flag. 83 with setting 1 keeps the
// hardware setting 0 and sets the software multicast filter.
FW_TEST(PwrSaveOffloadHost, HostSuspendSwitchAndRxpFilter) {
  Offload N(chip);
  N.on([&] {
    uint32_t one = 1;  // CFG 105, the host-suspend offload
    std::memcpy(const_cast<uint8_t*>(halCfg_Field(N.pMac, 105)), &one, 4);
    Common_UpdateDpuRxRoutingBitmap(0, 0x10, 0);
  });
  EXPECT_EQ(status_of(ask(N, apps_awake(0)), HAL_APPS_AWAKE_RSP), 0u);
  EXPECT_EQ(N.off().hostSuspend, 1);
  EXPECT_TRUE(N.rec().dpuRxRouting & 0x10);
  EXPECT_EQ(gHalFwConfig.appsAwake, 0u);
  N.receive(kFixNatKeepAlive);
  EXPECT_EQ(N.to_host(), 0u);
  EXPECT_EQ(N.bmu().check_ownership(), "");
  EXPECT_EQ(status_of(ask(N, apps_awake(1)), HAL_APPS_AWAKE_RSP), 0u);
  EXPECT_EQ(N.off().hostSuspend, 0);
  EXPECT_FALSE(N.rec().dpuRxRouting & 0x10);
  EXPECT_EQ(gHalFwConfig.appsAwake, 1u);
  Msg rxp = wlan_test::hal_msg(83, HAL_RXP_FILTER_LEN);
  rxp[8] = 1;
  rxp[9] = 1;
  EXPECT_EQ(status_of(ask(N, rxp), HAL_RXP_FILTER_RSP), 0u);
  EXPECT_EQ(gHalFwConfig.mcBcFilterSetting, 0u);
  EXPECT_EQ(PwrSave_GetBssPsInfo(0)->ucSwMcFilter, 1);
  EXPECT_TRUE(N.rec().dpuRxRouting & 0x10) << "a software filter keeps the firmware in the path";
}

// RSSI: the statistics request (host capability 8) is completed by the link manager's
// mean: with one sample above 8 the mean of the samples above 7; without a usable
// sample the held statistics answer goes out with status 5 and is released. The roam
// RSSI of a station without samples answers 186 with status 0 and RSSI 0.
FW_TEST(PwrSaveOffloadHost, RssiQueries) {
  Offload N(chip);
  auto ring = [&](std::initializer_list<uint8_t> values) {
    N.on([&] {
      PwrSaveRssiBlock& r = PwrSave_GetBssPsInfo(0)->rssi;
      std::memset(r.aRssiSamples, 0, sizeof r.aRssiSamples);
      r.ucRssiSampleIdx = 0;
      uint32_t i = 0;
      for (uint8_t v : values) r.aRssiSamples[i][0] = 1, r.aRssiSamples[i++][1] = v;
    });
  };
  Msg stats = wlan_test::hal_msg(46, 16);
  hal_bytes::st32(&stats[8], kAp);
  ring({8, 9, 8, 5});  // above 7: 8, 9, 8 (25 / 3, remainder 1 of at least 3 / 2: 9); above 8: only 9
  auto p = hal_ps_test::of_type(ask(N, stats), 47);
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(hal_bytes::ld32(p[0].data() + 8), 0u);
  EXPECT_EQ(static_cast<int32_t>(hal_bytes::ld32(p[0].data() + p[0].size() - 12)), 9 - 100);
  ring({3, 7});
  p = hal_ps_test::of_type(ask(N, stats), 47);
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(hal_bytes::ld32(p[0].data() + 8), 5u) << "no readable sample";
  EXPECT_EQ(halPS_HeldRssiAnswers(), 0u);
  ring({});
  Msg roam = wlan_test::hal_msg(185, HAL_ROAM_RSSI_REQ_LEN);
  hal_bytes::st16(&roam[8], kAp);
  auto r = hal_ps_test::of_type(ask(N, roam), HAL_GET_ROAM_RSSI_RSP);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(hal_bytes::ld32(r[0].data() + 8), 0u);
  EXPECT_EQ(r[0][12], kAp);
  EXPECT_EQ(r[0][13], 0);
  EXPECT_TRUE(wlan_test::pools_full());
}

// The keys of a rekey: 537 with a key count outside 1-2, a key longer than 32 bytes
// or records past its end posts no job; a good one posts job 36, whose internal
// SET_BSSKEY reaches the key handler and gets no answer to the host.
FW_TEST(PwrSaveOffloadHost, InstallKeysChecksTheFirmwareMessage) {
  Offload N(chip);
  auto install = [&](uint8_t count, uint8_t keyLen, uint32_t len) {
    Msg m(len, 0);
    hal_bytes::st16(m.data(), 537);
    hal_bytes::st16(m.data() + 2, static_cast<uint16_t>(len));
    std::memcpy(&m[8], kApMac, 6);
    m[14] = count;
    m[15] = 1;  // a group key
    m[16] = 1;
    m[17] = keyLen;
    for (int i = 0; i < 16; ++i) m[18 + i] = static_cast<uint8_t>(0xa0 + i);
    const uint32_t mark = slm_test::history_mark();
    uint32_t rc = 99;
    N.on([&] {
      void* buf = nullptr;
      palAllocateCommandBuff(&buf, len);
      std::memcpy(buf, m.data(), len);
      rc = halHandleSlmMsg(N.pMac, buf, len);
    });
    N.chip.run_until_idle();
    const std::vector<uint32_t> jobs = slm_test::jobs_since(mark);
    return std::make_pair(rc, std::count(jobs.begin(), jobs.end(), HAL_PS_INSTALL_KEY_JOB));
  };
  EXPECT_EQ(install(3, 16, PWRSAVE_INSTALL_KEYS_LEN), std::make_pair(5u, 0L));
  EXPECT_EQ(install(1, 33, PWRSAVE_INSTALL_KEYS_LEN), std::make_pair(5u, 0L));
  EXPECT_EQ(install(2, 16, 15 + 52 + 10), std::make_pair(5u, 0L));
  std::vector<Msg> before;
  for (auto& p : N.rig.apps.read_packets(N.rig.wlan)) before.emplace_back(p.begin(), p.end());
  EXPECT_EQ(install(1, 16, PWRSAVE_INSTALL_KEYS_LEN), std::make_pair(0u, 1L));
  EXPECT_TRUE(wlan_test::logged("Internal GTK SET BSS Key"));
  // The key handler took it as internal (the fixture's BSS has no DPU descriptor of a
  // CONFIG_BSS, so the install itself reports 7).
  EXPECT_TRUE(wlan_test::logged("Internal set BSS key done, status"));
  std::vector<Msg> after;
  for (auto& p : N.rig.apps.read_packets(N.rig.wlan)) after.emplace_back(p.begin(), p.end());
  EXPECT_TRUE(hal_ps_test::of_type(after, 25).empty()) << "no SET_BSSKEY_RSP to the host";
  EXPECT_TRUE(wlan_test::pools_full());
}

// --- In BMPS ------------------------------------------------------------------------------
namespace {

struct Asleep : doze_test::Doze {
  explicit Asleep(sim::Chip& c) : Doze(c, 2, BOOT_LINK_BASE, {3, 8}) {
    on([&] {
      sta(kAp).bssIdx = 0;
      sta(kSelf).bssIdx = 0;
      std::memcpy(sta(kAp).bssid, kApMac, 6);
      PwrSave_GtkOffloadInitBss(&bss(0));
    });
    gHalFwConfig.appsAwake = 0;
    gHalPowerParams.bss[0].keyState[1] = 1;
    bmu().take_host_frames();
    tx.take();
    rig.apps.read_packets(rig.wlan);
  }
  std::vector<Msg> read() {
    ms(2);
    std::vector<Msg> out;
    for (auto& p : rig.apps.read_packets(rig.wlan)) out.emplace_back(p.begin(), p.end());
    return out;
  }
  std::vector<Msg> ask(const Msg& m) {
    rig.apps.write_packet(rig.wlan, m.data(), static_cast<uint32_t>(m.size()));
    return read();
  }
};

}  // namespace

// Wake-on-WLAN from the host: pattern 3 by 86 (108 answers 0), 88 with the pattern
// filter (110 answers 0): a broadcast frame holding the pattern gives host message 170
// with reason 2 and the frame, and goes to queue 24. 89 answers 111 and turns the
// wake flags off. The fixture magic packet with 88's magic-packet flag wakes with
// reason 1, argument 22.
FW_TEST(PwrSaveOffloadHost, WakePatternFromTheHostPort) {
  Asleep N(chip);
  Msg add = wlan_test::hal_msg(86, HAL_ADD_WOWL_PTRN_LEN);
  add[8] = 3;    // id
  add[9] = 0;    // offset
  add[10] = 8;   // pattern size
  const uint8_t pattern[8] = {0xaa, 0xaa, 3, 0, 0, 0, 0x88, 0xb5};
  std::memcpy(&add[11], pattern, 8);
  add[139] = 1;  // mask size
  add[140] = 0xff;
  EXPECT_EQ(status_of(N.ask(add), HAL_ADD_WOWL_PTRN_RSP), 0u);
  EXPECT_EQ(PwrSave_GetOffloadBss(0)->wowlActiveMask & 0xff, 1u);
  Msg enter = wlan_test::hal_msg(88, HAL_ENTER_WOWL_LEN);
  enter[15] = 1;  // pattern filter
  EXPECT_EQ(status_of(N.ask(enter), HAL_ENTER_WOWL_RSP), 0u);
  const uint32_t f = N.bss(0).psParams.uPsFeatures;
  EXPECT_TRUE(f & PS_FEAT_WOWL);
  EXPECT_TRUE(f & HAL_WOW_NWF);
  EXPECT_TRUE(f & HAL_WOW_NWF << 7) << "saved for the host-suspend switch";
  Bytes body = snap(0x88b5);
  body.resize(40, 0x5a);
  receive_on(N, data_frame(kBcast, kRequester, body));
  const std::vector<Msg> got = N.read();
  const auto wake = hal_ps_test::of_type(got, HAL_WAKE_REASON_IND);
  ASSERT_EQ(wake.size(), 1u);
  EXPECT_EQ(hal_bytes::ld32(wake[0].data() + 8), 2u);
  const uint32_t n = hal_bytes::ld32(wake[0].data() + 16);
  ASSERT_GE(wake[0].size(), 28u + n);
  ASSERT_GE(n, 24u + 8u);
  EXPECT_TRUE(std::equal(pattern, pattern + 8, wake[0].begin() + 24 + 24)) << "the frame's payload";
  EXPECT_EQ(N.bmu().take_host_frames().size(), 1u);
  // The magic packet (the fixture) with the magic-packet flag: reason 1, argument 22.
  enter[8] = 1;
  std::memcpy(&enter[9], kMe, 6);
  EXPECT_EQ(status_of(N.ask(enter), HAL_ENTER_WOWL_RSP), 0u);
  EXPECT_TRUE(N.bss(0).psParams.uPsFeatures & HAL_WOW_MPF);
  receive_on(N, kFixMagicPacket);
  const auto magic = hal_ps_test::of_type(N.read(), HAL_WAKE_REASON_IND);
  ASSERT_EQ(magic.size(), 1u);
  EXPECT_EQ(hal_bytes::ld32(magic[0].data() + 8), 1u);
  EXPECT_EQ(hal_bytes::ld32(magic[0].data() + 12), 22u);
  N.bmu().take_host_frames();
  Msg exit = wlan_test::hal_msg(89, HAL_EXIT_WOWL_LEN);
  EXPECT_EQ(status_of(N.ask(exit), HAL_EXIT_WOWL_RSP), 0u);
  EXPECT_FALSE(N.bss(0).psParams.uPsFeatures & (PS_FEAT_WOWL | HAL_WOW_NWF));
  EXPECT_EQ(N.bmu().check_ownership(), "");
}

// The group-key rekey from the host: 171 configures it (172 answers 0), message 1
// (RSN, counter r + 1) is answered with message 2 on queue 6 and the key is installed
// through job 36 without an answer to the host; 173 then answers 174 with the replay
// counter, one message 2 and one install.
FW_TEST(PwrSaveOffloadHost, GroupKeyRekeyFromTheHostPort) {
  Asleep N(chip);
  const GtkKeys k = test_keys();
  constexpr uint64_t kCounter = 41;
  Msg gtk = wlan_test::hal_msg(171, HAL_GTK_OFFLOAD_LEN);
  std::memcpy(&gtk[12], k.kck, 16);
  std::memcpy(&gtk[28], k.kek, 16);
  for (int i = 0; i < 8; ++i) gtk[44 + i] = static_cast<uint8_t>(kCounter >> (8 * i));
  EXPECT_EQ(status_of(N.ask(gtk), HAL_GTK_OFFLOAD_RSP), 0u);
  const uint32_t mark = slm_test::history_mark();
  receive_on(N, kFixGroupM1Rsn);  // counter r + 1, the GTK at index 1
  const std::vector<Msg> got = N.read();
  EXPECT_TRUE(hal_ps_test::of_type(got, 25).empty()) << "no SET_BSSKEY_RSP";
  const std::vector<uint32_t> jobs = slm_test::jobs_since(mark);
  EXPECT_EQ(std::count(jobs.begin(), jobs.end(), HAL_PS_INSTALL_KEY_JOB), 1);
  EXPECT_TRUE(wlan_test::logged("Internal set BSS key done, status"));
  std::vector<sim::TxFrame> sent;
  for (sim::TxFrame& f : N.tx.take())
    if (f.queue == 6) sent.push_back(f);
  ASSERT_EQ(sent.size(), 1u);
  Msg info = wlan_test::hal_msg(173, HAL_GTK_GETINFO_LEN);
  const auto rsp = hal_ps_test::of_type(N.ask(info), HAL_GTK_OFFLOAD_GETINFO_RSP);
  ASSERT_EQ(rsp.size(), 1u);
  ASSERT_EQ(rsp[0].size(), 37u);
  EXPECT_EQ(hal_bytes::ld32(rsp[0].data() + 8), 0u);
  EXPECT_EQ(hal_bytes::ld32(rsp[0].data() + 12), 0u) << "last rekey status";
  uint64_t rc = 0;
  std::memcpy(&rc, rsp[0].data() + 16, 8);
  EXPECT_EQ(rc, kCounter + 1);
  EXPECT_EQ(hal_bytes::ld32(rsp[0].data() + 24), 1u) << "one message 2";
  EXPECT_EQ(hal_bytes::ld32(rsp[0].data() + 28), 1u) << "one install";
  EXPECT_EQ(N.bmu().check_ownership(), "");
}

// The link manager's beacon-filter records, message by message: 16 bytes clear the
// filter; a group of five checks keeps four and the next group is still read; a 16th
// group answers 19 with 15 stored; a group length that is no multiple of 4 answers 7
// with what came before kept; a remove count above 15 answers 19.
FW_TEST(PwrSaveOffloadHost, BeaconFilterMessages) {
  Offload N(chip);
  auto run = [&](uint16_t id, const Bytes& body) {
    Bytes m(8, 0);
    m[0] = static_cast<uint8_t>(id);
    m[1] = static_cast<uint8_t>(id >> 8);
    append(m, body);
    m[2] = static_cast<uint8_t>(m.size());
    m[3] = static_cast<uint8_t>(m.size() >> 8);
    uint32_t rc = 99;
    N.on([&] {
      uint8_t handled = 0;
      rc = (id == 0x116 ? slmPsAddBcnFilterMsgHandler : slmPsRemBcnFilterMsgHandler)(
          m.data(), static_cast<uint32_t>(m.size()), &handled);
    });
    return rc;
  };
  auto group = [](uint8_t id, uint32_t checks) {
    Bytes g = {id, static_cast<uint8_t>(4 * checks), 0, 0};
    for (uint32_t c = 0; c < checks; ++c) g.insert(g.end(), {static_cast<uint8_t>(c), 0x10, 0, 1});
    return g;
  };
  const Bytes head(8, 0);  // bss 0, interval, capability value and mask
  const PwrSaveBssPsInfo& p = *PwrSave_GetBssPsInfo(0);
  Bytes five = head;
  append(five, group(5, 5));
  append(five, group(6, 1));
  EXPECT_EQ(run(0x116, five), 0u);
  ASSERT_EQ(p.uBcnIeFilterCount, 2u);
  EXPECT_EQ(p.aBcnIeFilter[0].checks, 4);
  EXPECT_EQ(p.aBcnIeFilter[1].id, 6);
  // Removing element 6 clears its bit in both maps and leaves element 5's.
  const PwrSaveBcnFilter& f = PwrSave_GetOffloadBss(0)->bcnFilter;
  EXPECT_EQ(f.elemMap[0], 1u << 5 | 1u << 6);
  EXPECT_EQ(f.elemMap2[0], 0xFFu);
  EXPECT_EQ(run(0x117, Bytes{0, 1, 0, 0, 6}), 0u);
  EXPECT_EQ(f.elemMap[0], 1u << 5);
  EXPECT_EQ(f.elemMap2[0], static_cast<uint8_t>(~(1u << 6)));
  for (uint32_t i = 1; i < sizeof f.elemMap2; ++i) EXPECT_EQ(f.elemMap2[i], 0xFFu) << i;
  EXPECT_EQ(run(0x116, Bytes(7, 0)), 7u) << "15 bytes";
  EXPECT_EQ(run(0x116, head), 0u);
  EXPECT_EQ(p.uBcnIeFilterCount, 0u) << "16 bytes clear the filter";
  Bytes many = head;
  for (uint8_t i = 0; i < 16; ++i) append(many, group(i + 1, 1));
  EXPECT_EQ(run(0x116, many), 19u);
  EXPECT_EQ(p.uBcnIeFilterCount, 15u);
  Bytes odd = head;
  append(odd, group(9, 1));
  odd.insert(odd.end(), {10, 3, 0, 0, 1, 2, 3});
  EXPECT_EQ(run(0x116, odd), 7u);
  EXPECT_EQ(p.uBcnIeFilterCount, 1u);
  // A remove whose count runs past the message is refused whole: element 9 keeps its bit.
  EXPECT_EQ(f.elemMap[1] & 1u << 1, 1u << 1);
  EXPECT_NE(run(0x117, Bytes{0, 2, 0, 0, 9}), 0u);
  EXPECT_EQ(f.elemMap[1] & 1u << 1, 1u << 1) << "nothing removed";
  EXPECT_EQ(run(0x117, Bytes{0, 16, 0, 0}), 19u);
  EXPECT_EQ(run(0x117, Bytes{5, 1, 0, 0, 9}), 17u) << "no BSS 5";
}

namespace {

// The link manager's keep-alive message as the HAL builds it.
Msg slm_keep_alive(uint16_t type, uint16_t enable, uint32_t period) {
  Msg m(36, 0);
  m[0] = 0x24;
  m[1] = 0x01;
  m[2] = 36;
  m[8] = 0;  // BSS 0
  hal_bytes::st16(&m[12], enable);
  hal_bytes::st16(&m[14], type);
  hal_bytes::st32(&m[16], period);
  const uint8_t host[4] = {10, 1, 168, 192}, dest[4] = {1, 1, 168, 192};  // reversed by the HAL
  std::memcpy(&m[20], host, 4);
  std::memcpy(&m[24], dest, 4);
  std::memcpy(&m[28], kRequester, 6);
  return m;
}

}  // namespace

// The ARP keep-alive keeps both addresses (the IPv4 ones read big-endian, the MAC as
// three big-endian halves); the NULL keep-alive suspended by it comes back when it is
// switched off, and answers 6 when the station is no longer connected then.
FW_TEST(PwrSaveOffloadHost, KeepAliveAddressesAndResumedNull) {
  Offload N(chip);
  const PwrSaveKeepAlive& k = PwrSave_GetBssPsInfo(0)->keepAlive;
  auto run = [&](const Msg& m) {
    uint32_t rc = 99;
    N.on([&] {
      Msg copy = m;
      uint8_t handled = 0;
      rc = slmPsSetKeepAliveMsgHandler(copy.data(), static_cast<uint32_t>(copy.size()), &handled);
    });
    return rc;
  };
  EXPECT_EQ(run(slm_keep_alive(1, 1, 10)), 0u);
  EXPECT_EQ(run(slm_keep_alive(2, 1, 5)), 0u);
  EXPECT_EQ(k.arpHostIp, 10u << 24 | 1u << 16 | 168u << 8 | 192u);
  EXPECT_EQ(k.arpDestIp, 1u << 24 | 1u << 16 | 168u << 8 | 192u);
  EXPECT_EQ(k.arpDestMac[0], 0x0211);
  EXPECT_EQ(k.arpDestMac[1], 0x2233);
  EXPECT_EQ(k.arpDestMac[2], 0x4455);
  EXPECT_EQ(k.uArpKaPeriodS, 5u);
  EXPECT_EQ(k.bNullKaSuspended, 1);
  // The station leaves before the ARP keep-alive goes: the NULL one is enabled again
  // but cannot run.
  uint8_t& associated = slmCommonGetBssPrivInfo(0)->halRecord[SLM_BSS_REC_ASSOCIATED];
  const uint8_t was = associated;
  associated = 0;
  EXPECT_EQ(run(slm_keep_alive(2, 0, 0)), 6u);
  EXPECT_EQ(k.bArpKaEnabled, 0);
  EXPECT_EQ(k.uArpKaPeriodS, 0u);
  EXPECT_EQ(k.bNullKaEnabled, 1);
  EXPECT_EQ(k.bNullKaSuspended, 0);
  // Not connected, the ARP keep-alive is refused and keeps nothing.
  EXPECT_EQ(run(slm_keep_alive(2, 1, 7)), 6u);
  EXPECT_EQ(k.bArpKaEnabled, 0);
  EXPECT_EQ(k.uArpKaPeriodS, 0u);
  // The NULL keep-alive keeps its period, all four bytes of it, even when it cannot run.
  EXPECT_EQ(run(slm_keep_alive(1, 1, 0x04030201)), 6u);
  EXPECT_EQ(k.bNullKaEnabled, 1);
  EXPECT_EQ(k.uNullKaPeriodS, 0x04030201u);
  associated = was;
  EXPECT_EQ(run(slm_keep_alive(1, 0, 0)), 0u);
  EXPECT_EQ(k.bNullKaEnabled, 0);
  EXPECT_EQ(k.uNullKaPeriodS, 0u);
  // The timer update itself: the ARP keep-alive going off (event 3) resumes the
  // suspended NULL one and, the station gone, answers 6.
  EXPECT_EQ(run(slm_keep_alive(1, 1, 10)), 0u);
  EXPECT_EQ(run(slm_keep_alive(2, 1, 5)), 0u);
  ASSERT_EQ(k.bNullKaSuspended, 1);
  associated = 0;
  uint32_t rc = 0;
  N.on([&] { rc = slmPsUpdateKeepAliveTimers(0, 3); });
  EXPECT_EQ(rc, 6u);
  EXPECT_EQ(k.bNullKaEnabled, 1);
  EXPECT_EQ(k.bNullKaSuspended, 0);
  associated = was;
  EXPECT_EQ(run(slm_keep_alive(2, 0, 0)), 0u);
  EXPECT_EQ(run(slm_keep_alive(1, 0, 0)), 0u);
}

// The RSSI mean of the statistics answer: the samples above 8 when more than one, else
// those above 7, each rounded up from half; an index past the ring answers no sample.
FW_TEST(PwrSaveOffloadHost, RssiMeanThresholds) {
  Offload N(chip);
  struct Case {
    const char* what;
    std::vector<uint8_t> values;
    uint8_t index;
    uint32_t status;
    int32_t rssi;
  };
  const Case cases[] = {
      {"two above 8", {9, 13, 8, 7}, 0, 0, 11 - 100},
      {"one above 8: the mean of those above 7", {7, 8, 8, 9}, 0, 0, 9 - 100},
      {"an index of 20", {9, 13, 8}, 20, 5, 0},
      {"an index of 19", {9, 13, 8}, 19, 0, 11 - 100},
  };
  Msg stats = wlan_test::hal_msg(46, 16);
  hal_bytes::st32(&stats[8], kAp);
  for (const Case& c : cases) {
    N.on([&] {
      PwrSaveRssiBlock& r = PwrSave_GetBssPsInfo(0)->rssi;
      std::memset(r.aRssiSamples, 0, sizeof r.aRssiSamples);
      r.ucRssiSampleIdx = c.index;
      uint32_t i = 0;
      for (uint8_t v : c.values) r.aRssiSamples[i][0] = 1, r.aRssiSamples[i++][1] = v;
    });
    auto p = hal_ps_test::of_type(ask(N, stats), 47);
    ASSERT_EQ(p.size(), 1u) << c.what;
    EXPECT_EQ(hal_bytes::ld32(p[0].data() + 8), c.status) << c.what;
    if (c.status == 0) {
      EXPECT_EQ(static_cast<int32_t>(hal_bytes::ld32(p[0].data() + p[0].size() - 12)), c.rssi) << c.what;
    }
  }
  // The log names the 20 stored values in ring order, then the reported RSSI, the
  // count above 7 and its mean: 1..20 give 8..20 above 7 (182 / 13 = 14) and 9..20
  // above 8 (174 / 12 = 14, remainder 6 of at least 6: 15).
  N.on([] {
    cliLogSetLevel(4, 3);
    PwrSaveRssiBlock& r = PwrSave_GetBssPsInfo(0)->rssi;
    r.ucRssiSampleIdx = 0;
    for (uint8_t i = 0; i < 20; ++i) r.aRssiSamples[i][0] = 1, r.aRssiSamples[i][1] = static_cast<uint8_t>(i + 1);
  });
  auto p = hal_ps_test::of_type(ask(N, stats), 47);
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(static_cast<int32_t>(hal_bytes::ld32(p[0].data() + p[0].size() - 12)), 15 - 100);
  EXPECT_TRUE(wlan_test::logged("RSSI ** 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20"));
  EXPECT_TRUE(wlan_test::logged("avgRssi -85, ucNumValidSamples 13, ucAvgRssi 14"));
  N.on([] { PwrSave_GetBssPsInfo(0)->rssi.ucRssiSampleIdx = 0; });
}
