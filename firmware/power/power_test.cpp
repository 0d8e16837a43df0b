// The platform drivers in a full firmware boot on the simulated chip: the
// interrupt controller on the distributor and CPU interface, GPIO interrupts
// through the pin controller, inter-processor interrupts and the busy-wait.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "boot_harness.h"
#include "busywait.h"
#include "chip_io.h"
#include "dal_interrupt.h"
#include "dalsys.h"
#include "dalsys_log.h"
#include "firmware_test.h"
#include "gpioint.h"
#include "hwio.h"
#include "intctl.h"
#include "ipcint.h"
#include "kernel_test_support.h"
#include "mem_regions.h"
#include "oru_timer.h"
#include "power_drivers.h"
#include "rcinit.h"

using namespace kernel_test;

namespace {

constexpr uint64_t kMs = 19200;

void (*scenario)() = nullptr;
const rcinit_observer kObserver = {nullptr, nullptr, nullptr, nullptr, [] { scenario(); }};

// Boots the firmware with the platform drivers; body runs once start-up is complete.
void boot(sim::Chip& chip, void (*body)()) {
  power_register_drivers();
  scenario = body;
  rcinit_observer_hook = &kObserver;
  boot_harness::power_on(chip);
}

DalDeviceHandle* attach(DALDEVICEID id) {
  DalDeviceHandle* h = nullptr;
  EXPECT_EQ(DAL_DeviceAttach(id, &h), DAL_SUCCESS);
  return h;
}

class WatchingPeer : public sim::Peer {
 public:
  explicit WatchingPeer(std::vector<uint32_t>* seen) : seen_(seen) {}
  const char* name() const override { return "apps"; }
  void interrupt_from_core(sim::PeerBus&, uint32_t bits) override { seen_->push_back(bits); }

 private:
  std::vector<uint32_t>* seen_;
};

std::vector<uint32_t> g_peer_seen;

FW_TEST(IpcInt, RaiseWritesTheTargetsBitAndThePeerSeesIt) {
  chip.add_peer(std::make_unique<WatchingPeer>(&g_peer_seen));
  boot(chip, [] {
    DalDeviceHandle* h = attach(DALDEVICEID_IPCINT);
    EXPECT_EQ(DalIPCInt_Raise(h, 4, 2), DAL_SUCCESS);
    EXPECT_EQ(DalIPCInt_Raise(h, 8, 0), DAL_SUCCESS);
    EXPECT_EQ(DalIPCInt_Raise(h, 4, 4), DAL_ERROR);
    EXPECT_EQ(DalIPCInt_Raise(h, 5, 0), DAL_ERROR);
    EXPECT_EQ(DalIPCInt_Raise(h, 9, 0), DAL_ERROR);  // this processor
    EXPECT_EQ(DalIPCInt_CanRaise(h, 9, 0), DAL_SUCCESS);
    EXPECT_EQ(DalIPCInt_CanRaiseFrom(h, 2, 4, 0), DAL_ERROR);
    EXPECT_EQ(DalIPCInt_RaiseFrom(h, 2, 12, 3), DAL_SUCCESS);
  });
  boot_harness::run_boot(chip);
  // The start-up's own notices to the other processors come first; the test's
  // raises are the last three writes.
  const std::vector<uint32_t>& all = chip.outgoing_interrupts();
  ASSERT_GE(all.size(), 3u);
  EXPECT_EQ(std::vector<uint32_t>(all.end() - 3, all.end()),
            (std::vector<uint32_t>{0x40, 0x1, 1u << 27}));
  EXPECT_EQ(g_peer_seen, chip.outgoing_interrupts());
  EXPECT_EQ(in_dword(sim::kIpcOutgoing), 0u);
}

FW_TEST(Hwio, PermanentRegionsMapAtTheirBaseOnlyByExactBase) {
  boot(chip, [] {
    DalDeviceHandle* h = attach(DALDEVICEID_HWIO);
    uint32_t va = 1;
    EXPECT_EQ(DalHWIO_MapRegion(h, "TLMM", &va), DAL_SUCCESS);
    EXPECT_EQ(va, 0xFD500000u);
    EXPECT_EQ(hwio_region_users("TLMM"), HWIO_USERS_PERMANENT);
    EXPECT_EQ(DalHWIO_MapRegionAtBase(h, 0xFD500000, &va), DAL_SUCCESS);
    EXPECT_EQ(DalHWIO_MapRegionAtBase(h, 0xFD500004, &va), DAL_ERROR);
    EXPECT_EQ(va, 0u);
    EXPECT_EQ(DalHWIO_MapRegion(h, "NOPE", &va), DAL_ERROR);
    EXPECT_EQ(DalHWIO_ReleaseRegion(h, 0xFD500000), DAL_SUCCESS);
    EXPECT_EQ(hwio_region_users("TLMM"), HWIO_USERS_PERMANENT);
    // Null name or out pointer, a released base of 0 or one no region has: refused.
    EXPECT_EQ(DalHWIO_MapRegion(h, nullptr, &va), DAL_ERROR);
    EXPECT_EQ(DalHWIO_MapRegion(h, "TLMM", nullptr), DAL_ERROR);
    EXPECT_EQ(DalHWIO_MapRegionAtBase(h, 0xFD500000, nullptr), DAL_ERROR);
    EXPECT_EQ(DalHWIO_ReleaseRegion(h, 0), DAL_ERROR);
    EXPECT_EQ(DalHWIO_ReleaseRegion(h, 0xFD500004), DAL_ERROR);
    // Every region maps at its physical base, by name and by base, and stays permanent.
    const struct {
      const char* name;
      uint32_t base;
    } regions[] = {{"RPM_SS_MSG_RAM_START_ADDRESS", 0xFC428000}, {"CLK_CTL", 0xFC400000},
                   {"CORE_TOP_CSR", 0xFD480000},  {"PERIPH_SS", 0xF9800000},
                   {"PMIC_ARB", 0xFC4C0000},      {"RPM", 0xFC100000},
                   {"SLVS_SLVS", 0xFB000000},     {"KDSS_KDSS", 0xFC300000},
                   {"TLMM", 0xFD500000},          {"CONFIG_NOC", 0xFC480000},
                   {"SYSTEM_NOC", 0xFC460000},    {"SECURITY_CONTROL", 0xFC4B8000}};
    for (const auto& r : regions) {
      va = 0;
      EXPECT_EQ(DalHWIO_MapRegion(h, r.name, &va), DAL_SUCCESS) << r.name;
      EXPECT_EQ(va, r.base) << r.name;
      va = 0;
      EXPECT_EQ(DalHWIO_MapRegionAtBase(h, r.base, &va), DAL_SUCCESS) << r.name;
      EXPECT_EQ(va, r.base) << r.name;
      EXPECT_EQ(hwio_region_users(r.name), HWIO_USERS_PERMANENT) << r.name;
      EXPECT_EQ(hwio_map_base(r.base), r.base) << r.name;
    }
    EXPECT_EQ(hwio_region_users("NOPE"), -1);
  });
  boot_harness::run_boot(chip);
}

// Map-all maps every region at its preset base (its physical base). The memory layer
// maps each region's range in 4 KB pages under 64 KB, 64 KB pages under 1 MB, else
// sections, rounded up to whole pages; the register block's region lies inside the
// bus window the boot maps, so it adds no mapping. The trace block's region cannot be
// placed: by now drivers hold 4 KB mappings inside it, so map-all reports -1. The
// regions stay permanent.
FW_TEST(Hwio, MapAllMapsEveryRegionAtItsBase) {
  boot(chip, [] {
    DalDeviceHandle* h = attach(DALDEVICEID_HWIO);
    const uint32_t before = vmm_region_count();
    EXPECT_EQ(DalHWIO_MapEveryRegion(h), DAL_ERROR);
    const struct {
      uint32_t base, bytes, page_shift;
    } mapped[] = {{0xFC428000, 0x4000, 12},  {0xFC400000, 0x20000, 16}, {0xFD480000, 0x30000, 16},
                  {0xF9800000, 0x400000, 20}, {0xFC4C0000, 0x10000, 16}, {0xFC100000, 0x90000, 16},
                  {0xFD500000, 0x20000, 16}, {0xFC480000, 0x1000, 12},  {0xFC460000, 0x4000, 12},
                  {0xFC4B8000, 0x1000, 12}};
    ASSERT_EQ(vmm_region_count(), before + 10);
    for (uint32_t i = 0; i < 10; ++i) {
      const vmm_region_entry* e = vmm_region(before + i);
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->paddr, mapped[i].base) << i;
      EXPECT_EQ(e->vaddr, mapped[i].base) << i;
      EXPECT_EQ(e->page_shift, mapped[i].page_shift) << i;
      EXPECT_EQ(uint32_t{e->pages} << e->page_shift, mapped[i].bytes) << i;
    }
    for (const char* name : {"RPM_SS_MSG_RAM_START_ADDRESS", "TLMM", "SLVS_SLVS", "SECURITY_CONTROL"})
      EXPECT_EQ(hwio_region_users(name), HWIO_USERS_PERMANENT) << name;
    uint32_t va = 0;
    EXPECT_EQ(DalHWIO_MapRegion(h, "PMIC_ARB", &va), DAL_SUCCESS);
    EXPECT_EQ(va, 0xFC4C0000u);
    // A base no region has maps to 0 through the helper; a release of base 0 is
    // refused even while a region has lost its base.
    EXPECT_EQ(hwio_map_base(0xFD500004), 0u);
    EXPECT_EQ(DalHWIO_ReleaseRegion(h, 0), DAL_ERROR);
    // The region that lost its place has no preset base now: the next map-all places
    // it anywhere, and every other region is already where it belongs.
    EXPECT_EQ(DalHWIO_MapEveryRegion(h), DAL_SUCCESS);
    va = 0;
    EXPECT_EQ(DalHWIO_MapRegion(h, "KDSS_KDSS", &va), DAL_SUCCESS);
    EXPECT_NE(va, 0u);
  });
  boot_harness::run_boot(chip);
}

