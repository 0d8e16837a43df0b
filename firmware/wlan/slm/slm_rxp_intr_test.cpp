// The RXP interrupt handlers called as the HAL's dispatcher and the SLM job queue call
// them: the element handlers' interrupt swap, state bits and wake job, the job-26
// handlers' entry checks, and the per-BSS sets the registrations pick.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "firmware_test.h"
#include "hal_context.h"
#include "hal_intr_regs.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "slm_coex.h"
#include "slm_common.h"
#include "slm_mgmt_frame.h"
#include "slm_rxp_intr.h"
#include "slm_test_support.h"
#include "wlan_log.h"
#include "wlan_test_support.h"

namespace {

constexpr uint32_t kEidEnables = 0xfb080bb4;  // group 141-156, bit = source - 141
constexpr uint8_t kWakeJob = 27;

struct Rxp {
  sim::Chip& chip;
  wlan_test::Rig rig;
  explicit Rxp(sim::Chip& c) : chip(c), rig(c) {
    EXPECT_EQ(rig.open_and_start().size(), 1u);
    WLAN_LogSetMask(WLAN_MODULE_SLM, 6, 1);
    bss().bssIdx = 0;
    bss().flags |= 1;  // a valid BSS 0
  }
  template <typename F>
  void on(F f) {
    rig.host.component(f);
  }
  tHalBssEntry& bss() { return hal_table::g_bss[0]; }
  bool enabled(uint32_t source) { return (chip.memory().hw_value(kEidEnables) >> (source - 141) & 1) != 0; }
  std::vector<bool> enables(uint32_t first) {
    std::vector<bool> out;
    for (uint32_t s = first; s < first + 4; ++s) out.push_back(enabled(s));
    return out;
  }
  void set_enables(uint32_t first, std::vector<bool> on_) {
    on([&] {
      for (uint32_t i = 0; i < 4; ++i) on_[i] ? halIntrEnable(first + i, 0, 0) : halIntrDisable(first + i, 0, 0);
    });
  }
  uint8_t state() { return slmCommonGetBssPrivInfo(0)->pwr.bcnFilterQuietState; }
};

using Handler = uint32_t (*)(void*, uint32_t);

// Present disables itself and enables its absent partner, absent the reverse, in the
// BSS context (type 1) or the P2P one (type 3); another type swaps nothing. Each sets or
// clears its state bit and posts the wake job; a BSS not valid changes nothing.
FW_TEST(SlmRxpIntr, ElementHandlersSwapTheirInterruptsAndWake) {
  Rxp R(chip);
  struct Step {
    Handler handler;
    std::vector<bool> after;  // EID 0 present, EID 1 present, EID 0 absent, EID 1 absent
    uint8_t state;
  } steps[] = {
      {slmIsrRxpEid0PresentHandler, {false, true, true, false}, 1},
      {slmIsrRxpEid1PresentHandler, {false, false, true, true}, 3},
      {slmIsrRxpEid0AbsentHandler, {true, false, false, true}, 2},
      {slmIsrRxpEid1AbsentHandler, {true, true, false, false}, 0},
  };
  for (uint8_t type : {1, 3}) {
    const uint32_t base = type == 1 ? SLM_RXP_EID_BSS : SLM_RXP_EID_P2P;
    const uint32_t other = type == 1 ? SLM_RXP_EID_P2P : SLM_RXP_EID_BSS;
    R.bss().tsfSlot = type;
    R.set_enables(base, {true, true, false, false});
    R.set_enables(other, {false, true, false, true});
    for (const Step& s : steps) {
      const uint32_t mark = slm_test::history_mark();
      R.on([&] { s.handler(&R.bss(), base); });
      EXPECT_EQ(R.enables(base), s.after) << int{type} << " state " << int{s.state};
      EXPECT_EQ(R.enables(other), (std::vector<bool>{false, true, false, true})) << int{type};
      EXPECT_EQ(R.state(), s.state) << int{type};
      const std::vector<uint32_t> jobs = slm_test::jobs_since(mark);
      EXPECT_EQ(std::count(jobs.begin(), jobs.end(), kWakeJob), 1) << int{type} << " state " << int{s.state};
    }
  }
  // Type 2: no swap, the state bits still follow.
  R.bss().tsfSlot = 2;
  R.set_enables(SLM_RXP_EID_BSS, {true, true, false, false});
  R.set_enables(SLM_RXP_EID_P2P, {true, true, false, false});
  R.on([&] { slmIsrRxpEid0PresentHandler(&R.bss(), SLM_RXP_EID_BSS); });
  EXPECT_EQ(R.enables(SLM_RXP_EID_BSS), (std::vector<bool>{true, true, false, false}));
  EXPECT_EQ(R.enables(SLM_RXP_EID_P2P), (std::vector<bool>{true, true, false, false}));
  EXPECT_EQ(R.state(), 1);
  R.on([&] { slmIsrRxpEid0AbsentHandler(&R.bss(), SLM_RXP_EID_BSS); });
  EXPECT_EQ(R.state(), 0);
  // Not valid, or no BSS: the handler's own line, nothing else.
  R.bss().tsfSlot = 1;
  R.bss().flags &= static_cast<uint8_t>(~1u);
  struct Refused {
    Handler handler;
    const char* unknown;
    const char* invalid;
  } refused[] = {
      {slmIsrRxpEid0PresentHandler, "EID 0 Present Isr:Unknown Bss Ctxt", "EID 0 Present Isr:Invalid Bss Indx"},
      {slmIsrRxpEid1PresentHandler, "EID 1 Present Isr:Unknown Bss Ctxt", "EID 1 Present Isr:Invalid Bss Indx"},
      {slmIsrRxpEid0AbsentHandler, "EID 0 Absent Isr:Unknown Bss Ctxt", "EID 0 Absent Isr:Invalid Bss Indx"},
      {slmIsrRxpEid1AbsentHandler, "EID 1 Absent Isr:Unknown Bss Ctxt", "EID 1 Absent Isr:Invalid Bss Indx"},
      {slmIsrRxpP2pTimClear, "IsrRxptimClear:Unknown Bss Ctxt", "IsrRxpp2ptimclear:Invalid Bss Indx"},
      {slmIsrRxpMoreDataClear, "IsrRxpMoreDataClear:Unknown Bss Ctxt", "IsrRxpMoreDataClr:Invalid Bss Indx"},
  };
  R.set_enables(SLM_RXP_EID_BSS, {true, true, false, false});
  for (const Refused& r : refused) {
    const uint32_t mark = slm_test::history_mark();
    R.on([&] {
      r.handler(&R.bss(), SLM_RXP_EID_BSS);
      r.handler(nullptr, SLM_RXP_EID_BSS);
    });
    EXPECT_TRUE(wlan_test::logged(r.invalid)) << r.invalid;
    EXPECT_TRUE(wlan_test::logged(r.unknown)) << r.unknown;
    EXPECT_TRUE(slm_test::jobs_since(mark).empty()) << r.invalid;
  }
  EXPECT_EQ(R.enables(SLM_RXP_EID_BSS), (std::vector<bool>{true, true, false, false}));
  EXPECT_EQ(R.state(), 0);
}

// Job 26 runs the handler of its source; each refuses a missing or invalid BSS with its
// own line; another source is logged as unknown.
FW_TEST(SlmRxpIntr, IndicationJobChecksTheBssPerSource) {
  Rxp R(chip);
  struct Source {
    uint32_t source;
    const char* unknown;
    const char* invalid;
  } sources[] = {
      {SLM_RXP_TIM_SET, "TIM Intr Isr:Unknown Bss Ctxt", "TIM Intr Isr:Invalid Bss Indx"},
      {SLM_RXP_P2P_TIM_SET, "IsrRxpP2pTimBit:Unknown Bss Ctxt", "IsrRxpP2pTimBit:Invalid Bss Indx"},
      {SLM_RXP_DTIM, "IsrRxpDtimBit:Unknown Bss Ctxt", "IsrRxpDtimBit:Invalid Bss Indx"},
      {SLM_RXP_EOSP, "IsrRxpEosp:Unknown Bss Ctxt", "IsrRxpEosp:Invalid Bss Indx"},
      {SLM_RXP_A2_MISS, "IsrRxpA2miss:Unknown Bss Ctxt", "IsrRxpA2miss:Invalid Bss Indx"},
  };
  tHalBssEntry invalid = R.bss();
  invalid.flags &= static_cast<uint8_t>(~1u);
  tHalBssEntry far = R.bss();
  far.bssIdx = SLM_NUM_BSS;
  for (const Source& s : sources) {
    uint8_t job[SLM_JOB_LEN] = {};
    R.on([&] {
      slmRxpJobSet(job, &invalid, s.source);
      slmRxpIntrIndJob(job);
    });
    EXPECT_TRUE(wlan_test::logged(s.invalid)) << s.invalid;
    EXPECT_FALSE(wlan_test::logged(s.unknown)) << s.unknown;
    R.on([&] {
      slmRxpJobSet(job, &far, s.source);
      slmRxpIntrIndJob(job);
    });
    EXPECT_TRUE(wlan_test::logged(s.unknown)) << s.unknown;
  }
  // A valid BSS's address-2 miss is logged with its source.
  uint8_t job[SLM_JOB_LEN] = {};
  R.on([&] {
    slmRxpJobSet(job, &R.bss(), SLM_RXP_A2_MISS);
    slmRxpIntrIndJob(job);
    slmRxpJobSet(job, &R.bss(), SLM_RXP_OOM);
    slmRxpIntrIndJob(job);
  });
  EXPECT_TRUE(wlan_test::logged("slmIsrRxpA2Miss: Interrupt(58)"));
  EXPECT_TRUE(wlan_test::logged("Unknown Int Src (60)"));
}

// Registration takes the set of the BSS's type with the element sources left as they
// were; the reset gives the set back to the defaults with every source enabled.
FW_TEST(SlmRxpIntr, RegistrationPicksTheSetOfTheType) {
  Rxp R(chip);
  struct Case {
    uint8_t type, set;
    uint32_t base;
  } cases[] = {{1, 1, SLM_RXP_EID_BSS}, {3, 2, SLM_RXP_EID_P2P}, {2, 2, SLM_RXP_EID_P2P}};
  for (const Case& c : cases) {
    R.bss().tsfSlot = c.type;
    R.on([&] {
      slmRxpResetBssIntr(&R.bss());       // the set held goes back to the defaults
      slmRxpDeregisterBssIntr(&R.bss());  // and the type's set is released for the BSS
    });
    EXPECT_EQ(slmRxpRegisteredSet(0), 0) << int{c.type};
    R.set_enables(c.base, {false, false, false, false});
    R.on([&] { slmRxpRegisterBssIntr(&R.bss()); });
    EXPECT_EQ(slmRxpRegisteredSet(0), c.set) << int{c.type};
    EXPECT_EQ(R.enables(c.base), std::vector<bool>(4, false)) << int{c.type};
    R.on([&] { slmRxpResetBssIntr(&R.bss()); });
    EXPECT_EQ(slmRxpRegisteredSet(0), 0) << int{c.type};
    EXPECT_EQ(R.enables(c.base), std::vector<bool>(4, true)) << int{c.type};
  }
  EXPECT_EQ(slmRxpRegisteredSet(SLM_NUM_BSS), 0);
  R.on([&] {
    slmRxpRegisterBssIntr(nullptr);
    slmRxpDeregisterBssIntr(nullptr);
  });
  EXPECT_TRUE(wlan_test::logged("RxpIntr: Unknown Bss context"));
  EXPECT_TRUE(wlan_test::logged("DeregRxpIntr: Unknown Bss context"));
  // Each release freed every source of its set: no registration was refused.
  EXPECT_FALSE(wlan_test::logged("Failed in Register"));
  EXPECT_FALSE(wlan_test::logged("Failed in De-Register"));
}

// The start-up defaults: the TIM, DTIM, TIM-cleared, out-of-memory and end-of-service-
// period sources are enabled at once; the More-Data-cleared and address-2-miss sources
// are registered disabled.
FW_TEST(SlmRxpIntr, SharedSourcesAtStart) {
  Rxp R(chip);
  constexpr uint32_t kGroupEnable = 0xfb080b20;  // sources 47-78, bit = source - 47
  const auto enabled = [&](uint32_t s) { return (chip.memory().hw_value(kGroupEnable) >> (s - 47) & 1) != 0; };
  for (uint32_t s : {54u, 52u, 69u, 67u, 55u, 70u, 60u, 56u}) EXPECT_TRUE(enabled(s)) << s;
  for (uint32_t s : {58u, 59u}) EXPECT_FALSE(enabled(s)) << s;
}

// A TIM-cleared interrupt is coexistence's event for the BSS (its session's event
// time is taken) after the power-save work, in either context.
FW_TEST(SlmRxpIntr, TimClearedReachesCoexistence) {
  Rxp R(chip);
  for (Handler h : {slmIsrRxpTimClear, slmIsrRxpP2pTimClear}) {
    slmCoexContext.session[0].eventTime = 0;
    chip.run_for(19200);  // the clock moves on from 0
    R.on([&] { h(&R.bss(), SLM_RXP_TIM_CLEAR); });
    EXPECT_NE(slmCoexContext.session[0].eventTime, 0u);
  }
}

// The quiet element's six bytes: count, period, then duration and offset low byte
// first; a duration above 5 s is refused; a stop for a BSS index out of range does
// nothing, for the BSS it ends the quiet period.
FW_TEST(SlmRxpIntr, QuietElementFields) {
  Rxp R(chip);
  R.bss().beaconInterval = 100;
  auto flags = [] { return slmCommonGetBssPrivInfo(0)->quiet.flags & (SLM_QUIET_INTERVAL | SLM_QUIET_DURATION); };
  const uint8_t quiet[6] = {3, 5, 0x34, 0x02, 0x10, 0x01};
  R.on([&] { slmQuietStart(&R.bss(), quiet); });
  EXPECT_TRUE(wlan_test::logged("Quiet count 3 period 5 duration 564 offset 272"));
  EXPECT_EQ(flags(), SLM_QUIET_INTERVAL);
  R.on([] { slmQuietStop(SLM_NUM_BSS); });
  EXPECT_EQ(flags(), SLM_QUIET_INTERVAL);
  R.on([] { slmQuietStop(0); });
  EXPECT_EQ(flags(), 0);
  const uint8_t tooLong[6] = {1, 1, 0x89, 0x13, 0, 0};  // 5001 TU
  R.on([&] { slmQuietStart(&R.bss(), tooLong); });
  EXPECT_TRUE(wlan_test::logged("QUIET duration exceeded than 5sec QD 5001"));
  EXPECT_EQ(flags(), 0);
}

// A valid BSS out of power save: the TIM and DTIM handlers log their own lines; the
// P2P DTIM handler has none.
FW_TEST(SlmRxpIntr, IndicationJobOfAValidBss) {
  Rxp R(chip);
  const struct {
    uint32_t source;
    const char* line;
    uint32_t more;
  } rows[] = {
      {SLM_RXP_TIM_SET, "slmIsrRxpTimBitSet : TIM INTR", 1},
      {SLM_RXP_DTIM, "slmIsrRxpDtimBitSet : DTIM1 INTR", 1},
      {SLM_RXP_P2P_DTIM, "slmIsrRxpDtimBitSet : DTIM1 INTR", 0},
      {SLM_RXP_P2P_TIM_SET, "slmIsrRxpTimBitSet : TIM INTR", 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.source);
    const uint32_t before = wlan_test::logged_count(r.line);
    slmCoexSessionInfo& session = slmCoexContext.session[0];
    session.eventTsf = 0x12345678;
    uint8_t job[SLM_JOB_LEN] = {};
    R.on([&] {
      slmRxpJobSet(job, &R.bss(), r.source);
      slmRxpIntrIndJob(job);
    });
    EXPECT_EQ(wlan_test::logged_count(r.line), before + r.more);
    EXPECT_NE(session.eventTsf, 0x12345678u) << "coexistence took the event";
  }
}

// After a TSF change a valid BSS whose type now selects the other set moves to it
// (logged), unless another BSS holds that set: then it only gives its old set back.
// The BSS named as the exception and one without a registered set are left alone.
FW_TEST(SlmRxpIntr, TsfChangeMovesABssToTheSetOfItsType) {
  Rxp R(chip);
  tHalBssEntry& other = hal_table::g_bss[1];
  other.bssIdx = 1;
  const struct {
    const char* name;
    uint8_t except;
    bool otherHoldsP2p, valid;
    uint8_t setAfter;
  } rows[] = {
      {"moves", SLM_NUM_BSS, false, true, 2},
      {"the exception", 0, false, true, 1},
      {"the other BSS holds the P2P set", SLM_NUM_BSS, true, true, 0},
      {"not valid", SLM_NUM_BSS, false, false, 1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    R.bss().flags |= 1;
    R.bss().tsfSlot = 1;
    R.on([&] {
      slmRxpResetBssIntr(&R.bss());
      slmRxpDeregisterBssIntr(&R.bss());
      slmRxpResetBssIntr(&other);
      slmRxpDeregisterBssIntr(&other);
      slmRxpRegisterBssIntr(&R.bss());
    });
    ASSERT_EQ(slmRxpRegisteredSet(0), 1);
    other.flags = r.otherHoldsP2p ? 1 : 0;
    if (r.otherHoldsP2p) {
      other.tsfSlot = 3;
      R.on([&] { slmRxpRegisterBssIntr(&other); });
      ASSERT_EQ(slmRxpRegisteredSet(1), 2);
    }
    if (!r.valid) R.bss().flags &= static_cast<uint8_t>(~1u);
    R.bss().tsfSlot = 3;
    const uint32_t before = wlan_test::logged_count("BSS Tsf is changed, Reinitialze RXP interrupts");
    R.on([&] { PwrSave_ReinitRxpIntrOnTsfChange(r.except); });
    EXPECT_EQ(slmRxpRegisteredSet(0), r.setAfter);
    EXPECT_EQ(wlan_test::logged_count("BSS Tsf is changed, Reinitialze RXP interrupts"), before + (r.setAfter != 1 ? 1u : 0u));
    if (r.otherHoldsP2p) {
      EXPECT_EQ(slmRxpRegisteredSet(1), 2);
    }
  }
  other.flags = 0;
}

}  // namespace
