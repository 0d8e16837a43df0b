// The shared state-machine engine on the link manager's job dispatcher: events
// queued as jobs of type 43 and delivered on the MTP after the upper-MAC start,
// the refusals, the disabled engine, transitions; the word-wise byte swap.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "firmware_test.h"
#include "wlan_sm.h"
#include "wlan_test_support.h"

namespace {

using wlan_test::Rig;

struct Seen {
  uint8_t state;
  uint32_t event, len;
  std::vector<uint8_t> data;
  bool data_non_null;
};
std::vector<Seen> g_events;
std::vector<std::string> g_calls;  // "exit N" / "entry N" in order
std::vector<WlanSmInfo> g_words;   // the state word as each exit or entry function saw it
WlanSmDef* g_sm;
WlanSmInfo g_info;
uint8_t g_nested_target = 0xff;  // entry of state 1 starts a transition there once

uint32_t on_event(void* ctx, uint32_t event, uint32_t len, void* data) {
  g_events.push_back({wlan_sm_get_state(&g_info), event, len,
                      std::vector<uint8_t>(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + len),
                      data != nullptr});
  // Events 100-255 move the machine to state (event - 100).
  if (event >= 100 && event < 0x100) wlan_sm_transition(g_sm, &g_info, ctx, static_cast<uint8_t>(event - 100));
  return event != 7;  // event 7 is not handled anywhere
}
#define SM_STATE_FNS(n)                                          \
  uint32_t entry##n(void*) {                                     \
    g_calls.push_back("entry " #n);                              \
    g_words.push_back(g_info);                                   \
    return 0;                                                    \
  }                                                              \
  uint32_t exit##n(void*) {                                      \
    g_calls.push_back("exit " #n);                               \
    g_words.push_back(g_info);                                   \
    return 0;                                                    \
  }
SM_STATE_FNS(0)
SM_STATE_FNS(2)
#undef SM_STATE_FNS
uint32_t entry1(void* ctx) {
  g_calls.push_back("entry 1");
  if (g_nested_target != 0xff) {
    uint8_t t = g_nested_target;
    g_nested_target = 0xff;
    wlan_sm_transition(g_sm, &g_info, ctx, t);
  }
  return 0;
}

const WlanSmStateEntry kStates[] = {{0, "IDLE", entry0, exit0, on_event},
                                    {1, "BUSY", entry1, nullptr, on_event},
                                    {2, nullptr, entry2, exit2, on_event}};
const WlanSmDesc kDesc = {0, 3, kStates};

// A booted firmware whose HAL started (the upper-MAC start enables the engine),
// with the test machine created.
struct SmRig {
  explicit SmRig(sim::Chip& chip) : rig(chip) {
    rig.open_and_start();
    g_sm = sm_shared_create(0x1234, 0, 0, 9, &kDesc, 0, 0);
    wlan_sm_init_state(g_sm, &g_info);
  }
  uint32_t dispatch(uint32_t event, uint32_t len, const void* data) {
    uint32_t r = 9;
    rig.host.component([&] { r = wlan_sm_dispatch(g_sm, &g_info, this, event, len, data); });
    rig.chip.run_until_idle();
    return r;
  }
  Rig rig;
};

FW_TEST(WlanSm, EventsTravelAsJobsWithTheirData) {
  SmRig s(chip);
  EXPECT_EQ(wlan_sm_enabled, 1);
  EXPECT_EQ(g_info, 0u);
  std::vector<uint8_t> big(105);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i);
  const struct {
    const char* what;
    uint32_t event, len;
    const void* data;
    uint32_t result;
    bool delivered;
    uint32_t delivered_len;
  } cases[] = {
      {"104 bytes", 1, 104, big.data(), 0, true, 104},
      {"105 bytes", 2, 105, big.data(), 1, false, 0},
      {"null data of length 8", 3, 8, nullptr, 0, true, 0},
      {"no data", 4, 0, nullptr, 0, true, 0},
      {"invalid event", 0xffff, 4, big.data(), 0, false, 0},
      {"not handled", 7, 0, nullptr, 0, true, 0},
      {"an event above 255 with data", 0x1234, 3, big.data(), 0, true, 3},
  };
  for (const auto& c : cases) {
    g_events.clear();
    EXPECT_EQ(s.dispatch(c.event, c.len, c.data), c.result) << c.what;
    ASSERT_EQ(g_events.size(), c.delivered ? 1u : 0u) << c.what;
    if (!c.delivered) continue;
    EXPECT_EQ(g_events[0].event, c.event) << c.what;
    EXPECT_EQ(g_events[0].len, c.delivered_len) << c.what;
    EXPECT_TRUE(g_events[0].data_non_null) << c.what;
    EXPECT_EQ(g_events[0].data, std::vector<uint8_t>(big.begin(), big.begin() + c.delivered_len)) << c.what;
  }
  EXPECT_TRUE(wlan_test::logged("wlan_sm_dispatch: inconsistent event data"));
  EXPECT_TRUE(wlan_test::logged("Memory allocation failed!"));
  EXPECT_TRUE(wlan_test::logged("SM 9: invalid event 65535"));
  // Only the event no state handles is logged as such, with its number in hex.
  EXPECT_EQ(wlan_test::logged_count("not handled in state="), 1u);
  EXPECT_TRUE(wlan_test::logged("SM 9: event=0007 not handled in state=00 (IDLE)"));
  EXPECT_TRUE(wlan_test::pools_full());
}

