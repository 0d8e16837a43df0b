// The control channel "SELVARN_CTRL" and the cold-boot calibration, driven by
// the application processor's peer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "firmware_test.h"
#include "phy_cal.h"
#include "selvarn_ctrl.h"
#include "slm_test_support.h"
#include "wlan_test_support.h"
#include "pm_test_support.h"

namespace {

using wlan_test::Rig;

void put32(std::vector<uint8_t>& m, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) m[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void put16(std::vector<uint8_t>& m, size_t at, uint16_t v) {
  m[at] = static_cast<uint8_t>(v);
  m[at + 1] = static_cast<uint8_t>(v >> 8);
}
uint32_t get32(const std::vector<uint8_t>& m, size_t at) {
  return m[at] | m[at + 1] << 8 | m[at + 2] << 16 | static_cast<uint32_t>(m[at + 3]) << 24;
}

std::vector<uint8_t> ctrl_msg(uint32_t type, uint32_t length) {
  std::vector<uint8_t> m(length);
  put32(m, 0, type);
  put32(m, 4, length);
  return m;
}

std::vector<uint8_t> cal_fragment(uint16_t n, uint16_t flags, uint32_t data_len, uint8_t fill) {
  std::vector<uint8_t> m = ctrl_msg(SELVARN_CAL_DOWNLOAD_REQ, 20 + data_len);
  put16(m, 12, n);
  put16(m, 14, flags);
  put32(m, 16, data_len);
  std::memset(m.data() + 20, fill, data_len);
  return m;
}

std::vector<uint8_t> nv_fragment(uint16_t n, uint16_t last, uint32_t data_len) {
  std::vector<uint8_t> m = ctrl_msg(SELVARN_NV_DOWNLOAD_REQ, 16 + data_len);
  put16(m, 8, n);
  put16(m, 10, last);
  put32(m, 12, data_len);
  return m;
}

struct CtrlRig : Rig {
  explicit CtrlRig(sim::Chip& c) : Rig(c) { open_ports(); }
  // Sends on the control port and returns every reply that came.
  std::vector<std::vector<uint8_t>> ask(const std::vector<uint8_t>& m) {
    apps.write_packet(ctrl, m.data(), static_cast<uint32_t>(m.size()));
    chip.run_until_idle();
    return apps.read_packets(ctrl);
  }
  uint8_t status_of(const std::vector<uint8_t>& m) {
    auto r = ask(m);
    return r.size() == 1 && r[0].size() == 9 ? r[0][8] : 0xee;
  }
};

FW_TEST(SelvarnCtrl, VersionBuildAndUnknownTypes) {
  CtrlRig rig(chip);
  auto v = rig.ask(ctrl_msg(SELVARN_VERSION_REQ, 8));
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0], (std::vector<uint8_t>{0x01, 0, 0, 0x01, 12, 0, 0, 0, 1, 5, 1, 2}));
  auto b = rig.ask(ctrl_msg(SELVARN_BUILD_VERSION_REQ, 8));
  ASSERT_EQ(b.size(), 1u);
  ASSERT_EQ(b[0].size(), 264u);
  EXPECT_EQ(get32(b[0], 0), SELVARN_BUILD_VERSION_RSP);
  EXPECT_EQ(get32(b[0], 4), 21u);
  std::string id(reinterpret_cast<const char*>(b[0].data() + 8));
  EXPECT_EQ(id.size(), 20u);
  EXPECT_EQ(id.rfind("selvarnfw-", 0), 0u);
  EXPECT_TRUE(rig.ask(ctrl_msg(0x01000077, 8)).empty());
  EXPECT_TRUE(wlan_test::logged("SELVARNCTRL_Host2SelvarnMsgHandler: Invalid message type"));
  EXPECT_TRUE(rig.ask(std::vector<uint8_t>{1, 2, 3}).empty());
  EXPECT_TRUE(wlan_test::pools_full());
}