// The register-mapping driver reports interface version 0x10000.
FW_TEST(Hwio, ReportsInterfaceVersion) {
  boot(chip, [] {
    DalDeviceHandle* h = attach(DALDEVICEID_HWIO);
    DalDeviceInfo info{};
    DalDevice_Info(h, &info, sizeof info);
    EXPECT_EQ(info.Version, 0x10000u);
  });
  boot_harness::run_boot(chip);
}

// A periodic timer expires through the real controller's dispatch of line 146.
TaskSlot a_slot;
std::vector<uint64_t> g_woke;
FW_TEST(IntCtl, TimerInterruptsArriveThroughTheController) {
  boot(chip, [] {
    define(a_slot, 50, [](oru_task_param_type) {
      uint64_t t0 = sim::Chip::current().clock().now();
      for (int i = 0; i < 3; ++i) {
        oru_sleep(10);
        g_woke.push_back(sim::Chip::current().clock().now() - t0);
      }
    }, "A");
  });
  boot_harness::run_boot(chip);
  EXPECT_EQ(g_woke, (std::vector<uint64_t>{10 * kMs, 20 * kMs, 30 * kMs}));
  EXPECT_GE(intctl_dispatch_count(146), 3u);
  EXPECT_TRUE(chip.interrupts().enabled(146));
  EXPECT_EQ(chip.interrupts().priority(146), 48);
}

// An interrupt without a client is disabled and still ended, so the running
// priority drops and later interrupts of that priority get through.
FW_TEST(IntCtl, AnUnclaimedInterruptIsDisabledAndEnded) {
  boot(chip, [] {
    DalDeviceHandle* h = attach(DALDEVICEID_INTERRUPTCONTROLLER);
    EXPECT_EQ(DalInterruptController_InterruptEnable(h, 110), DAL_SUCCESS);
    EXPECT_EQ(DalInterruptController_InterruptTrigger(h, 110), DAL_SUCCESS);
  });
  boot_harness::run_boot(chip);
  EXPECT_FALSE(chip.interrupts().enabled(110));
  EXPECT_FALSE(chip.interrupts().active(110));
  EXPECT_EQ(intctl_dispatch_count(110), 0u);
  // The timer line, of a lower priority, still runs after it.
  uint32_t before = intctl_dispatch_count(146);
  chip.run_for(1100 * kMs);
  EXPECT_GT(intctl_dispatch_count(146), before);
}

