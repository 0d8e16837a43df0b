// The diag service suite from the diag host on a full boot: the stress tasks'
// messages, events and logs arrive at the host exactly as counted, the mask reads
// follow the host's masks, and the notifications follow its mask changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "event.h"
#include "firmware_test.h"
#include "tf_kvt_test_support.h"

namespace {

using kvt_test::kMs;
using kvt_test::Suite;

constexpr uint16_t kLogCode = 0x1010;  // equipment 1, item 0x10
constexpr uint16_t kEventId = 100;

void add_diag(Suite& s) {
  const size_t before = s.names().size();
  ASSERT_EQ(0u, s.run("[KVT]ServicesInitTest", {"diag"}).result);
  ASSERT_EQ(before + 6, s.names().size());
}

// cores, threads, case, iterations, sleep, burst, then six {priority, id}.
std::vector<std::string> stress_args(uint32_t threads, uint32_t test_case, uint32_t iterations, uint32_t sleep,
                                     uint32_t burst, uint32_t id) {
  std::vector<std::string> a = {"1", std::to_string(threads), std::to_string(test_case), std::to_string(iterations),
                                std::to_string(sleep), std::to_string(burst)};
  for (int i = 0; i < 6; ++i) {
    a.push_back(std::to_string(60 + i));
    a.push_back(std::to_string(id));
  }
  return a;
}

// The host's masks with one log item of equipment 1 and one event on.
std::vector<uint8_t> log_mask_with(uint16_t code) {
  std::vector<uint8_t> mask(258, 0);
  mask[(code & 0xfff) / 8] = static_cast<uint8_t>(1u << (code & 7));
  return mask;
}
std::vector<uint8_t> event_mask_with(uint16_t id) {
  std::vector<uint8_t> mask(EVENT_MASK_SIZE, 0);
  mask[id / 8] = static_cast<uint8_t>(1u << (id % 8));
  return mask;
}

FW_TEST(TfKvtDiag, MessageStressSendsExactlyItsMessages) {
  Suite s(chip);
  add_diag(s);
  const size_t before = s.tool.host.decoder.messages.size();
  const auto o = s.run("[KVT]DalTFDiagF3Msg1Test", stress_args(1, 1, 3, 10, 2, 7), 5000);
  EXPECT_EQ(0u, o.result) << o.all();
  EXPECT_TRUE(o.has("[KVT]Iterations: 3, Sleep: 10, Msg before sleep: 2"));
  EXPECT_TRUE(o.has("[KVT]Iteration count: 4"));
  EXPECT_TRUE(o.has("[KVT]Test passed."));
  std::vector<std::string> got;
  const auto& all = s.tool.host.decoder.messages;
  for (size_t i = before; i < all.size(); ++i)
    if (all[i].ss_id == 7 && all[i].format.rfind("MSG_", 0) == 0) got.push_back(all[i].text);
  EXPECT_EQ((std::vector<std::string>{"MSG_1 Test. Iter: 1", "MSG_1 Test. Iter: 2", "MSG_1 Test. Iter: 3"}), got);
}

// Each message case sends its own descriptor with the iteration, the requested
// iterations and then the constants 1, 2, ...; the deprecated cases send nothing.
FW_TEST(TfKvtDiag, EachMessageCaseSendsItsOwnText) {
  Suite s(chip);
  add_diag(s);
  auto text = [](const std::string& head, uint32_t args) {
    std::string t = head + " Test. Iter: 1";
    if (args >= 2) t += ", Requested Iter: 1";
    for (uint32_t k = 1; k + 2 <= args; ++k) t += ", " + std::to_string(k);
    return t;
  };
  std::vector<std::pair<uint32_t, std::string>> cases;
  for (uint32_t c = 1; c <= 9; ++c) cases.emplace_back(c, text("MSG_" + std::to_string(c), c));
  for (uint32_t k = 1; k <= 7; ++k) cases.emplace_back(9 + k, text("MSG_SPRINTF_" + std::to_string(k), k));
  cases.emplace_back(17, text("MSG_SPRINTF_8", 7) + ", text");
  cases.emplace_back(20, "");
  for (const auto& c : cases) {
    const size_t before = s.tool.host.decoder.messages.size();
    const auto o = s.run("[KVT]DalTFDiagF3Msg1Test", stress_args(1, c.first, 1, 0, 1, 7), 5000);
    EXPECT_EQ(0u, o.result) << c.first << "\n" << o.all();
    std::vector<std::string> got;
    const auto& all = s.tool.host.decoder.messages;
    for (size_t i = before; i < all.size(); ++i)
      if (all[i].ss_id == 7 && all[i].format.rfind("MSG_", 0) == 0) got.push_back(all[i].text);
    EXPECT_EQ(c.second.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.second}, got) << c.first;
    // Cases 1 to 9 send their values as word arguments, as many as the case number.
    if (c.first <= 9) {
      for (size_t i = before; i < all.size(); ++i) {
        if (all[i].ss_id == 7 && all[i].format.rfind("MSG_", 0) == 0) {
          EXPECT_EQ(c.first, all[i].args.size()) << c.first;
        }
      }
    }
  }
}