FW_TEST(SelvarnCtrl, CalibrationDownloadsCompleteAbortAndStartAgain) {
  CtrlRig rig(chip);
  uint8_t* buf = nullptr;
  uint32_t size = 0;
  halPhy_GetCalDataBuffer(&buf, &size);
  ASSERT_EQ(size, PHY_CAL_DATA_BYTES);
  // A whole download into the PHY's buffer: 3072-byte fragments, fragment i filled
  // with fill(i); each but the last goes unanswered, the last is answered 1.
  auto download = [&](uint8_t (*fill)(uint16_t)) {
    for (uint16_t i = 0; 3072u * i < size; ++i) {
      const uint32_t len = size - 3072u * i < 3072u ? size - 3072u * i : 3072u;
      const bool last = 3072u * i + len == size;
      EXPECT_EQ(rig.status_of(cal_fragment(i, last ? 1 : 0, len, fill(i))), last ? 1 : 0xee) << "fragment " << i;
    }
  };
  download([](uint16_t i) { return static_cast<uint8_t>(0xa0 + i); });
  EXPECT_EQ(buf[0], 0xa0);
  EXPECT_EQ(buf[3071], 0xa0);
  EXPECT_EQ(buf[3072], 0xa1);
  EXPECT_EQ(buf[size - 1], 0xa5);
  EXPECT_EQ(gSelvarnCtrl.nvCalDownloadStatus, 2);
  struct Step {
    std::vector<uint8_t> msg;
    uint8_t status;  // 0xee: no reply
  } steps[] = {
      {cal_fragment(0, 0, 100, 1), 0xee}, {cal_fragment(1, 0, 100, 2), 0xee},
      {cal_fragment(1, 0, 100, 3), 0},   // 1 again: abort
      {cal_fragment(11, 1, 10, 4), 0},   // beyond the table
  };
  for (size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i)
    EXPECT_EQ(rig.status_of(steps[i].msg), steps[i].status) << "step " << i;
  download([](uint16_t i) { return static_cast<uint8_t>(i == 0 ? 5 : 6); });  // a new one from 0
  EXPECT_EQ(buf[3071], 5);
  EXPECT_EQ(buf[3072], 6);
  // A fragment whose data lies beyond what arrived is refused without a reply.
  std::vector<uint8_t> cut = cal_fragment(0, 1, 100, 7);
  put32(cut, 16, 101);
  EXPECT_TRUE(rig.ask(cut).empty());
  EXPECT_TRUE(rig.ask(ctrl_msg(SELVARN_CAL_DOWNLOAD_REQ, 19)).empty());
  EXPECT_TRUE(wlan_test::pools_full());
}

FW_TEST(SelvarnCtrl, SupplyReportVotesThePaSupply) {
  CtrlRig rig(chip);
  struct Case {
    uint32_t vph, threshold, vote;
  } cases[] = {{3600, 3600, 3000000}, {3601, 3600, 3300000}, {3000, 3600, 3000000}};
  // The internal client's PA voltage vote, as the power manager holds it.
  for (const Case& c : cases) {
    std::vector<uint8_t> m = ctrl_msg(SELVARN_VPH_PWR_IND, 16);
    put32(m, 8, c.vph);
    put32(m, 12, c.threshold);
    EXPECT_TRUE(rig.ask(m).empty());
    EXPECT_EQ(pm_test::vote(PM_VRES_PA_VOLT, 3), c.vote) << c.vph;
  }
  const auto votes = pm_test::votes();
  EXPECT_TRUE(rig.ask(ctrl_msg(SELVARN_VPH_PWR_IND, 12)).empty());  // the threshold is missing: refused
  EXPECT_EQ(pm_test::votes(), votes);
  EXPECT_TRUE(wlan_test::pools_full());
}

FW_TEST(SelvarnCtrl, NvPacketsReachTheHalAndOnlyTheLastIsAnswered) {
  CtrlRig rig(chip);
  EXPECT_TRUE(rig.ask(nv_fragment(0, 0, 100)).empty());
  auto last = rig.ask(nv_fragment(1, 1, 50));
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(last[0], (std::vector<uint8_t>{0x03, 0, 0, 0x01, 9, 0, 0, 0, 1}));
  EXPECT_TRUE(rig.ask(ctrl_msg(SELVARN_NV_DOWNLOAD_REQ, 15)).empty());  // fields cut off: refused
  EXPECT_EQ(rig.host_ids(), (std::vector<uint32_t>{55, 55}));
  EXPECT_EQ(gSelvarnCtrl.nvCalDownloadStatus, 1);
  EXPECT_EQ(gNvDownloadedAtColdBoot, 1u);
  EXPECT_TRUE(wlan_test::pools_full());
}