// The controller's per-line calls: a trigger of 2..5 sets the line's edge bit (rising
// and falling are edges, read back as rising; the two levels read back as level high)
// and enables it; pending is pending and enabled; a line id at or past the 178 lines,
// the invalid id and null out pointers are refused; event registration is not offered.
FW_TEST(IntCtl, PerLineCallsAndTheirRefusals) {
  boot(chip, [] {
    DalDeviceHandle* h = attach(DALDEVICEID_INTERRUPTCONTROLLER);
    const struct {
      uint32_t trigger, read_back;
    } triggers[] = {{4, 4}, {3, 2}, {5, 4}, {2, 2}};
    uint32_t got = 0, state = 9;
    for (const auto& t : triggers) {
      EXPECT_EQ(DalInterruptController_SetTrigger(h, 111, t.trigger), DAL_SUCCESS) << t.trigger;
      EXPECT_EQ(DalInterruptController_GetInterruptTrigger(h, 111, &got), DAL_SUCCESS);
      EXPECT_EQ(got, t.read_back) << t.trigger;
      EXPECT_EQ(DalInterruptController_IsInterruptEnabled(h, 111, &state), DAL_SUCCESS);
      EXPECT_EQ(state, 1u) << t.trigger;
    }
    EXPECT_EQ(DalInterruptController_SetTrigger(h, 111, 1), DAL_ERROR);
    EXPECT_EQ(DalInterruptController_SetTrigger(h, 111, 6), DAL_ERROR);
    // Disabled, raised: pending at the distributor, but not "pending" for the caller.
    EXPECT_EQ(DalInterruptController_InterruptDisable(h, 111), DAL_SUCCESS);
    EXPECT_EQ(DalInterruptController_IsInterruptEnabled(h, 111, &state), DAL_SUCCESS);
    EXPECT_EQ(state, 0u);
    EXPECT_EQ(DalInterruptController_InterruptStatus(h, 111), DAL_ERROR);
    EXPECT_EQ(DalInterruptController_InterruptTrigger(h, 111), DAL_SUCCESS);
    EXPECT_EQ(DalInterruptController_InterruptStatus(h, 111), DAL_SUCCESS);
    EXPECT_EQ(DalInterruptController_IsInterruptPending(h, 111, &state), DAL_SUCCESS);
    EXPECT_EQ(state, 0u);
    EXPECT_EQ(DalInterruptController_InterruptClear(h, 111), DAL_SUCCESS);
    EXPECT_EQ(DalInterruptController_InterruptStatus(h, 111), DAL_ERROR);
    for (DALInterruptID bad : {DALInterruptID{178}, DALINTERRUPT_INVALID_ID}) {
      EXPECT_EQ(DalInterruptController_SetTrigger(h, bad, 2), DAL_ERROR) << bad;
      EXPECT_EQ(DalInterruptController_InterruptEnable(h, bad), DAL_ERROR) << bad;
      EXPECT_EQ(DalInterruptController_InterruptDisable(h, bad), DAL_ERROR) << bad;
      EXPECT_EQ(DalInterruptController_InterruptClear(h, bad), DAL_ERROR) << bad;
      EXPECT_EQ(DalInterruptController_InterruptTrigger(h, bad), DAL_ERROR) << bad;
      EXPECT_EQ(DalInterruptController_InterruptStatus(h, bad), DAL_ERROR) << bad;
      EXPECT_EQ(DalInterruptController_IsInterruptPending(h, bad, &state), DAL_ERROR) << bad;
      EXPECT_EQ(DalInterruptController_IsInterruptEnabled(h, bad, &state), DAL_ERROR) << bad;
      EXPECT_EQ(DalInterruptController_GetInterruptTrigger(h, bad, &got), DAL_ERROR) << bad;
      EXPECT_EQ(DalInterruptController_Unregister(h, bad), DAL_ERROR) << bad;
    }
    EXPECT_EQ(DalInterruptController_SetTrigger(h, 177, 2), DAL_SUCCESS);  // the last line
    EXPECT_EQ(DalInterruptController_InterruptDisable(h, 177), DAL_SUCCESS);
    EXPECT_EQ(DalInterruptController_IsInterruptPending(h, 111, nullptr), DAL_ERROR);
    EXPECT_EQ(DalInterruptController_IsInterruptEnabled(h, 111, nullptr), DAL_ERROR);
    EXPECT_EQ(DalInterruptController_GetInterruptTrigger(h, 111, nullptr), DAL_ERROR);
    EXPECT_EQ(DalInterruptController_IsAnyInterruptPending(h, nullptr), DAL_ERROR);
    EXPECT_EQ(DalInterruptController_RegisterEvent(h, 111, nullptr, 2), DAL_ERROR);
    DALInterruptID id = 5;
    EXPECT_EQ(DalInterruptController_GetInterruptID(h, "no such line", &id), DAL_ERROR);
    EXPECT_EQ(id, DALINTERRUPT_INVALID_ID);
    EXPECT_EQ(DalInterruptController_GetInterruptID(h, nullptr, &id), DAL_ERROR);
  });
  boot_harness::run_boot(chip);
  EXPECT_FALSE(chip.core().halted());
}

// Power collapse: every configured line gets its priority and target back.
FW_TEST(IntCtl, SleepSavesAndRestoresEveryConfiguredLine) {
  boot(chip, [] {
    DalDeviceHandle* h = attach(DALDEVICEID_INTERRUPTCONTROLLER);
    uint32_t prio = in_dword(0xFB20A400 + 144);  // priorities of lines 144..147
    uint32_t target = in_dword(0xFB20A800 + 148);
    EXPECT_EQ(DalInterruptController_Sleep(h, 1), DAL_SUCCESS);
    for (uint32_t w = 0; w < 45; ++w) {
      out_dword(0xFB20A400 + 4 * w, 0);
      out_dword(0xFB20A800 + 4 * w, 0);
    }
    EXPECT_EQ(DalInterruptController_Wakeup(h, 1), DAL_SUCCESS);
    EXPECT_EQ(in_dword(0xFB20A400 + 144), prio);
    EXPECT_EQ(in_dword(0xFB20A800 + 148), target);
    EXPECT_EQ(intctl_log_recent(0)->event, INTCTL_EVENT_WAKE);
  });
  boot_harness::run_boot(chip);
  EXPECT_EQ(chip.interrupts().priority(146), 48);
}

// The event log keeps the last 200 events, newest first by age.
FW_TEST(IntCtl, TheEventLogKeepsTheLastTwoHundredEvents) {
  boot(chip, [] {
    DalDeviceHandle* h = attach(DALDEVICEID_INTERRUPTCONTROLLER);
    for (int i = 0; i < 101; ++i) {
      DalInterruptController_Sleep(h, 1);
      DalInterruptController_Wakeup(h, 1);
    }
    for (uint32_t age : {0u, 1u, 198u, 199u}) {
      const intctl_log_entry* e = intctl_log_recent(age);
      ASSERT_NE(e, nullptr) << age;
      EXPECT_EQ(e->event, age % 2 ? INTCTL_EVENT_SLEEP : INTCTL_EVENT_WAKE) << age;
    }
    EXPECT_EQ(intctl_log_recent(200), nullptr);
    EXPECT_EQ(intctl_log_recent(201), nullptr);
  });
  boot_harness::run_boot(chip);
}

// Every line gets the priority and group of the processor's interrupt list when a
// client registers it with no priority of its own; a line the list leaves out gets
// 0x78 in group 0. Names are looked up to their lines.
struct ListedPriority {
  uint32_t id;
  uint8_t priority;
  bool fiq;
};
constexpr ListedPriority kListedExceptions[] = {
    {52, 24, false},  {81, 24, false},  {111, 8, false}, {113, 32, false}, {116, 32, false},
    {114, 40, false}, {122, 56, false}, {123, 64, false}, {130, 48, false}, {146, 48, false},
    {131, 16, false}, {65, 0, true},    {84, 0, true},    {125, 0, true},   {129, 0, true},
    {137, 0, true},   {145, 0, true},   {109, 96, true}};