FW_TEST(WlanSm, TheStoppedUpperMacDropsQueuedEvents) {
  SmRig s(chip);
  g_events.clear();
  wlan_sm_disable();
  EXPECT_EQ(s.dispatch(1, 4, "abcd"), 0u);  // queued, then lost at delivery
  EXPECT_TRUE(g_events.empty());
  EXPECT_TRUE(wlan_test::logged("State machine is disabled but has pending event=1. Event Dropped."));
  // The HAL's stop clears the flag, its start sets it again.
  wlan_sm_enable();
  s.rig.send(wlan_test::hal_msg(2, 12));
  s.rig.apps.read_packets(s.rig.wlan);
  EXPECT_EQ(wlan_sm_enabled, 0);
  EXPECT_TRUE(wlan_test::pools_full());
}

FW_TEST(WlanSm, Transitions) {
  SmRig s(chip);
  // Event 102: 0 -> 2 from the event function; then 2 -> 2 runs exit, then entry.
  g_calls.clear();
  g_words.clear();
  s.dispatch(102, 0, nullptr);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"exit 0", "entry 2"}));
  EXPECT_EQ(g_info, 0x020202u);
  // The exit sees the target in byte 1 and the old state in bytes 0 and 2, the entry the
  // target in bytes 1 and 2; both with the transition bit 24 set.
  EXPECT_EQ(g_words, (std::vector<WlanSmInfo>{WLAN_SM_IN_TRANSITION | 0x000200u, WLAN_SM_IN_TRANSITION | 0x020200u}));
  EXPECT_STREQ(wlan_sm_get_target_state_name(g_sm, &g_info), nullptr);
  g_calls.clear();
  s.dispatch(102, 0, nullptr);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"exit 2", "entry 2"}));
  EXPECT_EQ(wlan_sm_get_state_name(g_sm, &g_info), nullptr);
  // A transition started in an entry function still sees the old state in byte 0:
  // 2 -> 1 whose entry goes to 0 runs exit 2 twice, and the machine ends in 0.
  g_calls.clear();
  g_nested_target = 0;
  s.dispatch(101, 0, nullptr);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"exit 2", "entry 1", "exit 2", "entry 0"}));
  EXPECT_EQ(wlan_sm_get_state(&g_info), 0u);
  EXPECT_EQ(g_info & WLAN_SM_IN_TRANSITION, 0u);
  EXPECT_STREQ(wlan_sm_get_state_name(g_sm, &g_info), "IDLE");
  EXPECT_STREQ(wlan_sm_get_target_state_name(g_sm, &g_info), "IDLE");
  g_calls.clear();
  s.dispatch(101, 0, nullptr);
  EXPECT_STREQ(wlan_sm_get_state_name(g_sm, &g_info), "BUSY");
  EXPECT_EQ(g_info, 0x010101u);
  sm_shared_delete(g_sm);
}

// Deleting a machine is quiet; deleting none is only logged.
FW_TEST(WlanSm, DeletingNoMachineIsLogged) {
  SmRig s(chip);
  const char* line = "sm_shared_delete: Invalid memory handle";
  const uint32_t before = wlan_test::logged_count(line);
  s.rig.host.component([] { sm_shared_delete(g_sm); });
  EXPECT_EQ(wlan_test::logged_count(line), before);
  s.rig.host.component([] { sm_shared_delete(nullptr); });
  EXPECT_EQ(wlan_test::logged_count(line), before + 1);
}

TEST(WlanUtil, ByteSwapBufSwapsWholeWords) {
  alignas(4) uint8_t b[12] = {1, 2, 3, 4, 5, 6, 0xaa, 0xbb, 7, 8, 9, 10};
  // Six bytes asked, two words swapped: the caller owns the slack up to 8; the word
  // behind it stays as it was.
  EXPECT_EQ(WLAN_Util_ByteSwapBuf(b, 6), 8u);
  EXPECT_EQ(std::vector<uint8_t>(b, b + 12), (std::vector<uint8_t>{4, 3, 2, 1, 0xbb, 0xaa, 6, 5, 7, 8, 9, 10}));
  EXPECT_EQ(WLAN_Util_ByteSwapBuf(b, 0), 0u);
}

}  // namespace