// The host can take calibration data (bit 15 of the NV image's last fragment);
// the PHY's calibration done uploads the buffer in 3072-byte fragments, 20 ms apart.
void upload_and_time(sim::Chip& chip, uint32_t length, std::vector<uint32_t>* sizes, std::vector<uint64_t>* at) {
  CtrlRig rig(chip);
  rig.ask(nv_fragment(0, 0x8001, 10));
  static int result;
  result = -1;
  slm_test::job_hook = [] { result = SELVARNCTRL_ColdBootCalDone(); };
  // Woken without pumping, so that the host reads each fragment as it comes.
  diag_test::component_work() = [] { slm_test::post_pending_job(); };
  chip.interrupts().pulse(diag_test::kComponentLine);
  // Sampled every 50 us of virtual time.
  for (int step = 0; step < 4000 && (result < 0 || step < 2000); ++step) {
    for (const auto& p : rig.apps.read_packets(rig.ctrl)) {
      EXPECT_EQ(get32(p, 0), SELVARN_CAL_UPLOAD_IND);
      EXPECT_EQ(get32(p, 8), length);
      sizes->push_back(get32(p, 16));
      at->push_back(chip.clock().now());
    }
    chip.run_for(sim::Clock::kTicksPerSecond / 20000);
  }
  EXPECT_EQ(result, 0);
}

FW_TEST(SelvarnCtrl, UploadsSplitIntoFragmentsTwentyMillisecondsApart) {
  std::vector<uint32_t> sizes;
  std::vector<uint64_t> at;
  upload_and_time(chip, PHY_CAL_DATA_BYTES, &sizes, &at);  // the PHY's cold-boot block
  EXPECT_EQ(sizes, (std::vector<uint32_t>{3072, 3072, 3072, 3072, 3072, 2144}));
  for (size_t i = 1; i < at.size(); ++i) {
    uint64_t gap_us = (at[i] - at[i - 1]) * 1000000 / sim::Clock::kTicksPerSecond;
    EXPECT_GE(gap_us, 19950u);
    EXPECT_LE(gap_us, 20100u);
  }
}

bool task_exists(const char* name) {
  for (ORU_TCB* t = oru_next_task(oru_first_task(nullptr)); t; t = oru_next_task(t))
    if (std::strcmp(t->task_name, name) == 0) return true;
  return false;
}

// PMU spare bit 25: the calibration run waits for the NV image's last fragment;
// bit 23 also holds the start-up until that run is done.
FW_TEST(ColdBootCalibration, WaitsForTheNvImageThenRunsStartAndStop) {
  chip.memory().reg(CBC_PMU_SPARE_REG).value = 1u << 25 | 1u << 23;
  sim::SmemPeer& apps = diag_test::boot(chip);
  EXPECT_TRUE(Rig::history_ids(0).empty());
  EXPECT_FALSE(task_exists("comp"));  // "tmc" still waits
  int ctrl = apps.open_port("SELVARN_CTRL", 6, 8192);
  chip.run_until_idle();
  std::vector<uint8_t> m = nv_fragment(0, 1, 20);
  apps.write_packet(ctrl, m.data(), static_cast<uint32_t>(m.size()));
  chip.run_until_idle();
  // The NV fragment, then the run's START (16 bytes) and STOP (12 bytes): a
  // wrong length would have been refused before the history.
  EXPECT_EQ(Rig::history_ids(0), (std::vector<uint32_t>{55, 0, 2}));
  EXPECT_TRUE(task_exists("comp"));  // calibration done: the start-up went on
  EXPECT_EQ(gCbc.nvWaitResult, 0u);
  EXPECT_EQ(gCbc.errors, 0u);
  // Both posts succeeded and the NV wait ended by the download.
  EXPECT_TRUE(wlan_test::logged("Start Sequence Test Success!!"));
  EXPECT_TRUE(wlan_test::logged("Stop Sequence Test Success!!"));
  EXPECT_FALSE(wlan_test::logged("Failed to handle WLAN_HAL_START_REQ"));
  EXPECT_FALSE(wlan_test::logged("Wait on a DALSYS Event failure"));
  EXPECT_EQ(chip.memory().hw_value(CBC_PMU_SPARE_REG) >> 23 & 7, 5u);  // the boot's progress codes kept them
}