bool Listed(uint32_t id) {
  return (id >= 48 && id <= 66) || (id >= 72 && id <= 81) || id == 84 || (id >= 86 && id <= 92) ||
         (id >= 94 && id <= 114) || id >= 116;
}
void Ignore(void*) {}
FW_TEST(IntCtl, RegisteredLinesTakeTheListedPriorityAndGroupAndKeepThemOverSleep) {
  boot(chip, [] {
    DalDeviceHandle* h = attach(DALDEVICEID_INTERRUPTCONTROLLER);
    for (uint32_t id = 16; id < 178; ++id) {
      if (id == 146) continue;  // the system timer's, registered at start-up
      ASSERT_EQ(DalInterruptController_RegisterISR(h, id, Ignore, nullptr, DALINTRCTRL_ENABLE_LEVEL_HIGH_TRIGGER),
                DAL_SUCCESS) << id;
      ASSERT_EQ(DalInterruptController_Unregister(h, id), DAL_SUCCESS) << id;
    }
    // Power collapse loses the distributor's priorities and groups; wake-up puts every
    // line's back.
    EXPECT_EQ(DalInterruptController_Sleep(h, 1), DAL_SUCCESS);
    for (uint32_t w = 0; w < 45; ++w) out_dword(0xFB20A400 + 4 * w, 0);
    for (uint32_t w = 0; w < 6; ++w) out_dword(0xFB20A080 + 4 * w, 0);
    EXPECT_EQ(DalInterruptController_Wakeup(h, 1), DAL_SUCCESS);
    const struct {
      const char* name;
      uint32_t id;
    } names[] = {{"i_pss_slvs_i2c2_irq", 48}, {"i_apps_slvs_smsm_irq", 66}, {"o_slvs_rpm_gp_high_irq", 72},
                 {"o_slvs_apss_wdog_bite_and_reset_rdy", 84}, {"dxe_ccu_per_channel_int[6]", 101},
                 {"bt_audss_audio_tx", 116}, {"slvs_wdog_bark", 125}, {"iktmr_kgic2_phy_irq[0]", 146},
                 {"i_audss_slvs_sw_intr_2", 177}};
    for (const auto& n : names) {
      DALInterruptID id = 0;
      EXPECT_EQ(DalInterruptController_Vtbl(h)->GetInterruptID(h, n.name, &id), DAL_SUCCESS) << n.name;
      EXPECT_EQ(id, n.id) << n.name;
    }
  });
  boot_harness::run_boot(chip);
  for (uint32_t id = 16; id < 178; ++id) {
    if (id == 94) continue;  // registered at start-up with a priority of its own
    uint8_t priority = Listed(id) ? 96 : 0x78;
    bool fiq = false;
    for (const auto& e : kListedExceptions)
      if (e.id == id) priority = e.priority, fiq = e.fiq;
    EXPECT_EQ(chip.interrupts().priority(id), priority) << "line " << id;
    EXPECT_EQ(chip.interrupts().group(id) == sim::InterruptController::kFiq, fiq) << "line " << id;
  }
}

// The controller after start-up: group 0 and group 1 enabled at the distributor;
// at the CPU interface both groups, acknowledge control and FIQ enable (this
// processor's configuration has FIQ support); the priority mask at 255. A registered
// line targets CPU 0 (target byte 0x01).
FW_TEST(IntCtl, StartUpEnablesBothGroupsAndRegisteredLinesTargetCpuZero) {
  boot(chip, [] {
    DalDeviceHandle* h = attach(DALDEVICEID_INTERRUPTCONTROLLER);
    EXPECT_EQ(in_dword(0xFB20A000), 0x3u);
    EXPECT_EQ(in_dword(0xFB20C000), 0xFu);
    EXPECT_EQ(in_dword(0xFB20C004), 0xFFu);
    for (uint32_t id : {113u, 130u, 175u}) {
      out_dword(0xFB20A800 + 4 * (id / 4), 0);  // no target before
      ASSERT_EQ(DalInterruptController_RegisterISR(h, id, Ignore, nullptr, DALINTRCTRL_ENABLE_LEVEL_HIGH_TRIGGER),
                DAL_SUCCESS);
      EXPECT_EQ((in_dword(0xFB20A800 + 4 * (id / 4)) >> (8 * (id % 4))) & 0xFFu, 0x01u) << id;
      EXPECT_EQ(DalInterruptController_Unregister(h, id), DAL_SUCCESS);
    }
  });
  boot_harness::run_boot(chip);
}

// A software interrupt (line below 16) goes out through the software-interrupt
// register with target filter 2 (the requesting processor only) and its id; a line
// in group 1 (FIQ) reaches its handler once registered; the event log carries the
// system-timer time of the dispatch.
uint32_t g_fiq_calls;
FW_TEST(IntCtl, SoftwareAndFiqLinesReachTheirHandlers) {
  boot(chip, [] {
    DalDeviceHandle* h = attach(DALDEVICEID_INTERRUPTCONTROLLER);
    EXPECT_EQ(DalInterruptController_InterruptTrigger(h, 5), DAL_SUCCESS);
    EXPECT_EQ(sim::Chip::current().memory().hw_value(0xFB20AF00), 2u << 24 | 5u);
    ASSERT_EQ(DalInterruptController_RegisterISR(h, 129, [](void*) { ++g_fiq_calls; }, nullptr,
                                                 DALINTRCTRL_ENABLE_RISING_EDGE_TRIGGER),
              DAL_SUCCESS);
    EXPECT_EQ(DalInterruptController_InterruptTrigger(h, 129), DAL_SUCCESS);
  });
  boot_harness::run_boot(chip);
  chip.run_for(kMs);
  EXPECT_EQ(g_fiq_calls, 1u);
  EXPECT_EQ(intctl_dispatch_count(129), 1u);
  const intctl_log_entry* last = intctl_log_recent(0);
  ASSERT_NE(last, nullptr);
  EXPECT_GT(last->time, 0u);
}

// Power collapse also loses the trigger configuration: wake-up writes it back.
FW_TEST(IntCtl, WakeUpRestoresTheTriggerConfiguration) {
  boot(chip, [] {
    DalDeviceHandle* h = attach(DALDEVICEID_INTERRUPTCONTROLLER);
    ASSERT_EQ(DalInterruptController_SetTrigger(h, 111, DALINTRCTRL_ENABLE_RISING_EDGE_TRIGGER), DAL_SUCCESS);
    ASSERT_EQ(DalInterruptController_SetTrigger(h, 20, DALINTRCTRL_ENABLE_RISING_EDGE_TRIGGER), DAL_SUCCESS);
    ASSERT_EQ(DalInterruptController_SetTrigger(h, 170, DALINTRCTRL_ENABLE_RISING_EDGE_TRIGGER), DAL_SUCCESS);
    // The last lines keep their target and their enable too.
    ASSERT_EQ(DalInterruptController_RegisterISR(h, 176, Ignore, nullptr, DALINTRCTRL_ENABLE_LEVEL_HIGH_TRIGGER),
              DAL_SUCCESS);
    EXPECT_EQ(DalInterruptController_Sleep(h, 1), DAL_SUCCESS);
    for (uint32_t w = 0; w < 12; ++w) out_dword(0xFB20AC00 + 4 * w, 0);
    for (uint32_t w = 0; w < 45; ++w) out_dword(0xFB20A800 + 4 * w, 0);
    out_dword(0xFB20A180 + 4 * 5, 1u << (176 - 160));  // clear-enable of line 176
    uint32_t on = 1;
    EXPECT_EQ(DalInterruptController_IsInterruptEnabled(h, 176, &on), DAL_SUCCESS);
    EXPECT_EQ(on, 0u);
    uint32_t got = 0;
    EXPECT_EQ(DalInterruptController_GetInterruptTrigger(h, 111, &got), DAL_SUCCESS);
    EXPECT_EQ(got, DALINTRCTRL_ENABLE_LEVEL_HIGH_TRIGGER);  // lost
    EXPECT_EQ(DalInterruptController_Wakeup(h, 1), DAL_SUCCESS);
    for (uint32_t id : {111u, 20u, 170u}) {
      EXPECT_EQ(DalInterruptController_GetInterruptTrigger(h, id, &got), DAL_SUCCESS);
      EXPECT_EQ(got, DALINTRCTRL_ENABLE_RISING_EDGE_TRIGGER) << id;
    }
    EXPECT_EQ((in_dword(0xFB20A800 + 4 * 44) >> 0) & 0xFFu, 0x01u);  // line 176, CPU 0
    EXPECT_EQ(DalInterruptController_IsInterruptEnabled(h, 176, &on), DAL_SUCCESS);
    EXPECT_EQ(on, 1u);
  });
  boot_harness::run_boot(chip);
}