// A log case's packet size, its head (iteration, priority, iterations) and, for cases 1
// to 7, the fill word 0x7EABBA7E after the head.
FW_TEST(TfKvtDiag, EachLogCaseSendsItsPacketSize) {
  Suite s(chip);
  add_diag(s);
  s.tool.host.ctrl(sim::DiagHost::LogMask(1, 3, kLogCode >> 12, log_mask_with(kLogCode)));
  const size_t sizes[] = {512, 64, 128, 256, 1024, 2048, 4096, 6144};
  for (uint32_t c = 0; c < 8; ++c) {
    const size_t before = s.tool.host.decoder.logs.size();
    const auto o = s.run("[KVT]DalTFDiagLogStressTest", stress_args(1, c, 1, 0, 1, kLogCode), 5000);
    EXPECT_EQ(0u, o.result) << c << "\n" << o.all();
    const auto& logs = s.tool.host.decoder.logs;
    std::vector<const sim::DiagLog*> mine;
    for (size_t i = before; i < logs.size(); ++i)
      if (logs[i].code == kLogCode) mine.push_back(&logs[i]);
    ASSERT_EQ(1u, mine.size()) << c;
    const auto& p = mine[0]->payload;
    ASSERT_EQ(sizes[c], p.size()) << c;
    EXPECT_EQ((std::vector<uint8_t>{1, 0, 0, 0, 60, 0, 0, 0, 1, 0, 0, 0}), std::vector<uint8_t>(p.begin(), p.begin() + 12))
        << c;
    if (c >= 1) {
      const std::vector<uint8_t> fill = {0x7E, 0xBA, 0xAB, 0x7E};
      EXPECT_EQ(fill, std::vector<uint8_t>(p.begin() + 12, p.begin() + 16)) << c;
      EXPECT_EQ(fill, std::vector<uint8_t>(p.end() - 4, p.end())) << c;
    }
  }
}

// The six help records: description and parameter count, then type, name and help text
// of each parameter.
FW_TEST(TfKvtDiag, HelpRecordsCarryEachParameter) {
  Suite s(chip);
  add_diag(s);
  const struct {
    const char* test;
    const char* description;
    size_t params;
    size_t at;
    const char* text;  // the text at position `at`
  } rows[] = {
      {"[KVT]DalTFDiagF3Msg1Test", "Diag F3 MSG Stress test", 18, 2, "Number of cores"},
      {"[KVT]DalTFDiagEventTest", "Diag Event Stress test", 18, 5, "Number of threads"},
      {"[KVT]DalTFDiagLogStatusTest", "Diag Log Status test", 2, 5, "Log code"},
      {"[KVT]DalTFDiagMsgStatusTest", "Diag Message Status test", 3, 8, "Mask"},
      {"[KVT]DalTFDiagMaskChangeNotificationTest", "Register for diag mask change notification test", 1, 3, "0-7"},
      {"[KVT]DalTFDiagLogStressTest", "Diag Log Stress test", 18, 17, "Logs/burst"},
  };
  for (const auto& r : rows) {
    const std::vector<std::string> help = s.help(r.test);
    ASSERT_EQ(1 + 3 * r.params, help.size()) << r.test;
    EXPECT_EQ(r.description, help[0]) << r.test;
    EXPECT_EQ(r.text, help[r.at]) << r.test;
  }
  // The stress tests' 18 parameter names: six shared ones, then each thread's
  // priority and its SSID (message test) or event id (event and log tests).
  const struct {
    const char* test;
    const char* id;
    const char* burst;
  } stress[] = {{"[KVT]DalTFDiagF3Msg1Test", "SSID", "Msg/burst"},
                {"[KVT]DalTFDiagEventTest", "Event ID", "Msg/burst"},
                {"[KVT]DalTFDiagLogStressTest", "Event ID", "Logs/burst"}};
  for (const auto& t : stress) {
    std::vector<std::string> want = {"Number of cores", "Number of threads", "Test case type", "Iterations", "Sleep",
                                     t.burst};
    for (int n = 1; n <= 6; ++n) {
      want.push_back("Thread" + std::to_string(n) + " priority");
      want.push_back("Thread" + std::to_string(n) + " " + t.id);
    }
    const std::vector<std::string> help = s.help(t.test);
    ASSERT_EQ(1 + 3 * want.size(), help.size()) << t.test;
    std::vector<std::string> names;
    for (size_t k = 0; k < want.size(); ++k) names.push_back(help[2 + 3 * k]);
    EXPECT_EQ(want, names) << t.test;
  }
}