// PMU spare bit 24 alone chooses the CLPC mode: 3 when set, else 2, read again at
// each call; the start-up keeps bits 24, 25 and 23 as what it read.
FW_TEST(ColdBootCalibration, SpareBit24ChoosesTheClpcMode) {
  chip.memory().reg(CBC_PMU_SPARE_REG).value = 1u << 24;
  Rig rig(chip);
  EXPECT_EQ(gCbc.clpcMode, 1u);
  EXPECT_EQ(gCbc.nvAtColdBoot, 0u);
  EXPECT_EQ(gCbc.waitForCal, 0u);
  struct Case {
    uint32_t spare, mode;
  } cases[] = {{1u << 24, 3}, {0, 2}, {1u << 25 | 1u << 23, 2}, {1u << 22 | 1u << 26, 2}, {1u << 24 | 1u << 25, 3}};
  for (const Case& c : cases) {
    chip.memory().reg(CBC_PMU_SPARE_REG).value = c.spare;
    uint32_t mode = 0;
    rig.host.component([&] { mode = CBC_GetClpcMode(); });
    EXPECT_EQ(mode, c.mode) << std::hex << c.spare;
  }
}

// With PMU spare bit 25 and an NV image whose last fragment asks for calibration
// data, the PHY's start inside the run's start (while the link manager's answers
// are held) uploads the PHY's calibration buffer in 3072-byte fragments; the run's
// stop then ends with its completion indication after the fragments.
FW_TEST(ColdBootCalibration, StartUploadsRequestedCalibrationData) {
  chip.memory().reg(CBC_PMU_SPARE_REG).value = 1u << 25;
  wlan_test::set_chip_version(chip, Rig::kChipVersion);
  uint8_t* buf = nullptr;
  uint32_t size = 0;
  halPhy_GetCalDataBuffer(&buf, &size);
  ASSERT_EQ(size, PHY_CAL_DATA_BYTES);
  phyCalBw.calstoreOpMode = 3;  // the NV keeps up to three stored calibrations
  sim::SmemPeer& apps = diag_test::boot(chip);
  int ctrl = apps.open_port("SELVARN_CTRL", 6, 8192);
  chip.run_until_idle();
  std::vector<uint8_t> m = nv_fragment(0, 0x8001, 20);
  apps.write_packet(ctrl, m.data(), static_cast<uint32_t>(m.size()));
  std::vector<std::vector<uint8_t>> packets;
  for (int step = 0; step < 50; ++step) {
    for (auto& p : apps.read_packets(ctrl)) packets.push_back(p);
    chip.run_for(sim::Clock::kTicksPerSecond / 1000);
  }
  diag_test::component_work() = [] { slm_test::post_pending_job(); };
  chip.interrupts().pulse(diag_test::kComponentLine);
  for (int step = 0; step < 200; ++step) {
    for (auto& p : apps.read_packets(ctrl)) packets.push_back(p);
    chip.run_for(sim::Clock::kTicksPerSecond / 1000);
  }
  chip.run_until_idle();
  for (auto& p : apps.read_packets(ctrl)) packets.push_back(p);
  const uint32_t fragments = (size + 3071) / 3072;
  ASSERT_EQ(packets.size(), 2u + fragments);
  EXPECT_EQ(get32(packets[0], 0), SELVARN_NV_DOWNLOAD_RSP);
  for (uint32_t f = 0; f < fragments; ++f) {
    const std::vector<uint8_t>& u = packets[1 + f];
    EXPECT_EQ(get32(u, 0), SELVARN_CAL_UPLOAD_IND) << f;
    EXPECT_EQ(get32(u, 8), size) << f;
    EXPECT_EQ(get32(u, 16), f + 1 < fragments ? 3072u : size - 3072u * f) << f;
    EXPECT_EQ(u[14] & 1, f + 1 == fragments ? 1 : 0) << f;
    EXPECT_EQ(u[20], buf[3072u * f]) << f;
  }
  EXPECT_EQ(get32(packets[1], 20), 0x55775577u);  // the cold-boot block's magic
  EXPECT_EQ(get32(packets.back(), 0), SELVARN_CBC_COMPLETE_IND);
  EXPECT_EQ(Rig::history_ids(0), (std::vector<uint32_t>{55, 0, 2}));
  phyCalBw.calstoreOpMode = 0;
  EXPECT_EQ(gCbc.errors, 0u);
}

}  // namespace