// A registration's own priority (bits 31:24 of its word) replaces the configured one.
FW_TEST(IntCtl, ARegistrationsOwnPriorityIsProgrammed) {
  boot(chip, [] {
    DalDeviceHandle* h = attach(DALDEVICEID_INTERRUPTCONTROLLER);
    ASSERT_EQ(DalInterruptController_RegisterISR(h, 99, Ignore, nullptr, 0x50u << 24 | DALINTRCTRL_ENABLE_LEVEL_HIGH_TRIGGER),
              DAL_SUCCESS);
  });
  boot_harness::run_boot(chip);
  EXPECT_EQ(chip.interrupts().priority(99), 0x50);
}

// --- GPIO interrupts -------------------------------------------------------------------
uint32_t g_calls;
constexpr uint32_t kEdgePin = 20;
constexpr uint32_t kLevelPin = 30;
void count_call(uint32_t) { ++g_calls; }
void level_call(uint32_t) {
  if (++g_calls == 3) sim::Chip::current().set_pin(kLevelPin, false);  // the device is served
}

const DalGPIOIntInterface* gpio(DalDeviceHandle* h) { return GPIOInt_Vtbl(h); }

// Two pins take the direct-connect lines, so later pins use the summary line.
DalDeviceHandle* gpio_with_lines_taken() {
  DalDeviceHandle* h = attach(DALDEVICEID_GPIOINT);
  EXPECT_EQ(gpio(h)->RegisterIsr(h, 1, GPIOINT_TRIGGER_HIGH, count_call, 0), DAL_SUCCESS);
  EXPECT_EQ(gpio(h)->RegisterIsr(h, 2, GPIOINT_TRIGGER_RISING, count_call, 0), DAL_SUCCESS);
  EXPECT_EQ(gpioint_stats(1).line, 0u);
  EXPECT_EQ(gpioint_stats(2).line, 1u);
  return h;
}

FW_TEST(GpioInt, ARisingEdgeReachesItsHandlerOnceThroughTheSummaryLine) {
  boot(chip, [] {
    DalDeviceHandle* h = gpio_with_lines_taken();
    EXPECT_EQ(gpio(h)->RegisterIsr(h, kEdgePin, GPIOINT_TRIGGER_RISING, count_call, 7), DAL_SUCCESS);
    EXPECT_EQ(gpioint_stats(kEdgePin).line, 0x7FFFFFFFu);
    EXPECT_EQ(gpio(h)->RegisterIsr(h, kEdgePin, GPIOINT_TRIGGER_RISING, level_call, 7), DAL_ERROR);
    EXPECT_EQ(gpio(h)->RegisterIsr(h, 146, GPIOINT_TRIGGER_RISING, count_call, 7), DAL_ERROR);
  });
  boot_harness::run_boot(chip);
  chip.set_pin(kEdgePin, true);
  chip.run_for(kMs);
  EXPECT_EQ(g_calls, 1u);
  chip.set_pin(kEdgePin, false);  // a falling edge is not detected
  chip.run_for(kMs);
  EXPECT_EQ(g_calls, 1u);
  EXPECT_EQ(gpioint_stats(kEdgePin).dispatches, 1u);
  EXPECT_FALSE(chip.interrupts().active(sim::kTlmmSummaryLine));
}

// The per-pin calls on a summary pin and a direct-connect one: enable and disable
// show in the enabled state, a pin without a client cannot be triggered, a trigger
// sets the pin's status and a clear drops it, triggers above 4 are refused, and a pin
// past the table or a null state pointer is refused by every call.
FW_TEST(GpioInt, PerPinCallsAndTheirRefusals) {
  boot(chip, [] {
    DalDeviceHandle* h = gpio_with_lines_taken();
    const DalGPIOIntInterface* g = gpio(h);
    EXPECT_EQ(g->RegisterIsr(h, kEdgePin, GPIOINT_TRIGGER_RISING, count_call, 0), DAL_SUCCESS);
    uint32_t state = 9;
    for (uint32_t pin : {kEdgePin, 2u}) {  // summary, direct
      SCOPED_TRACE(pin);
      EXPECT_EQ(g->IsInterruptEnabled(h, pin, &state), DAL_SUCCESS);
      EXPECT_EQ(state, 1u);
      EXPECT_EQ(g->DisableInterrupt(h, pin), DAL_SUCCESS);
      EXPECT_EQ(g->IsInterruptEnabled(h, pin, &state), DAL_SUCCESS);
      EXPECT_EQ(state, 0u);
      EXPECT_EQ(g->TriggerInterrupt(h, pin), DAL_SUCCESS);  // disabled: it stays set
      EXPECT_EQ(g->IsInterruptSet(h, pin, &state), DAL_SUCCESS);
      EXPECT_EQ(state, 1u);
      EXPECT_EQ(g->IsInterruptPending(h, pin, &state), DAL_SUCCESS);
      EXPECT_EQ(state, 0u) << "pending needs the pin enabled";
      EXPECT_EQ(g->ClearInterrupt(h, pin), DAL_SUCCESS);
      EXPECT_EQ(g->IsInterruptSet(h, pin, &state), DAL_SUCCESS);
      EXPECT_EQ(state, 0u);
      EXPECT_EQ(g->EnableInterrupt(h, pin), DAL_SUCCESS);
      EXPECT_EQ(g->IsInterruptEnabled(h, pin, &state), DAL_SUCCESS);
      EXPECT_EQ(state, 1u);
      EXPECT_EQ(g->SetTrigger(h, pin, 5), DAL_ERROR);
      EXPECT_EQ(g->SetTrigger(h, pin, GPIOINT_TRIGGER_DUAL_EDGE), DAL_SUCCESS);
      EXPECT_EQ(g->SetTrigger(h, pin, GPIOINT_TRIGGER_RISING), DAL_SUCCESS);
    }
    EXPECT_EQ(g->TriggerInterrupt(h, 41), DAL_ERROR) << "no client";
    for (uint32_t bad : {146u, 0xFFFFFFFFu}) {
      EXPECT_EQ(g->SetTrigger(h, bad, 1), DAL_ERROR);
      EXPECT_EQ(g->EnableInterrupt(h, bad), DAL_ERROR);
      EXPECT_EQ(g->DisableInterrupt(h, bad), DAL_ERROR);
      EXPECT_EQ(g->TriggerInterrupt(h, bad), DAL_ERROR);
      EXPECT_EQ(g->ClearInterrupt(h, bad), DAL_ERROR);
      EXPECT_EQ(g->IsInterruptEnabled(h, bad, &state), DAL_ERROR);
      EXPECT_EQ(g->IsInterruptPending(h, bad, &state), DAL_ERROR);
      EXPECT_EQ(g->IsInterruptSet(h, bad, &state), DAL_ERROR);
      EXPECT_EQ(g->MapMPMInterrupts(h, bad, 3), DAL_ERROR);
    }
    EXPECT_EQ(g->IsInterruptEnabled(h, kEdgePin, nullptr), DAL_ERROR);
    EXPECT_EQ(g->IsInterruptPending(h, kEdgePin, nullptr), DAL_ERROR);
    EXPECT_EQ(g->IsInterruptSet(h, kEdgePin, nullptr), DAL_ERROR);
    EXPECT_EQ(g->Unsupported17(h), DAL_ERROR);
    EXPECT_EQ(g->Nothing18(h), DAL_SUCCESS);
  });
  boot_harness::run_boot(chip);
  EXPECT_EQ(g_calls, 0u);
}