FW_TEST(TfKvtDiag, StressArgumentsAreChecked) {
  Suite s(chip);
  add_diag(s);
  auto seven = stress_args(7, 1, 1, 0, 1, 7);
  std::vector<std::string> short_args(seven.begin(), seven.end() - 1);
  kvt_test::run_rows(s, {
                            {"[KVT]DalTFDiagF3Msg1Test", seven, 2, {"[KVT]Entered number of threads is not supported./n"}},
                            {"[KVT]DalTFDiagF3Msg1Test", stress_args(6, 1, 1, 0, 1, 6), 0, {}},
                            {"[KVT]DalTFDiagEventTest", short_args, 1,
                             {"[KVT]#of input parameters incorrect: exp 18, got 17", "[KVT]Test failed."}},
                            {"[KVT]DalTFDiagLogStatusTest", {"1"}, 2, {}},
                            {"[KVT]DalTFDiagMaskChangeNotificationTest", {"8"}, 2, {"[KVT]Unsupported test case"}},
                            // Only the log stress cuts its thread's id to 16 bits: an event
                            // id of 65536 + 5 is above 2511 and not sent.
                            {"[KVT]DalTFDiagEventTest", stress_args(1, 0, 1, 0, 1, 65541), 0,
                             {"[KVT]Event ID 65541 is not supported /n"}, 5000},
                            // An event id above 2511 is never sent, so the listener case
                            // hears none of the two and fails though its thread ran.
                            {"[KVT]DalTFDiagEventTest", stress_args(1, 2, 2, 0, 2, 3000), 1,
                             {"[KVT]Iteration count: 3 \n", "[KVT]Listened events: 0, expected: 2.", "[KVT]Test failed."},
                             5000},
                        });
}

FW_TEST(TfKvtDiag, EventAndLogListenersHearEveryItem) {
  Suite s(chip);
  add_diag(s);
  s.tool.host.ctrl(sim::DiagHost::EventMask(1, 3, 1, event_mask_with(kEventId)));
  s.tool.host.ctrl(sim::DiagHost::LogMask(1, 3, kLogCode >> 12, log_mask_with(kLogCode)));
  const size_t events_before = s.tool.host.decoder.events.size();
  auto ev = s.run("[KVT]DalTFDiagEventTest", stress_args(2, 3, 4, 5, 2, kEventId), 5000);
  EXPECT_EQ(0u, ev.result) << ev.all();
  EXPECT_TRUE(ev.has("[KVT]Listened events: 16, expected: 16."));  // 2 listeners x 4 x 2 threads
  size_t seen = 0;
  for (size_t i = events_before; i < s.tool.host.decoder.events.size(); ++i)
    seen += s.tool.host.decoder.events[i].id == kEventId;
  EXPECT_EQ(8u, seen);
  auto lg = s.run("[KVT]DalTFDiagLogStressTest", stress_args(1, 8, 3, 0, 3, kLogCode), 5000);
  EXPECT_EQ(0u, lg.result) << lg.all();
  EXPECT_TRUE(lg.has("[KVT]Listened logs: 3, expected: 3."));
  size_t logs = 0;
  for (const auto& l : s.tool.host.decoder.logs) logs += l.code == kLogCode && l.payload.size() == 512;
  EXPECT_EQ(3u, logs);
  // Messages have no listeners in this service: the case counts none.
  auto msg = s.run("[KVT]DalTFDiagF3Msg1Test", stress_args(1, 24, 2, 0, 1, 7), 15000);
  EXPECT_EQ(0u, msg.result) << msg.all();
  EXPECT_TRUE(msg.has("[KVT]Listened messages: 0, expected: 0."));
}