// A new trigger takes effect on the pin: switched to falling, a summary pin and a
// direct-connect pin each run their handler on the falling edge and not on the rising one;
// a direct pin switched from level high to falling runs it once, not again while low.
uint32_t g_by_pin[64];
void pin_call(uint32_t pin) { ++g_by_pin[pin]; }
FW_TEST(GpioInt, ASwitchedTriggerFiresOnTheNewEdge) {
  boot(chip, [] {
    DalDeviceHandle* h = attach(DALDEVICEID_GPIOINT);
    const DalGPIOIntInterface* g = gpio(h);
    EXPECT_EQ(g->RegisterIsr(h, 1, GPIOINT_TRIGGER_HIGH, count_call, 0), DAL_SUCCESS);  // takes line 0
    EXPECT_EQ(g->RegisterIsr(h, 2, GPIOINT_TRIGGER_RISING, pin_call, 2), DAL_SUCCESS);  // line 1
    EXPECT_EQ(g->RegisterIsr(h, kEdgePin, GPIOINT_TRIGGER_RISING, pin_call, kEdgePin), DAL_SUCCESS);
    EXPECT_EQ(g->SetTrigger(h, 2, GPIOINT_TRIGGER_FALLING), DAL_SUCCESS);
    EXPECT_EQ(g->SetTrigger(h, kEdgePin, GPIOINT_TRIGGER_FALLING), DAL_SUCCESS);
    EXPECT_EQ(g->SetTrigger(h, 1, GPIOINT_TRIGGER_FALLING), DAL_SUCCESS);
  });
  boot_harness::run_boot(chip);
  chip.set_pin(1, true);
  chip.run_for(kMs);
  chip.set_pin(1, false);
  chip.run_for(5 * kMs);
  EXPECT_EQ(g_calls, 1u) << "pin 1: one falling edge";
  for (uint32_t pin : {2u, kEdgePin}) {
    SCOPED_TRACE(pin);
    chip.set_pin(pin, true);
    chip.run_for(kMs);
    EXPECT_EQ(g_by_pin[pin], 0u) << "rising";
    chip.set_pin(pin, false);
    chip.run_for(kMs);
    EXPECT_EQ(g_by_pin[pin], 1u) << "falling";
  }
}

FW_TEST(GpioInt, ALevelTriggerFiresAgainWhileTheLevelHolds) {
  boot(chip, [] {
    DalDeviceHandle* h = gpio_with_lines_taken();
    EXPECT_EQ(gpio(h)->RegisterIsr(h, kLevelPin, GPIOINT_TRIGGER_HIGH, level_call, 0), DAL_SUCCESS);
  });
  boot_harness::run_boot(chip);
  chip.set_pin(kLevelPin, true);
  chip.run_for(kMs);
  EXPECT_EQ(g_calls, 3u);  // until the handler's third pass drops the level
  EXPECT_EQ(gpioint_stats(kLevelPin).dispatches, 3u);
}

FW_TEST(GpioInt, ASummaryInterruptWithoutClientIsCountedAndDisabled) {
  boot(chip, [] {
    DalDeviceHandle* h = gpio_with_lines_taken();
    EXPECT_EQ(gpio(h)->RegisterIsr(h, kEdgePin, GPIOINT_TRIGGER_DUAL_EDGE, count_call, 0), DAL_SUCCESS);
    EXPECT_EQ(gpio(h)->DeRegisterEvent(h, kEdgePin, nullptr), DAL_SUCCESS);  // removes the handler
    // Re-enable the pin without a client, as a stale configuration would.
    EXPECT_EQ(gpio(h)->EnableInterrupt(h, kEdgePin), DAL_SUCCESS);
  });
  boot_harness::run_boot(chip);
  chip.set_pin(kEdgePin, true);
  chip.run_for(kMs);
  EXPECT_EQ(gpioint_stats(kEdgePin).unclaimed, 1u);
  EXPECT_EQ(in_dword(sim::kTlmmBase + 0x11008 + 16 * kEdgePin) & 1, 0u);
}

// A direct-connect pin's handler is called by the main controller.
FW_TEST(GpioInt, ADirectConnectPinIsServedByTheMainController) {
  boot(chip, [] { gpio_with_lines_taken(); });
  boot_harness::run_boot(chip);
  chip.set_pin(2, true);
  chip.run_for(kMs);
  EXPECT_EQ(g_calls, 1u);
  EXPECT_GE(intctl_dispatch_count(168), 1u);
}

// Lines stay with the pin that claimed them: a pin registered again gets its own line back.
FW_TEST(GpioInt, APinRegisteredAgainGetsBackItsLine) {
  boot(chip, [] {
    DalDeviceHandle* h = gpio_with_lines_taken();
    EXPECT_EQ(gpio(h)->DeregisterIsr(h, 1, count_call), DAL_SUCCESS);
    EXPECT_EQ(gpio(h)->RegisterIsr(h, 1, GPIOINT_TRIGGER_HIGH, count_call, 0), DAL_SUCCESS);
    EXPECT_EQ(gpioint_stats(1).line, 0u);
    EXPECT_EQ(gpio(h)->RegisterIsr(h, 2, GPIOINT_TRIGGER_RISING, count_call, 0), DAL_SUCCESS);
    EXPECT_EQ(gpioint_stats(2).line, 1u);
    // Both lines taken: pin 0 goes to the summary path.
    EXPECT_EQ(gpio(h)->RegisterIsr(h, 0, GPIOINT_TRIGGER_RISING, count_call, 0), DAL_SUCCESS);
    EXPECT_EQ(gpioint_stats(0).line, 0x7FFFFFFFu);
  });
  boot_harness::run_boot(chip);
}

// The pin controller's registers as a summary registration leaves them: the target
// field for processor 5 (field 0), raw-status enable, the trigger's polarity and
// detection, enable, and a cleared status; other bits of the configuration are kept
// by a later trigger change. Register layout: bit 0 enable, 1 polarity, 3:2 detection,
// 4 raw status, 7:5 target, 8 direct-connect.
uint32_t cfg_of(uint32_t pin) { return in_dword(sim::kTlmmBase + 0x11008 + 16 * pin); }
uint32_t status_of(uint32_t pin) { return in_dword(sim::kTlmmBase + 0x1100C + 16 * pin); }
uint32_t line_cfg(uint32_t line) { return in_dword(sim::kTlmmBase + 0x12100 + 4 * line); }

// The newest record of the system log, as text.
std::string last_logged() {
  char text[200] = {};
  dalsys_log_text(dalsys_log_recent(0), text, sizeof text);
  return text;
}

// The trigger the main controller's state log reports for a line; -1 when the log
// has no record of it.
int logged_trigger(uint32_t id) {
  DalDeviceHandle* ic = attach(DALDEVICEID_INTERRUPTCONTROLLER);
  EXPECT_EQ(DalInterruptController_Vtbl(ic)->LogState(ic, nullptr), DAL_SUCCESS);
  const std::string head = "Interrupt: " + std::to_string(id) + " ";
  for (uint32_t age = 0; age < 100; ++age) {
    const dalsys_log_record* r = dalsys_log_recent(age);
    if (!r) break;
    char text[200] = {};
    dalsys_log_text(r, text, sizeof text);
    const std::string t = text;
    const size_t at = t.find("Trigger: ");
    if (t.rfind(head, 0) == 0 && at != std::string::npos) return std::stoi(t.substr(at + 9));
  }
  return -1;
}
FW_TEST(GpioInt, SummaryRegistrationProgramsThePinsConfiguration) {
  boot(chip, [] {
    DalDeviceHandle* h = gpio_with_lines_taken();
    const DalGPIOIntInterface* g = gpio(h);
    const struct {
      uint32_t trigger, detection;  // polarity and detection bits
    } rows[] = {{GPIOINT_TRIGGER_HIGH, 0x2}, {GPIOINT_TRIGGER_LOW, 0x0}, {GPIOINT_TRIGGER_RISING, 0x6},
                {GPIOINT_TRIGGER_FALLING, 0xA}, {GPIOINT_TRIGGER_DUAL_EDGE, 0xC}};
    uint32_t pin = 50;
    sim::Chip::current().set_pin(51, true);  // the level-low pin is not asserted
    for (const auto& r : rows) {
      SCOPED_TRACE(r.trigger);
      // A stale target field (7) and pending status before the registration.
      sim::Chip::current().memory().hw_set(sim::kTlmmBase + 0x11008 + 16 * pin, 0xE0 | 0xE);
      out_dword(sim::kTlmmBase + 0x1100C + 16 * pin, 1);
      ASSERT_EQ(g->RegisterIsr(h, pin, r.trigger, count_call, 0), DAL_SUCCESS);
      EXPECT_EQ(cfg_of(pin), 0x10u | r.detection | 0x1u);
      EXPECT_EQ(status_of(pin), 0u);
      EXPECT_EQ(gpioint_stats(pin).line, 0x7FFFFFFFu);
      ++pin;
    }
    // A trigger change rewrites polarity and detection only (the pin is disabled, so
    // a level does not fire meanwhile).
    ASSERT_EQ(g->DisableInterrupt(h, 50), DAL_SUCCESS);
    for (const auto& r : rows) {
      SCOPED_TRACE(r.trigger);
      ASSERT_EQ(g->SetTrigger(h, 50, r.trigger), DAL_SUCCESS);
      EXPECT_EQ(cfg_of(50), 0x10u | r.detection);
    }
    // Disabling clears the enable bit only; deregistering clears it too.
    ASSERT_EQ(g->DisableInterrupt(h, 51), DAL_SUCCESS);
    EXPECT_EQ(cfg_of(51), 0x10u);
    ASSERT_EQ(g->EnableInterrupt(h, 51), DAL_SUCCESS);
    EXPECT_EQ(cfg_of(51), 0x11u);
    ASSERT_EQ(g->DeregisterIsr(h, 52, count_call), DAL_SUCCESS);
    EXPECT_EQ(cfg_of(52), 0x16u);
    // A trigger sets the status of a summary pin and a clear drops it.
    ASSERT_EQ(g->DisableInterrupt(h, 53), DAL_SUCCESS);
    ASSERT_EQ(g->TriggerInterrupt(h, 53), DAL_SUCCESS);
    EXPECT_EQ(status_of(53), 1u);
    ASSERT_EQ(g->ClearInterrupt(h, 53), DAL_SUCCESS);
    EXPECT_EQ(status_of(53), 0u);
  });
  boot_harness::run_boot(chip);
}

// A direct-connect line holds its pin in bits 7:0 and the polarity in bit 8 (set for
// level high and rising); the pin's direct-connect bit is set. The main controller
// gets the trigger translated for interrupt platform 1: levels as level high (not an
// edge), both edges as rising (an edge). Disabling clears the line's pin field and
// the pin's direct-connect and enable bits; enabling writes them back.
FW_TEST(GpioInt, DirectConnectLinesCarryThePinAndItsPolarity) {
  boot(chip, [] {
    DalDeviceHandle* h = attach(DALDEVICEID_GPIOINT);
    const DalGPIOIntInterface* g = gpio(h);
    sim::InterruptController& ic = sim::Chip::current().interrupts();
    sim::Chip::current().set_pin(7, true);  // the level-low pin is not asserted
    ASSERT_EQ(g->RegisterIsr(h, 7, GPIOINT_TRIGGER_LOW, count_call, 0), DAL_SUCCESS);      // line 0, id 53
    ASSERT_EQ(g->RegisterIsr(h, 9, GPIOINT_TRIGGER_RISING, count_call, 0), DAL_SUCCESS);   // line 1, id 168
    EXPECT_EQ(gpioint_stats(7).line, 0u);
    EXPECT_EQ(gpioint_stats(9).line, 1u);
    EXPECT_EQ(line_cfg(0), 7u);
    EXPECT_EQ(line_cfg(1), 9u | 0x100u);
    EXPECT_EQ(cfg_of(7) & 0x100u, 0x100u);
    EXPECT_EQ(cfg_of(9) & 0x100u, 0x100u);
    EXPECT_FALSE(ic.edge(53));
    EXPECT_TRUE(ic.edge(168));
    EXPECT_TRUE(ic.enabled(53));
    EXPECT_TRUE(ic.enabled(168));
    const struct {
      uint32_t trigger, polarity;
      bool edge;
    } rows[] = {{GPIOINT_TRIGGER_HIGH, 0x100, false},
                {GPIOINT_TRIGGER_LOW, 0, false},
                {GPIOINT_TRIGGER_RISING, 0x100, true},
                {GPIOINT_TRIGGER_FALLING, 0, true}};
    // Disabled first: the line then stays low whatever level the new trigger wants.
    ASSERT_EQ(g->DisableInterrupt(h, 7), DAL_SUCCESS);
    for (const auto& r : rows) {
      SCOPED_TRACE(r.trigger);
      ASSERT_EQ(g->SetTrigger(h, 7, r.trigger), DAL_SUCCESS);
      EXPECT_EQ(line_cfg(0), r.polarity);
      EXPECT_EQ(ic.edge(53), r.edge);
      EXPECT_TRUE(ic.enabled(53));
    }
    // The main controller keeps the translated trigger: falling is rising there.
    EXPECT_EQ(logged_trigger(53), 4);
    ASSERT_EQ(g->DisableInterrupt(h, 9), DAL_SUCCESS);
    EXPECT_EQ(line_cfg(1) & 0xFFu, 0u);
    EXPECT_EQ(cfg_of(9) & 0x101u, 0u);
    EXPECT_FALSE(ic.enabled(168));
    EXPECT_EQ(gpioint_stats(9).line, 1u);  // the record keeps its line
    ASSERT_EQ(g->EnableInterrupt(h, 9), DAL_SUCCESS);
    EXPECT_EQ(line_cfg(1), 9u | 0x100u);
    EXPECT_EQ(cfg_of(9) & 0x100u, 0x100u);
    EXPECT_TRUE(ic.enabled(168));
    // A trigger and a clear go to the main controller's line.
    ASSERT_EQ(g->DisableInterrupt(h, 9), DAL_SUCCESS);
    ASSERT_EQ(g->TriggerInterrupt(h, 9), DAL_SUCCESS);
    EXPECT_TRUE(ic.pending(168));
    ASSERT_EQ(g->ClearInterrupt(h, 9), DAL_SUCCESS);
    EXPECT_FALSE(ic.pending(168));
    // Deregistered, the line is given up at the main controller.
    ASSERT_EQ(g->DeregisterIsr(h, 7, count_call), DAL_SUCCESS);
    EXPECT_FALSE(ic.enabled(53));
    EXPECT_EQ(gpioint_stats(7).line, 0x7FFFFFFFu);
    EXPECT_EQ(g->DeregisterIsr(h, 7, count_call), DAL_ERROR);  // no longer its handler
    EXPECT_EQ(last_logged(), "GPIO Interrupt Controller: : invalid GPIO");
  });
  boot_harness::run_boot(chip);
}