// A listener case removes its listeners when its threads are done: run again, the first
// set's one listener hears each event and log once, not once more for the run before.
FW_TEST(TfKvtDiag, ListenerCasesRemoveTheirListeners) {
  Suite s(chip);
  add_diag(s);
  s.tool.host.ctrl(sim::DiagHost::EventMask(1, 3, 1, event_mask_with(kEventId)));
  s.tool.host.ctrl(sim::DiagHost::LogMask(1, 3, kLogCode >> 12, log_mask_with(kLogCode)));
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    auto ev = s.run("[KVT]DalTFDiagEventTest", stress_args(1, 2, 3, 0, 3, kEventId), 5000);
    EXPECT_EQ(0u, ev.result) << ev.all();
    EXPECT_TRUE(ev.has("[KVT]Listened events: 3, expected: 3.")) << ev.all();
    auto lg = s.run("[KVT]DalTFDiagLogStressTest", stress_args(1, 8, 3, 0, 3, kLogCode), 5000);
    EXPECT_EQ(0u, lg.result) << lg.all();
    EXPECT_TRUE(lg.has("[KVT]Listened logs: 3, expected: 3.")) << lg.all();
  }
}

// The log cases' second set has two listeners; each listener case first shows its count
// cleared. The message listener cases send the SSID texts.
FW_TEST(TfKvtDiag, EachListenerSetCountsItsListeners) {
  Suite s(chip);
  add_diag(s);
  s.tool.host.ctrl(sim::DiagHost::LogMask(1, 3, kLogCode >> 12, log_mask_with(kLogCode)));
  kvt_test::run_rows(s, {
                            // Two threads on one code share the two registrations: 2 x 2 x 2.
                            {"[KVT]DalTFDiagLogStressTest", stress_args(2, 9, 2, 0, 1, kLogCode), 0,
                             {"[KVT]Logs listened: 0 \n", "[KVT]Listened logs: 8, expected: 8.", "[KVT]Test passed."},
                             5000},
                            {"[KVT]DalTFDiagF3Msg1Test", stress_args(1, 0, 1, 0, 1, 5), 0, {"[KVT]Not supported SSID"},
                             5000},
                        });
  for (const uint32_t c : {24u, 25u, 0u}) {
    const size_t before = s.tool.host.decoder.messages.size();
    const auto o = s.run("[KVT]DalTFDiagF3Msg1Test", stress_args(1, c, 2, 0, 1, 7), 15000);
    EXPECT_EQ(0u, o.result) << c << "\n" << o.all();
    if (c != 0) {
      EXPECT_TRUE(o.has("[KVT]Messages listened: 0 \n")) << c << "\n" << o.all();
      EXPECT_TRUE(o.has("[KVT]Listened messages: 0, expected: 0.")) << c << "\n" << o.all();
    } else {
      EXPECT_FALSE(o.has("listened")) << o.all();
    }
    // Each iteration once with the high mask 0x4 and once with the error mask 0x8.
    std::vector<std::pair<uint32_t, std::string>> got;
    const auto& all = s.tool.host.decoder.messages;
    for (size_t i = before; i < all.size(); ++i)
      if (all[i].ss_id == 7 && all[i].text.rfind("Diag MSG_SSID_DIAG", 0) == 0) got.emplace_back(all[i].level, all[i].text);
    const std::vector<std::pair<uint32_t, std::string>> want = {{4, "Diag MSG_SSID_DIAG message Iter: 1 "},
                                                                {8, "Diag MSG_SSID_DIAG message Iter: 1 "},
                                                                {4, "Diag MSG_SSID_DIAG message Iter: 2 "},
                                                                {8, "Diag MSG_SSID_DIAG message Iter: 2 "}};
    EXPECT_EQ(want, got) << c;
  }
  // A core count outside 1-3 falls back to one core and the test goes on.
  auto cores = stress_args(1, 1, 1, 0, 1, 7);
  for (const char* n : {"3", "4"}) {
    cores[0] = n;
    const auto o = s.run("[KVT]DalTFDiagF3Msg1Test", cores, 5000);
    EXPECT_EQ(0u, o.result) << n << "\n" << o.all();
    EXPECT_EQ(std::string(n) == "4", o.has("[KVT]Not supported number of cores. Default to 1 /n")) << n;
  }
}

// SSIDs 6023 and 6502 have messages of their own too, each sent with the high mask
// 0x4 and then the error mask 0x8.
FW_TEST(TfKvtDiag, SsidCaseSendsTheOtherSupportedSsids) {
  Suite s(chip);
  add_diag(s);
  s.tool.host.ctrl(sim::DiagHost::MsgMaskAll(1, 6000, 6080, 0x1f));
  s.tool.host.ctrl(sim::DiagHost::MsgMaskAll(1, 6500, 6521, 0x1f));
  for (const uint16_t ssid : {uint16_t{6023}, uint16_t{6502}}) {
    SCOPED_TRACE(ssid);
    const size_t before = s.tool.host.decoder.messages.size();
    const auto o = s.run("[KVT]DalTFDiagF3Msg1Test", stress_args(1, 0, 2, 0, 1, ssid), 5000);
    EXPECT_EQ(0u, o.result) << o.all();
    EXPECT_FALSE(o.has("[KVT]Not supported SSID")) << o.all();
    std::vector<std::pair<uint32_t, std::string>> got;
    const auto& all = s.tool.host.decoder.messages;
    for (size_t i = before; i < all.size(); ++i)
      if (all[i].ss_id == ssid) got.emplace_back(all[i].level, all[i].text);
    ASSERT_EQ(4u, got.size());
    const uint32_t levels[] = {4, 8, 4, 8};
    for (size_t k = 0; k < 4; ++k) {
      EXPECT_EQ(levels[k], got[k].first) << k;
      EXPECT_NE(std::string::npos, got[k].second.find("Iter: " + std::to_string(k / 2 + 1))) << got[k].second;
    }
  }
}