// An event client on the summary path: the event is triggered for each interrupt; a
// handler cannot take a pin an event holds, nor another event, and only the
// registered event (or none) deregisters it.
uint32_t g_event_calls;
void event_call(void*) { ++g_event_calls; }
FW_TEST(GpioInt, AnEventClientIsTriggeredFromTheSummaryLine) {
  boot(chip, [] {
    DalDeviceHandle* h = gpio_with_lines_taken();
    const DalGPIOIntInterface* g = gpio(h);
    static DALSYSEventHandle ev, other;
    ASSERT_EQ(DALSYS_EventCreate(DALSYS_EVENT_ATTR_CALLBACK_EVENT, &ev, nullptr), DAL_SUCCESS);
    ASSERT_EQ(DALSYS_SetupCallbackEvent(ev, event_call, nullptr), DAL_SUCCESS);
    ASSERT_EQ(DALSYS_EventCreate(DALSYS_EVENT_ATTR_CALLBACK_EVENT, &other, nullptr), DAL_SUCCESS);
    EXPECT_EQ(g->RegisterEvent(h, kEdgePin, GPIOINT_TRIGGER_RISING, nullptr), DAL_ERROR);
    EXPECT_EQ(g->RegisterEvent(h, 146, GPIOINT_TRIGGER_RISING, ev), DAL_ERROR);
    EXPECT_EQ(g->RegisterEvent(h, kEdgePin, 5, ev), DAL_ERROR);
    ASSERT_EQ(g->RegisterEvent(h, kEdgePin, GPIOINT_TRIGGER_RISING, ev), DAL_SUCCESS);
    EXPECT_EQ(g->RegisterEvent(h, kEdgePin, GPIOINT_TRIGGER_RISING, ev), DAL_SUCCESS);  // the same again
    EXPECT_EQ(g->RegisterEvent(h, kEdgePin, GPIOINT_TRIGGER_RISING, other), DAL_ERROR);
    EXPECT_EQ(g->RegisterIsr(h, kEdgePin, GPIOINT_TRIGGER_RISING, count_call, 0), DAL_ERROR);
    EXPECT_EQ(g->DeRegisterEvent(h, kEdgePin, other), DAL_ERROR);
    EXPECT_EQ(cfg_of(kEdgePin), 0x17u);
    // A handler's pin refuses an event.
    ASSERT_EQ(g->RegisterIsr(h, kLevelPin, GPIOINT_TRIGGER_RISING, count_call, 0), DAL_SUCCESS);
    EXPECT_EQ(g->RegisterEvent(h, kLevelPin, GPIOINT_TRIGGER_RISING, ev), DAL_ERROR);
    EXPECT_EQ(g->DeregisterIsr(h, kLevelPin, level_call), DAL_ERROR);  // not its handler
  });
  boot_harness::run_boot(chip);
  chip.set_pin(kEdgePin, true);
  chip.run_for(kMs);
  EXPECT_EQ(g_event_calls, 1u);
  EXPECT_EQ(g_calls, 0u);
  EXPECT_EQ(gpioint_stats(kEdgePin).dispatches, 1u);
  EXPECT_EQ(gpioint_stats(kEdgePin).unclaimed, 0u);
  EXPECT_EQ(status_of(kEdgePin), 0u);
  chip.set_pin(kEdgePin, false);
  chip.run_for(kMs);
  chip.set_pin(kEdgePin, true);
  chip.run_for(kMs);
  EXPECT_EQ(g_event_calls, 2u);
  EXPECT_EQ(gpioint_stats(kEdgePin).dispatches, 2u);
}

// A software trigger on an enabled pin reaches its handler: through the summary line
// for a summary pin, through the main controller for a direct-connect one.
FW_TEST(GpioInt, ATriggeredPinRunsItsHandlerOnce) {
  boot(chip, [] {
    DalDeviceHandle* h = gpio_with_lines_taken();
    const DalGPIOIntInterface* g = gpio(h);
    ASSERT_EQ(g->RegisterIsr(h, kEdgePin, GPIOINT_TRIGGER_RISING, pin_call, kEdgePin), DAL_SUCCESS);
    EXPECT_EQ(g->TriggerInterrupt(h, kEdgePin), DAL_SUCCESS);
    // Taken as soon as the call leaves the interrupt lock.
    EXPECT_EQ(g_by_pin[kEdgePin], 1u);
    EXPECT_EQ(g->TriggerInterrupt(h, 2), DAL_SUCCESS);
    EXPECT_EQ(g_calls, 1u);
  });
  boot_harness::run_boot(chip);
  chip.run_for(kMs);
  EXPECT_EQ(g_by_pin[kEdgePin], 1u);
  EXPECT_EQ(gpioint_stats(kEdgePin).dispatches, 1u);
  EXPECT_EQ(status_of(kEdgePin), 0u);
  EXPECT_EQ(g_calls, 1u);  // pin 2's handler, by the main controller
  EXPECT_EQ(gpioint_stats(2).dispatches, 0u);
}

FW_TEST(Busywait, WaitsTheRequestedTicksOfTheCounter) {
  boot(chip, [] {
    uint64_t t0 = sim::Chip::current().clock().now();
    busywait(500);
    EXPECT_EQ(sim::Chip::current().clock().now() - t0, 9600u);
    DALSYS_BusyWait(10);
    EXPECT_EQ(sim::Chip::current().clock().now() - t0, 9600u + 192u);
  });
  boot_harness::run_boot(chip);
}

}  // namespace

// A summary pin is this processor's (number 5) only when its target field reads
// back as 5: field 0. Fields 1 to 4 are processors 1 to 4, field 5 processor 0,
// fields 6 and 7 none; the direct-connect enable bit reads as processor 5 whatever
// the field.
FW_TEST(GpioInt, OnlyATargetFieldReadingAsThisProcessorCountsAsEnabled) {
  boot(chip, [] {
    DalDeviceHandle* h = gpio_with_lines_taken();
    constexpr uint32_t kPin = 40;
    const uint32_t cfg = 0xFD500000u + 0x11008u + 16 * kPin;
    for (uint32_t field = 0; field < 8; ++field) {
      for (uint32_t direct : {0u, 0x100u}) {
        sim::Chip::current().memory().hw_set(cfg, 0x1 | field << 5 | direct);
        uint32_t state = 9;
        EXPECT_EQ(gpio(h)->IsInterruptEnabled(h, kPin, &state), DAL_SUCCESS);
        EXPECT_EQ(state, (field == 0 || direct) ? 1u : 0u) << "field " << field << " direct " << direct;
      }
    }
    sim::Chip::current().memory().hw_set(cfg, 0);
  });
  boot_harness::run_boot(chip);
}