// Event case 1 carries {iteration, priority, iterations}; cases 0 and 2 carry none.
FW_TEST(TfKvtDiag, EventCasesCarryTheirPayload) {
  Suite s(chip);
  add_diag(s);
  s.tool.host.ctrl(sim::DiagHost::EventMask(1, 3, 1, event_mask_with(kEventId)));
  for (const uint32_t c : {1u, 0u, 2u}) {
    const size_t before = s.tool.host.decoder.events.size();
    const auto o = s.run("[KVT]DalTFDiagEventTest", stress_args(1, c, 1, 0, 1, kEventId), 5000);
    EXPECT_TRUE(o.finished) << c;
    std::vector<std::vector<uint8_t>> got;
    for (size_t i = before; i < s.tool.host.decoder.events.size(); ++i)
      if (s.tool.host.decoder.events[i].id == kEventId) got.push_back(s.tool.host.decoder.events[i].payload);
    const std::vector<uint8_t> want =
        c == 1 ? std::vector<uint8_t>{1, 0, 0, 0, 60, 0, 0, 0, 1, 0, 0, 0} : std::vector<uint8_t>{};
    EXPECT_EQ(std::vector<std::vector<uint8_t>>{want}, got) << c;
  }
}

FW_TEST(TfKvtDiag, StatusTestsFollowTheHostsMasks) {
  Suite s(chip);
  add_diag(s);
  const std::string code = std::to_string(kLogCode);
  kvt_test::run_rows(s, {
                            {"[KVT]DalTFDiagLogStatusTest", {"1", code}, 1, {"[KVT]Log code 0x1010 is disabled."}},
                            {"[KVT]DalTFDiagLogStatusTest", {"0", code}, 0, {}},
                            {"[KVT]DalTFDiagMsgStatusTest", {"1", "7", "4"}, 0, {"[KVT]SSID 7, is enabled."}},
                            {"[KVT]DalTFDiagMsgStatusTest", {"1", "5000", "4"}, 1, {"[KVT]SSID 5000 is disabled."}},
                        });
  s.tool.host.ctrl(sim::DiagHost::LogMask(1, 3, kLogCode >> 12, log_mask_with(kLogCode)));
  kvt_test::run_rows(s, {{"[KVT]DalTFDiagLogStatusTest", {"1", code}, 0, {"[KVT]Log code 0x1010 is enabled."}}});
}

FW_TEST(TfKvtDiag, NotificationsFollowTheMaskChanges) {
  Suite s(chip);
  add_diag(s);
  kvt_test::run_rows(s, {{"[KVT]DalTFDiagMaskChangeNotificationTest", {"3"}, 0, {"[KVT]Sigex Mask: 0x100"}}});
  const int inst = s.start("[KVT]DalTFDiagMaskChangeNotificationTest", {"4"});
  ASSERT_GE(inst, 0);
  chip.run_for(200 * kMs);
  EXPECT_FALSE(s.status(inst).finished);  // no log mask change yet
  s.tool.host.ctrl(sim::DiagHost::LogMask(1, 3, kLogCode >> 12, log_mask_with(kLogCode)));
  chip.run_for(200 * kMs);
  kvt_test::Outcome o = s.status(inst);
  o.lines = s.lines();
  EXPECT_TRUE(o.finished);
  EXPECT_EQ(0u, o.result);
  EXPECT_TRUE(o.has("[KVT]Log notification works")) << o.all();
  EXPECT_FALSE(o.has("[KVT]Message notification works"));
  // A message mask change, then the wait for any change sees it at once.
  s.tool.host.enable_messages(0x1f);
  chip.run_for(200 * kMs);
  const auto any = s.run("[KVT]DalTFDiagMaskChangeNotificationTest", {"7"});
  EXPECT_EQ(0u, any.result);
  EXPECT_TRUE(any.has("[KVT]Message notification works")) << any.all();
}

}  // namespace
