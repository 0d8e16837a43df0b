// selvarnfw on the simulated chip: the application processor loads the image and
// releases reset; the firmware boots, runs its start-up groups and goes idle.
// Prints the boot log: progress codes, start-up groups, init functions, ports, the
// answer to an HCI Reset from the application processor's Bluetooth side, the
// on-target tests the diag host lists, tasks.
#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "boot_harness.h"
#include "chip.h"
#include "chip_wlan.h"
#include "chip_wlan_air.h"
#include "chip_wlan_air_ap_peer.h"
#include "chip_wlan_dxe_host.h"
#include "chip_wlan_tpe.h"
#include "hal_rate_table.h"
#include "diag_host.h"
#include "diagcomm.h"
#include "hal_life_layouts.h"
#include "oru.h"
#include "cxm_lte.h"
#include "cxm_state.h"
#include "peer_coex_service.h"
#include "peer_hxp.h"
#include "peer_rpm.h"
#include "peer_router.h"
#include "peer_smem.h"
#include "pm_tf.h"
#include "pm_unit_test_expected.h"
#include "power_drivers.h"
#include "rcinit.h"
#include "ulog.h"
#include "wlan_log.h"

namespace {

double virtual_ms() {
  return static_cast<double>(sim::Chip::current().clock().now()) * 1000.0 /
         static_cast<double>(sim::Clock::kTicksPerSecond);
}

bool verbose = false;
bool pm_unit_test = false;
bool started = false;

// Progress codes are gathered and shown one line per boot; -v shows each code as it
// is written. Consecutive warm boots with the same codes share one line.
std::vector<uint32_t> boot_codes;
std::string warm_line;
unsigned warm_repeat = 0, warm_boots = 0;
std::vector<std::string> summary;
// The WLAN road's summary line, once the start answered; its later steps add to it.
size_t wlan_summary = SIZE_MAX;
void wlan_note(const std::string& text) {
  if (wlan_summary < summary.size()) summary[wlan_summary] += text;
}

void flush_warm() {
  if (warm_repeat == 0) return;
  if (warm_repeat == 1)
    std::printf("%s)\n", warm_line.c_str());
  else
    std::printf("%s, %u times)\n", warm_line.c_str(), warm_repeat);
  warm_repeat = 0;
}

// Without -v a run of start-up groups without tasks is one line, printed when the
// next line comes.
uint32_t empty_first = 0, empty_last = 0;
bool empty_pending = false;
double empty_ms = 0;
void flush_empty_groups() {
  if (!empty_pending) return;
  empty_pending = false;
  if (empty_first == empty_last)
    std::printf("[%10.3f ms] start-up group %" PRIu32 ": no tasks\n", empty_ms, empty_first);
  else
    std::printf("[%10.3f ms] start-up groups %" PRIu32 "-%" PRIu32 ": no tasks\n", empty_ms, empty_first,
                empty_last);
}

__attribute__((format(printf, 1, 2))) void say(const char* format, ...) {
  flush_empty_groups();
  flush_warm();
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
}

std::string code_list(const std::vector<uint32_t>& codes, bool all) {
  char one[8];
  std::string text;
  for (size_t i = 0; i < codes.size(); ++i) {
    if (!all && i == 1 && codes.size() > 2) {
      text += " \u2026";
      i = codes.size() - 1;
    }
    std::snprintf(one, sizeof one, "%s0x%02" PRIx32, text.empty() ? "" : " ", codes[i]);
    text += one;
  }
  return text;
}

// The firmware has done what it was asked: every task waits with nothing left but its
// own repeating timers (run_until_idle's stops), or the core sleeps with its wake-up
// handed to the resource-power processor and nothing but its own deadlines pending:
// the solver takes that mode only when no timer is due for longer than its threshold,
// and an idle image then sleeps and wakes that way for good. A firmware that does
// neither within 10 virtual seconds is reported and the road goes on.
sim::RpmPeer* rpm_peer_of_run = nullptr;
void settle(sim::Chip& chip) {
  const uint64_t until = chip.clock().now() + 10 * sim::Clock::kTicksPerSecond;
  bool late = false;
  chip.run_until_idle([&] {
    if (rpm_peer_of_run && rpm_peer_of_run->core_asleep() && chip.clock().only_timer_events()) return true;
    late = chip.clock().now() >= until;
    return late;
  });
  if (late) say("[%10.3f ms] the firmware did not settle within 10 s\n", virtual_ms());
}

// With --pm-unit-test a task joins after start-up and starts the power manager's unit
// test with its whole script; it then waits for nothing more.
ORU_TCB pm_tf_tcb;
alignas(8) uint8_t pm_tf_stack[2048];
void pm_tf_entry(oru_task_param_type) {
  static pm_tf_list_entry list[PM_TF_STEP_COUNT];
  for (uint32_t i = 0; i < PM_TF_STEP_COUNT; ++i) list[i] = {i, 0};
  // The harness gives the manager's log room for the lines written between two reads
  // (a vote and its checks write more than its 4 KB at once).
  ULogCore_SetBufferSize(ULogCore_HandleGet("Keltro_PM Log"), 32768);
  pm_tf_main(list, PM_TF_STEP_COUNT, 1);
  for (;;) oru_wait(0x1);
}

void on_group_begin(uint32_t group) {
  if (group == 0 && !boot_codes.empty()) {
    say("[%10.3f ms] cold boot, progress codes %s (%zu codes)\n", virtual_ms(),
        code_list(boot_codes, false).c_str(), boot_codes.size());
    boot_codes.clear();
  }
  if (verbose) say("[%10.3f ms] start-up group %" PRIu32 "\n", virtual_ms(), group);
}
void on_init_function(const rcinit_info* info) {
  if (verbose) say("[%10.3f ms]   init %s\n", virtual_ms(), info->name);
}
std::string group_tasks;
void on_task_defined(const rcinit_info* info) {
  group_tasks += std::string(group_tasks.empty() ? "" : ", ") + "\"" + info->name + "\"";
  if (verbose)
    say("[%10.3f ms]   task \"%s\" priority %" PRIu32 ", stack %" PRIu32 " bytes\n",
              virtual_ms(), info->name, info->priority, info->stack_bytes);
}
void on_group_released(uint32_t group, uint32_t tasks) {
  if (verbose)
    say("[%10.3f ms]   group %" PRIu32 " released (%" PRIu32 " tasks)\n", virtual_ms(), group, tasks);
  else if (tasks == 0 && empty_pending && group == empty_last + 1)
    empty_last = group;
  else if (tasks == 0) {
    flush_empty_groups();
    flush_warm();
    empty_first = empty_last = group;
    empty_ms = virtual_ms();
    empty_pending = true;
  } else
    say("[%10.3f ms] start-up group %" PRIu32 ": %s\n", virtual_ms(), group, group_tasks.c_str());
  group_tasks.clear();
}
void on_initgroups() {
  say("[%10.3f ms] \"rcinit:initgroups\": start-up complete\n", virtual_ms());
  char line[64];
  std::snprintf(line, sizeof line, "boot: start-up complete at %.3f ms", virtual_ms());
  summary.push_back(line);
  started = true;
  if (pm_unit_test) oru_def_task_ext(&pm_tf_tcb, pm_tf_stack, sizeof pm_tf_stack, 40, pm_tf_entry, 0, "pm_tf", 0, -1);
}
const rcinit_observer kObserver = {on_group_begin, on_init_function, on_task_defined,
                                   on_group_released, on_initgroups};

// The host's diag tool: opens the diag ports, sets the mode and every message mask, and
// gives the data port back.
int open_diag(sim::Chip& chip, sim::SmemPeer& apps) {
  const int ctrl = apps.open_port("APPS_PYXA_CTRL", DIAGCOMM_EDGE, DIAGCOMM_FIFO_SIZE);
  const int data = apps.open_port("APPS_PYXA_DATA", DIAGCOMM_EDGE, DIAGCOMM_FIFO_SIZE);
  settle(chip);
  for (const std::vector<uint8_t>& m : {sim::DiagHost::Mode(0, 0xffffffffu, 10, 200, 1000),
                                        sim::DiagHost::MsgMaskAll(1, 0, 100, 0x1f)})
    apps.write_packet(ctrl, m.data(), static_cast<uint32_t>(m.size()));
  settle(chip);
  apps.read_packets(ctrl);
  return data;
}

// The host's test tool opens the diag ports and asks the on-target test framework
// (subsystem 75, code 0x702) for its list of tests.
void list_on_target_tests(sim::Chip& chip, sim::SmemPeer& apps) {
  const int data = open_diag(chip, apps);
  sim::DiagHost diag;
  const uint8_t list_req[8] = {75, 75, 0x02, 0x07, 1, 0, 0, 0};
  apps.write_packet(data, list_req, sizeof list_req);
  const std::vector<uint8_t>* list = nullptr;
  chip.run_until(
      [&] {
        for (const auto& p : apps.read_packets(data)) diag.Feed(p.data(), p.size());
        for (const auto& r : diag.responses)
          if (r.size() >= 10 && r[0] == 75 && r[1] == 75 && r[5] == 1) list = &r;
        return list != nullptr;
      },
      sim::Clock::kTicksPerSecond);
  if (!list) {
    say("[%10.3f ms] no test list from the firmware\n", virtual_ms());
    return;
  }
  const std::vector<uint8_t>& r = *list;
  const unsigned count = r[8] | r[9] << 8;
  // Without -v the count is the summary's line alone.
  summary.push_back("diag: " + std::to_string(count) + " on-target tests listed" + (verbose ? "" : " (-v lists them)"));
  if (!verbose) return;
  say("[%10.3f ms] on-target tests (%u):\n", virtual_ms(), count);
  size_t at = 10;
  for (unsigned i = 0; i < count && at < r.size(); ++i) {
    const char* name = reinterpret_cast<const char*>(&r[at]);
    at += std::strlen(name) + 1;
    if (at + 6 > r.size()) break;
    say("               %3u %s\n", static_cast<unsigned>(r[at] | r[at + 1] << 8), name);
    at += 6;
  }
}

// Sends one diag request on the data port and returns the first response to it.
std::vector<uint8_t> diag_ask(sim::Chip& chip, sim::SmemPeer& apps, int data, const std::vector<uint8_t>& req) {
  sim::DiagHost diag;
  apps.write_packet(data, req.data(), static_cast<uint32_t>(req.size()));
  std::vector<uint8_t> answer;
  chip.run_until(
      [&] {
        for (const auto& p : apps.read_packets(data)) diag.Feed(p.data(), p.size());
        for (const auto& r : diag.responses)
          if (r.size() >= 2 && r[0] == req[0] && r[1] == req[1]) answer = r;
        return !answer.empty();
      },
      sim::Clock::kTicksPerSecond);
  return answer;
}

uint32_t word_at(const std::vector<uint8_t>& r, size_t at) {
  return at + 4 <= r.size() ? uint32_t(r[at]) | uint32_t(r[at + 1]) << 8 | uint32_t(r[at + 2]) << 16 | uint32_t(r[at + 3]) << 24
                            : 0;
}

// The expected list's entries without their reasons: "bt vote 0x...", "wlan ended",
// "pass <resource>" or "FAIL <resource>" (the file's failing lines end with a reason).
std::vector<std::string> pm_unit_test_expected() {
  std::vector<std::string> out;
  const std::string_view text = kPmUnitTestExpected;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::vector<std::string> words;
    for (size_t w = at; w < end;) {
      while (w < end && (text[w] == ' ' || text[w] == '\t' || text[w] == '\r')) ++w;
      size_t e = w;
      while (e < end && text[e] != ' ' && text[e] != '\t' && text[e] != '\r') ++e;
      if (e > w) words.emplace_back(text.substr(w, e - w));
      w = e;
    }
    at = end + 1;
    if (words.empty() || words[0][0] == '#') continue;
    if (words[0] == "FAIL") words.pop_back();
    std::string entry;
    for (const std::string& w : words) entry += (entry.empty() ? "" : " ") + w;
    out.push_back(entry);
  }
  return out;
}

// One line of the power manager's log in the expected list's form, or "" for a line
// that is neither a vote, a task's end nor a check.
std::string pm_unit_test_entry(const std::string& line) {
  for (const char* client : {"bt", "wlan"}) {
    const std::string head = std::string("pm_") + client + "_unit_test: ";
    const size_t at = line.find(head);
    if (at == std::string::npos) continue;
    unsigned long mode = 0;
    if (std::sscanf(line.c_str() + at + head.size(), "mode: %lu, override:", &mode) == 1) {
      char vote[32];
      std::snprintf(vote, sizeof vote, " vote 0x%08lX", mode);
      return client + std::string(vote);
    }
    if (line.find("testing ended", at) != std::string::npos) return client + std::string(" ended");
  }
  const size_t result = line.find("test result: ");
  const size_t name = line.find("resouce ");
  if (result == std::string::npos || name == std::string::npos || name > result) return "";
  const size_t comma = line.find(',', name);
  if (comma == std::string::npos || comma > result) return "";
  std::string entry = (line.back() == '1' ? "pass " : "FAIL ") + line.substr(name + 8, comma - name - 8);
  const size_t set = line.find(" set: ", comma);
  if (set != std::string::npos && set < result) entry += " set" + line.substr(set + 6, 1);
  return entry;
}

// The power manager's unit test plays its script (the Bluetooth client's steps take
// 23 s, the WLAN client's 80 s); its lines are read from "Keltro_PM Log" through the
// RAM log reader (diag subsystem 77) every 100 ms of virtual time, and its step and
// result lines printed. Every vote, task end and check is held against the expected
// list built into the program (firmware/tests/pm_unit_test_expected.txt): the run
// exits with 1 when one departs from it, or when there are more or fewer.
int run_pm_unit_test(sim::Chip& chip, sim::SmemPeer& apps) {
  say("[%10.3f ms] power-manager unit test: %u steps\n", virtual_ms(), PM_TF_STEP_COUNT);
  const int data = open_diag(chip, apps);
  std::vector<uint8_t> by_name = {75, 77, 1, 0x06};
  for (char c : std::string("Keltro_PM Log")) by_name.push_back(static_cast<uint8_t>(c));
  const std::vector<uint8_t> found = diag_ask(chip, apps, data, by_name);
  if (found.size() < 12 || word_at(found, 8) != 0) {
    say("[%10.3f ms] no \"Keltro_PM Log\" from the firmware\n", virtual_ms());
    return 1;
  }
  std::vector<uint8_t> read = {75, 77, 5, 0x06};
  for (uint32_t v : {word_at(found, 4), 0u})
    for (int i = 0; i < 4; ++i) read.push_back(static_cast<uint8_t>(v >> (8 * i)));
  unsigned passed = 0, failed = 0;
  std::string pending;
  std::vector<std::string> reported;
  for (int tick = 0; tick < 1200; ++tick) {
    chip.run_for(sim::Clock::kTicksPerSecond / 10);
    for (int chunk = 0; chunk < 256; ++chunk) {
      const std::vector<uint8_t> r = diag_ask(chip, apps, data, read);
      const uint32_t n = word_at(r, 8);
      if (n == 0 || r.size() < 12 + n) break;
      pending.append(reinterpret_cast<const char*>(r.data() + 12), n);
    }
    for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
      std::string line = pending.substr(0, end);
      if (line.size() > 20 && line.compare(0, 2, "0x") == 0 && line.compare(18, 2, ": ") == 0) line.erase(0, 20);
      const bool result = line.find("test result: ") != std::string::npos;
      // The start's lines (the list the test was given) and each step and result line.
      if (!result && line.find("_unit_test: ") == std::string::npos && line.find("pm_tf_main: ") != 0) continue;
      if (result) (line.back() == '1' ? passed : failed)++;
      say("               %s\n", line.c_str());
      const std::string entry = pm_unit_test_entry(line);
      if (!entry.empty()) reported.push_back(entry);
    }
  }
  say("[%10.3f ms] power-manager unit test: %u checks passed, %u failed\n", virtual_ms(), passed, failed);
  const std::vector<std::string> expected = pm_unit_test_expected();
  unsigned departures = 0;
  for (size_t i = 0; i < std::max(reported.size(), expected.size()); ++i) {
    const std::string got = i < reported.size() ? reported[i] : "(nothing)";
    const std::string want = i < expected.size() ? expected[i] : "(nothing)";
    if (got == want) continue;
    if (departures++ < 10) say("               departs at entry %zu: \"%s\", expected \"%s\"\n", i + 1, got.c_str(), want.c_str());
  }
  if (departures == 0) {
    say("[%10.3f ms] power-manager unit test: all %zu entries as expected\n", virtual_ms(), expected.size());
    return 0;
  }
  say("[%10.3f ms] power-manager unit test: %u of %zu entries depart from the expected list\n", virtual_ms(), departures,
      std::max(reported.size(), expected.size()));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // --air-capture FILE writes the frames the chip sent on the air as a pcap file (802.11).
  const char* air_capture = nullptr;
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "-v") verbose = true;
    else if (std::string_view(argv[i]) == "--pm-unit-test") pm_unit_test = true;
    else if (std::string_view(argv[i]) == "--air-capture" && i + 1 < argc) air_capture = argv[++i];
  sim::Chip chip;
  // The board's WLAN core is a listed version (its PHY and AGC map depend on it).
  chip.wlan().set_chip_version(0x20010000);
  // The progress register as a debugger would watch it.
  chip.memory().reg(sim::kBootProgress).on_write = [](uint32_t old_value, uint32_t) {
    uint32_t code = sim::Chip::current().memory().hw_value(sim::kBootProgress) >> 1 & 0xff;
    // The unit test's power collapses wake through the boot path again; those codes are
    // left out of its log.
    if (pm_unit_test && started) return;
    if (code == (old_value >> 1 & 0xff)) return;
    if (verbose) {
      say("[%10.3f ms] boot progress 0x%02" PRIx32 "\n", virtual_ms(), code);
      if (started && code == 0x17) ++warm_boots;  // the summary counts them with -v too
      return;
    }
    boot_codes.push_back(code);
    // 0x16 is the way down into power collapse, 0x17 the warm boot's last code.
    if (!started || code != 0x17) return;
    if (boot_codes.front() == 0x16) boot_codes.erase(boot_codes.begin());
    static std::vector<uint32_t> last;
    ++warm_boots;
    if (warm_repeat > 0 && boot_codes == last) {
      ++warm_repeat;
    } else {
      flush_warm();
      char head[48];
      std::snprintf(head, sizeof head, "[%10.3f ms] ", virtual_ms());
      warm_line = std::string(head) + "warm boot after power collapse, progress codes " +
                  code_list(boot_codes, false) + " (" + std::to_string(boot_codes.size()) + " codes";
      warm_repeat = 1;
      last = boot_codes;
    }
    boot_codes.clear();
  };
  rcinit_observer_hook = &kObserver;
  say("[%10.3f ms] image loaded at 0x%08" PRIx32 ", releasing reset\n", virtual_ms(),
              BOOT_LINK_BASE);
  // The application processor loads the image and lays out shared memory.
  sim::SmemPeer& apps = boot_harness::power_on(chip);
  // The modem and the DSP join the shared memory; all three run routers (nodes 1, 2, 3).
  auto modem_peer = std::make_unique<sim::SmemPeer>(1);
  auto dsp_peer = std::make_unique<sim::SmemPeer>(2);
  sim::SmemPeer& modem = *modem_peer;
  sim::SmemPeer& dsp = *dsp_peer;
  chip.add_peer(std::move(modem_peer));
  chip.add_peer(std::move(dsp_peer));
  // The resource-power processor acknowledges the firmware's requests and sets the
  // regulators it is voted for.
  auto rpm_peer = std::make_unique<sim::RpmPeer>();
  sim::RpmPeer& rpm = *rpm_peer;
  rpm_peer_of_run = &rpm;
  chip.add_peer(std::move(rpm_peer));
  rpm.open();
  sim::RouterPeer* routers[3];
  const struct {
    sim::SmemPeer* smem;
    uint32_t node, edge;
    const char* name;
  } kRouters[] = {{&apps, 1, 6, "apps"}, {&modem, 2, 7, "modem"}, {&dsp, 3, 8, "dsp"}};
  for (int i = 0; i < 3; i++) {
    auto r = std::make_unique<sim::RouterPeer>(*kRouters[i].smem, kRouters[i].node, kRouters[i].edge,
                                               kRouters[i].name);
    routers[i] = r.get();
    chip.add_peer(std::move(r));
    routers[i]->open();
  }
  sim::Core::Stop stop = boot_harness::run_boot(chip);
  if (stop == sim::Core::Stop::Halted) {
    const sim::HaltInfo& h = chip.halt();
    say("[%10.3f ms] firmware halted: \"%s\" (%s:%" PRIu32 ")\n", virtual_ms(),
                h.message.c_str(), h.file.c_str(), h.line);
    return 1;
  }
  if (pm_unit_test) return run_pm_unit_test(chip, apps);
  // The modem's LTE link and its coexistence service come up; the service reports
  // an LTE band-40 uplink to the WWAN state client once it has registered.
  modem.open_port("CXM_HXP_PORT", 7, 4096);
  modem.smsm_set(CXM_MODEM_SMSM_ENTRY, CXM_MODEM_LINK_BIT);
  sim::CoexServicePeer coex(*routers[1], 0x61);
  coex.advertise();
  chip.run_until(
      [&] {
        coex.serve();
        return coex.clients() > 0;
      },
      sim::Clock::kTicksPerSecond);
  sim::CoexServicePeer::WwanState band40;
  band40.sets.push_back({sim::CoexServicePeer::kLte, {{2350000, 20000, sim::CoexServicePeer::kUplink}}});
  say("[%10.3f ms] modem: WWAN state with an LTE uplink at 2350 MHz to %zu client(s)\n", virtual_ms(),
              coex.indicate(band40));
  settle(chip);
  // The coexistence manager's lines in the WLAN log's task ring: its start-up, the
  // WWAN client's registration and the LTE band with the AFH range for Bluetooth.
  const WLAN_LogRing& ring = gWlanLogRings[WLAN_LOG_RING_TASK];
  if (ring.bytes) {
    std::string text(reinterpret_cast<const char*>(ring.bytes), ring.written < ring.size ? ring.written : ring.size);
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
      std::string line = text.substr(at, end - at);
      if (verbose && line.find(":CXM:") != std::string::npos)
        say("[%10.3f ms] WLAN log: %s\n", virtual_ms(), line.c_str() + line.find(']') + 1);
    }
  }
  say("[%10.3f ms] coexistence: LTE uplink %" PRIu32 " kHz, Bluetooth AFH range %u..%u, victim decision 0x%" PRIx32
              "\n",
              virtual_ms(), CxM_State.lteUlFreqKhz, CxM_LteAfh[0], CxM_LteAfh[1], CxM_Lte.victim.bits);
  summary.push_back("coexistence: LTE uplink " + std::to_string(CxM_State.lteUlFreqKhz) +
                    " kHz from the modem, Bluetooth AFH range " + std::to_string(CxM_LteAfh[0]) + ".." +
                    std::to_string(CxM_LteAfh[1]));
  // The host's WLAN driver opens its two ports and asks the control channel for
  // the firmware's version and build.
  int wlan_port = apps.open_port("WLAN_CTRL", 6, 8192);
  int ctrl_port = apps.open_port("SELVARN_CTRL", 6, 8192);
  settle(chip);
  const uint8_t version_req[8] = {0x00, 0, 0, 0x01, 8, 0, 0, 0};
  const uint8_t build_req[8] = {0x09, 0, 0, 0x01, 8, 0, 0, 0};
  apps.write_packet(ctrl_port, version_req, sizeof version_req);
  apps.write_packet(ctrl_port, build_req, sizeof build_req);
  settle(chip);
  // One line without -v: the port, then the version and the build as they answer.
  std::string ctrl_line =
      std::string("\"WLAN_CTRL\" ") + (apps.port_open(wlan_port) ? "open" : "not open") + " by the host";
  for (const std::vector<uint8_t>& reply : apps.read_packets(ctrl_port)) {
    char item[64];
    if (reply.size() == 12 && reply[0] == 0x01 && reply[3] == 0x01)
      std::snprintf(item, sizeof item, "control channel version %u.%u.%u.%u", reply[8], reply[9], reply[10],
                    reply[11]);
    else if (reply.size() == 264 && reply[0] == 0x0a && reply[3] == 0x01)
      std::snprintf(item, sizeof item, "build %.20s", reinterpret_cast<const char*>(reply.data() + 8));
    else
      continue;
    if (verbose) {
      say("[%10.3f ms] %s\n", virtual_ms(), ctrl_line.c_str());
      ctrl_line = item;
    } else {
      ctrl_line += std::string(", ") + item;
    }
  }
  say("[%10.3f ms] %s\n", virtual_ms(), ctrl_line.c_str());
  // The WLAN driver starts the HAL, exchanges the capability bitmaps and stops it.
  auto hal_msg = [](uint16_t type, uint32_t len) {
    std::vector<uint8_t> m(len, 0);
    m[0] = static_cast<uint8_t>(type);
    m[1] = static_cast<uint8_t>(type >> 8);
    m[4] = static_cast<uint8_t>(len);
    return m;
  };
  auto exchange = [&](const std::vector<uint8_t>& m) {
    apps.write_packet(wlan_port, m.data(), static_cast<uint32_t>(m.size()));
    settle(chip);
    return apps.read_packets(wlan_port);
  };
  // With -v the answers whose only figure is their status show it (a u32 at 8).
  auto show_status = [&](const std::string& what, const std::vector<std::vector<uint8_t>>& answers, uint16_t type) {
    for (const std::vector<uint8_t>& r : answers)
      if (verbose && r.size() >= 12 && (r[0] | r[1] << 8) == type)
        say("[%10.3f ms] WLAN %s: status %" PRIu32 "\n", virtual_ms(), what.c_str(), word_at(r, 8));
  };
  for (const std::vector<uint8_t>& r : exchange(hal_msg(0, 16))) {
    if (r.size() != 144 || r[0] != 1) continue;
    wlan_summary = summary.size();
    summary.push_back("WLAN: start status " + std::to_string(r[8] | r[9] << 8));
    say("[%10.3f ms] WLAN start: status %u, HAL version %u.%u.%u.%u, build %.64s\n", virtual_ms(),
                r[8] | r[9] << 8, r[12], r[13], r[14], r[15], reinterpret_cast<const char*>(r.data() + 16));
    say("[%10.3f ms] WLAN hardware: %.64s\n", virtual_ms(), reinterpret_cast<const char*>(r.data() + 80));
    // The buffer manager's DDR idle list as the start left it.
    const sim::BmuModel::Wq& wq0 = chip.wlan().bmu().wq(0);
    say("[%10.3f ms] WLAN WQ0: head:0x%" PRIx32 ", tail:0x%" PRIx32 ", nr:0x%" PRIx32 "\n", virtual_ms(), wq0.head,
                wq0.tail, wq0.nr);
  }
  for (const std::vector<uint8_t>& r : exchange(hal_msg(175, 24))) {
    if (r.size() != 24 || r[0] != 176) continue;
    say("[%10.3f ms] WLAN firmware capabilities:", virtual_ms());
    for (int w = 0; w < 4; ++w)
      say(" %08" PRIx32, static_cast<uint32_t>(r[8 + 4 * w] | r[9 + 4 * w] << 8 | r[10 + 4 * w] << 16 |
                                                      static_cast<uint32_t>(r[11 + 4 * w]) << 24));
    say("\n");
  }
  // Two dump commands: the chip version register, then the BMU's work-queue heads
  // (printed among the WLAN log lines).
  auto dump = [&](uint32_t command, uint32_t a1) {
    std::vector<uint8_t> m = hal_msg(121, 28);
    for (int i = 0; i < 4; ++i) {
      m[8 + i] = static_cast<uint8_t>(command >> (8 * i));
      m[12 + i] = static_cast<uint8_t>(a1 >> (8 * i));
    }
    for (const std::vector<uint8_t>& r : exchange(m)) {
      if (r.size() != 516 || r[0] != 122) continue;
      const uint32_t status = r[8] | r[9] << 8, length = r[12] | r[13] << 8;
      say("[%10.3f ms] WLAN dump command %" PRIu32 ": status %" PRIu32 ", %" PRIu32 " reply bytes", virtual_ms(),
                  command, status, length);
      for (uint32_t i = 0; i + 4 <= length && i < 16; i += 4)
        say(" %08" PRIx32, static_cast<uint32_t>(r[16 + i] | r[17 + i] << 8 | r[18 + i] << 16 |
                                                         static_cast<uint32_t>(r[19 + i]) << 24));
      say("\n");
    }
  };
  dump(7, 0xfb21c000);
  const uint32_t wq_from = gWlanLogRings[WLAN_LOG_RING_TASK].written;
  dump(19, 0);
  {
    const WLAN_LogRing& r = gWlanLogRings[WLAN_LOG_RING_TASK];
    std::string text;
    for (uint32_t at = wq_from; r.bytes && at < r.written && r.written - wq_from <= r.size; ++at)
      text += static_cast<char>(r.bytes[at & (r.size - 1)]);
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
      std::string line = text.substr(at, end - at);
      if (verbose && line.find("WQ") != std::string::npos && line.find(']') != std::string::npos)
        say("[%10.3f ms] WLAN log: %s\n", virtual_ms(), line.c_str() + line.find(']') + 1);
    }
  }
  // A BSS round: a self station, an infrastructure BSS whose response fields are
  // printed, and both taken down again.
  const uint8_t self_mac[6] = {0x02, 0x10, 0x20, 0x30, 0x40, 0x50}, bssid[6] = {0x02, 0xaa, 0xbb, 0xcc, 0xdd, 0x01};
  std::vector<uint8_t> self_req = hal_msg(125, HAL_ADD_STA_SELF_LEN);
  std::memcpy(self_req.data() + 8, self_mac, 6);
  sim::WlanHostDriver::TxMeta self_meta;
  for (const std::vector<uint8_t>& r : exchange(self_req))
    if (r.size() == HAL_ADD_STA_SELF_RSP_LEN && r[0] == 126) {
      say("[%10.3f ms] WLAN self station: status %u, index %u\n", virtual_ms(), r[8], r[12]);
      self_meta = {r[12], r[13], 0, 0, 6};
    }
  // An access point "home" on channel 6, and the host's data path to the air: the host
  // joins its channel, probes, authenticates and associates with frames of its own
  // through the DXE rings.
  sim::RxInjector air_rx(chip);
  sim::TxReader air_tx(chip);
  sim::WlanHostDriver host_dxe(chip);
  sim::AccessPointPeer::Config ap_cfg;
  std::memcpy(ap_cfg.bssid.data(), bssid, 6);
  ap_cfg.ssid = "home";
  ap_cfg.mhz = 2437;
  ap_cfg.mgmt_queue = ap_cfg.data_queue = 3;  // the receive path to the host
  ap_cfg.fields.chain = true;
  sim::AccessPointPeer ap(chip, air_rx, ap_cfg);
  std::vector<uint8_t> join_req = hal_msg(20, 31);
  std::memcpy(join_req.data() + 8, bssid, 6);
  join_req[14] = 6;
  std::memcpy(join_req.data() + 15, self_mac, 6);
  join_req[26] = 1;
  show_status("join", exchange(join_req), 21);
  auto mgmt_frame = [&](uint8_t fc0, const uint8_t* a1, std::vector<uint8_t> body) {
    std::vector<uint8_t> f = {fc0, 0, 0, 0};
    f.insert(f.end(), a1, a1 + 6);
    f.insert(f.end(), self_mac, self_mac + 6);
    f.insert(f.end(), a1, a1 + 6);
    f.insert(f.end(), 2, 0);
    f.insert(f.end(), body.begin(), body.end());
    return f;
  };
  // What reached the host's ring: the first frame of a kind.
  auto host_got = [&](uint8_t fc0) {
    chip.run_for(sim::Clock::kTicksPerSecond / 200);
    std::vector<uint8_t> found;
    for (const auto& r : host_dxe.take_received())
      if (found.empty() && !r.frame.empty() && r.frame[0] == fc0) found = r.frame;
    return found;
  };
  const uint8_t broadcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  host_dxe.send(mgmt_frame(0x40, broadcast, {0, 4, 'h', 'o', 'm', 'e', 1, 4, 0x82, 0x84, 0x8b, 0x96}), self_meta,
                true);
  const std::vector<uint8_t> probe_rsp = host_got(0x50);
  // Its elements after the fixed fields (timestamp, beacon interval, capability): the
  // SSID and the DS Parameter Set's channel, each read only where it lies in the frame.
  std::string ap_ssid;
  int ap_channel = -1;
  for (size_t at = 36; at + 2 <= probe_rsp.size() && at + 2 + probe_rsp[at + 1] <= probe_rsp.size();
       at += 2 + probe_rsp[at + 1]) {
    if (probe_rsp[at] == 0 && ap_ssid.empty())
      ap_ssid.assign(probe_rsp.begin() + at + 2, probe_rsp.begin() + at + 2 + probe_rsp[at + 1]);
    if (probe_rsp[at] == 3 && probe_rsp[at + 1] == 1) ap_channel = probe_rsp[at + 2];
  }
  if (probe_rsp.size() > 38)
    say("[%10.3f ms] WLAN scan: probe response from %02x:%02x:%02x:%02x:%02x:%02x to %02x:%02x:%02x:%02x:%02x:%02x, "
        "SSID \"%s\", channel %d\n",
        virtual_ms(), probe_rsp[10], probe_rsp[11], probe_rsp[12], probe_rsp[13], probe_rsp[14], probe_rsp[15],
        probe_rsp[4], probe_rsp[5], probe_rsp[6], probe_rsp[7], probe_rsp[8], probe_rsp[9], ap_ssid.c_str(),
        ap_channel);
  host_dxe.send(mgmt_frame(0xb0, bssid, {0, 0, 1, 0, 0, 0}), self_meta, true);
  const std::vector<uint8_t> auth_rsp = host_got(0xb0);
  host_dxe.send(mgmt_frame(0x00, bssid, {0x21, 0x04, 10, 0, 0, 4, 'h', 'o', 'm', 'e', 1, 4, 0x82, 0x84, 0x8b, 0x96}),
                self_meta, true);
  const std::vector<uint8_t> assoc_rsp = host_got(0x10);
  if (auth_rsp.size() >= 30 && assoc_rsp.size() >= 30) {
    say("[%10.3f ms] WLAN association: authentication status %u, association status %u, AID %u\n", virtual_ms(),
        auth_rsp[28] | auth_rsp[29] << 8, assoc_rsp[26] | assoc_rsp[27] << 8,
        (assoc_rsp[28] | assoc_rsp[29] << 8) & 0x3fff);
    wlan_note(", associated");
  }
  tHalConfigBssReq bss{};
  bss.header.msgType = 16;
  bss.header.msgLen = HAL_CONFIG_BSS_REQ_LEN;
  std::memcpy(bss.bssId, bssid, 6);
  std::memcpy(bss.selfMacAddr, self_mac, 6);
  std::memcpy(bss.sta.staMac, self_mac, 6);
  bss.operMode = 1;
  bss.beaconInterval = 100;
  bss.channel = 6;
  bss.fwBssValue = 1;
  bss.sta.staIdx = 255;
  // The AP is an 11n peer: MCS 0-7 with short GI at 20 MHz.
  bss.sta.opRateMode = 6;
  const uint16_t rates11b[4] = {2, 4, 11, 22}, ratesOfdm[8] = {12, 18, 24, 36, 48, 72, 96, 108};
  std::memcpy(bss.sta.rates11b, rates11b, sizeof rates11b);
  std::memcpy(bss.sta.ratesOfdm, ratesOfdm, sizeof ratesOfdm);
  bss.sta.htCapable = 1;
  bss.sta.htFlag27 = 1;
  bss.sta.mcs[0] = 0xff;
  bss.sta.htMcsSet[0] = 0xff;
  std::vector<uint8_t> bss_req(HAL_CONFIG_BSS_REQ_LEN);
  std::memcpy(bss_req.data(), &bss, bss_req.size());
  uint32_t ap_sta = 255;
  uint8_t self_idx = 255;
  for (const std::vector<uint8_t>& r : exchange(bss_req)) {
    if (r.size() != sizeof(tHalConfigBssRsp) || r[0] != 17) continue;
    tHalConfigBssRsp c{};
    std::memcpy(&c, r.data(), sizeof c);
    say("[%10.3f ms] WLAN BSS: status %u, bssIdx %u, bssStaIdx %u, bssSelfStaIdx %u, dpuDescIndx %u, "
                "bcastDpuDescIndx %u, mgmtDpuDescIndx %u\n",
                virtual_ms(), c.status, c.bssIdx, c.bssStaIdx, c.bssSelfStaIdx, c.dpuDescIndx, c.bcastDpuDescIndx,
                c.mgmtDpuDescIndx);
    wlan_note(", BSS status " + std::to_string(c.status));
    ap_sta = c.bssStaIdx;
    self_idx = c.bssSelfStaIdx;
    // A few data frames both ways through the host's rings and the air.
    const sim::WlanHostDriver::TxMeta ap_meta{c.bssStaIdx, c.dpuDescIndx, 0, 0, 6};
    const std::array<uint8_t, 6> self_addr = {self_mac[0], self_mac[1], self_mac[2], self_mac[3], self_mac[4],
                                               self_mac[5]};
    const std::vector<uint8_t> llc = {0xaa, 0xaa, 0x03, 0, 0, 0, 0x88, 0xb5, 'p', 'i', 'n', 'g'};
    for (int i = 0; i < 3; ++i) {
      std::vector<uint8_t> d = mgmt_frame(0x88, bssid, {0, 0});
      d[1] = 0x01;  // To DS
      d.insert(d.end(), llc.begin(), llc.end());
      host_dxe.send(d, ap_meta, false);
    }
    for (int i = 0; i < 2; ++i) ap.send_data(self_addr, llc);
    chip.run_for(sim::Clock::kTicksPerSecond / 200);
    size_t down = 0;
    for (const auto& f : host_dxe.take_received()) down += !f.frame.empty() && f.frame[0] == 0x08;
    say("[%10.3f ms] WLAN data: %zu frames at the access point, %zu in the host's ring\n", virtual_ms(),
        ap.data().size(), down);
    wlan_note(", data " + std::to_string(ap.data().size()) + " frames up and " + std::to_string(down) + " down");
  }
  // The host configures its own station of the BSS, which starts rate adaptation's
  // timer; then traffic goes to the AP for 2 s at a loss rising with the rate, and rate
  // adaptation picks the first rate of the AP's descriptor.
  if (ap_sta < 41) {
    std::vector<uint8_t> self_sta = hal_msg(12, HAL_CONFIG_STA_REQ_LEN);
    auto* p = reinterpret_cast<tHalStaParams*>(self_sta.data() + 8);
    std::memcpy(p->bssId, bssid, 6);
    std::memcpy(p->staMac, self_mac, 6);
    p->staType = 0;
    p->staIdx = self_idx;
    p->opRateMode = 6;
    p->wmmEnabled = 1;
    std::memcpy(p->rates11b, rates11b, sizeof rates11b);
    std::memcpy(p->ratesOfdm, ratesOfdm, sizeof ratesOfdm);
    p->htCapable = 1;
    p->htFlag27 = 1;
    p->mcs[0] = 0xff;
    p->htMcsSet[0] = 0xff;
    show_status("own station configured", exchange(self_sta), 13);
    sim::TpeModel::Traffic traffic;
    traffic.framesPerMs = 10;
    for (uint32_t tpe = 0; tpe < sim::kTpeRateRows; ++tpe) {
      const uint32_t phy = gHalRateTable[tpe].phyRate;  // HAL row tpe carries TPE rate tpe
      traffic.loss[tpe] = static_cast<uint8_t>(phy / 12 > 90 ? 90 : phy / 12);
    }
    chip.wlan().tpe().start_traffic(ap_sta, traffic);
    const bool first = chip.memory().hw_value(0xfb21c000) == 0x20000000;
    for (int step = 1; step <= 10; ++step) {
      chip.run_for(sim::Clock::kTicksPerSecond / 5);
      const uint32_t at = chip.memory().hw_value(0xfb082028) + ap_sta * (first ? 1024u : 512u) + 0x18;
      const auto* w = static_cast<const uint8_t*>(chip.memory().to_host(at, 4));
      const uint32_t word = w ? static_cast<uint32_t>(w[0] | w[1] << 8 | w[2] << 16 | w[3] << 24) : 0;
      if (verbose || step == 10)
        say("[%10.3f ms] WLAN AP station %u: first rate word 0x%08" PRIx32 " (TPE rate %" PRIu32 ", %" PRIu32
                  " frames delivered)\n",
                  virtual_ms(), ap_sta, word, word & 0x1ff,
                  static_cast<uint32_t>(chip.wlan().tpe().traffic_delivered(ap_sta)));
    }
    chip.wlan().tpe().stop_traffic(ap_sta);
  }
  // The host's statistics of the AP station: the transmit, global receive, receive and
  // aggregation blocks (mask 0x2b), then RSSI, link capacity and SNR.
  std::vector<uint8_t> get_stats = hal_msg(46, 16);
  get_stats[8] = ap_sta;
  get_stats[12] = 0x2b;
  auto le32 = [](const uint8_t* p) { return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16 | p[3] << 24); };
  for (const std::vector<uint8_t>& r : exchange(get_stats))
    if (r.size() == 24 + 176 + 12 && r[0] == 47)
      say("[%10.3f ms] WLAN statistics of station %u: status %" PRIu32 ", transmitted per AC %" PRIu32
                  " %" PRIu32 " %" PRIu32 " %" PRIu32 ", link capacity %" PRIu32 " x 100 kb/s\n",
                  virtual_ms(), ap_sta, le32(r.data() + 8), le32(r.data() + 24), le32(r.data() + 28),
                  le32(r.data() + 32), le32(r.data() + 36), le32(r.data() + 24 + 176 + 4));
  std::vector<uint8_t> del_bss = hal_msg(18, HAL_DELETE_REQ_LEN);
  for (const std::vector<uint8_t>& r : exchange(del_bss))
    if (r.size() == HAL_DELETE_RSP_LEN && r[0] == 19) say("[%10.3f ms] WLAN BSS deleted: status %u\n", virtual_ms(), r[8]);
  std::vector<uint8_t> del_self = hal_msg(127, HAL_DEL_STA_SELF_LEN);
  std::memcpy(del_self.data() + 8, self_mac, 6);
  for (const std::vector<uint8_t>& r : exchange(del_self))
    if (r.size() == HAL_DEL_STA_SELF_RSP_LEN && r[0] == 128)
      say("[%10.3f ms] WLAN self station deleted: status %u\n", virtual_ms(), r[8]);
  // A scan over channels 1, 6 and 11 with link-layer statistics running: each start
  // answer, then the radio group's time on each channel.
  auto ld32 = [](const std::vector<uint8_t>& r, size_t at) {
    return static_cast<uint32_t>(r[at] | r[at + 1] << 8 | r[at + 2] << 16 | static_cast<uint32_t>(r[at + 3]) << 24);
  };
  std::vector<uint8_t> ll_set = hal_msg(262, 21);
  show_status("link-layer statistics set", exchange(ll_set), 263);
  std::vector<uint8_t> init_scan = hal_msg(4, 48);
  init_scan[8] = 2;
  show_status("INIT_SCAN_RSP", exchange(init_scan), 5);
  // Without -v the channels that answer alike share one line, at the last answer's time.
  std::string scan_channels, scan_answer;
  double scan_ms = 0;
  auto flush_scan = [&] {
    if (scan_channels.empty()) return;
    const bool several = scan_channels.find(',') != std::string::npos;
    say("[%10.3f ms] WLAN START_SCAN_RSP channel%s %s: %s\n", scan_ms, several ? "s" : "", scan_channels.c_str(),
        scan_answer.c_str());
    scan_channels.clear();
  };
  for (uint8_t channel : {1, 6, 11}) {
    std::vector<uint8_t> start = hal_msg(6, 9);
    start[8] = channel;
    for (const std::vector<uint8_t>& r : exchange(start)) {
      if (r.size() != 21 || r[0] != 7) continue;
      char answer[96];
      std::snprintf(answer, sizeof answer, "status %" PRIu32 ", TSF 0x%08" PRIx32 "%08" PRIx32 ", txMgmtPower %d",
                    ld32(r, 8), ld32(r, 16), ld32(r, 12), static_cast<int8_t>(r[20]));
      if (answer != scan_answer) flush_scan();
      scan_channels += (scan_channels.empty() ? "" : ", ") + std::to_string(channel);
      scan_answer = answer;
      scan_ms = virtual_ms();
      if (verbose) flush_scan();
    }
    std::vector<uint8_t> end = hal_msg(8, 9);
    end[8] = channel;
    show_status("END_SCAN_RSP channel " + std::to_string(channel), exchange(end), 9);
  }
  flush_scan();
  show_status("FINISH_SCAN_RSP", exchange(hal_msg(10, 53)), 11);
  std::vector<uint8_t> ll_get = hal_msg(264, 17);
  ll_get[13] = 1;
  for (const std::vector<uint8_t>& r : exchange(ll_get)) {
    if (r.size() < 65 || r[0] != 12 || r[1] != 1) continue;  // 268, the radio notify
    const uint32_t channels = ld32(r, 61);
    // Each channel's time on its own line with -v, else on the radio's line.
    std::string per_channel;
    for (uint32_t i = 0; i < channels && 65 + 21 * (i + 1) <= r.size(); ++i) {
      char one[64];
      const uint32_t mhz = ld32(r, 65 + 21 * i + 1), on_ms = ld32(r, 65 + 21 * i + 13);
      if (verbose)
        std::snprintf(one, sizeof one, "\n               %" PRIu32 " MHz: on time %" PRIu32 " ms", mhz, on_ms);
      else
        std::snprintf(one, sizeof one, "%s%" PRIu32 " MHz %" PRIu32 " ms", per_channel.empty() ? "" : ", ", mhz,
                      on_ms);
      per_channel += one;
    }
    say("[%10.3f ms] WLAN radio: on time %" PRIu32 " ms, scan time %" PRIu32 " ms, %" PRIu32 " channels%s%s%s\n",
        virtual_ms(), ld32(r, 25), ld32(r, 37), channels, verbose || per_channel.empty() ? "" : " (",
        per_channel.c_str(), verbose || per_channel.empty() ? "" : ")");
  }
  for (const std::vector<uint8_t>& r : exchange(hal_msg(2, 12)))
    if (r.size() == 12 && r[0] == 3) {
      say("[%10.3f ms] WLAN stop: status %u\n", virtual_ms(), r[8]);
      wlan_note(", stop status " + std::to_string(r[8]));
    }
  std::string ports;
  for (const sim::SmemPeer::Channel& c : apps.channels()) {
    if (verbose)
      say("[%10.3f ms] port \"%s\" on edge %" PRIu32 " opened by the firmware\n", virtual_ms(), c.name.c_str(), c.edge);
    ports += std::string(ports.empty() ? "" : " ") + c.name;
  }
  if (!verbose) say("[%10.3f ms] ports the firmware opened: %s\n", virtual_ms(), ports.c_str());
  // Without -v routers that fared alike (HELLO or none, as many servers, no fault)
  // share one line.
  bool routers_alike = !verbose;
  for (sim::RouterPeer* r : routers)
    routers_alike = routers_alike && r->faults.empty() && r->hello_received() == routers[0]->hello_received() &&
                    r->servers().size() == routers[0]->servers().size();
  if (routers_alike) {
    std::string names;
    for (sim::RouterPeer* r : routers)
      names += (names.empty() ? "" : ", ") + std::string(r->name()) + " (node " + std::to_string(r->node()) + ")";
    say("[%10.3f ms] routers %s: %s, %zu servers each\n", virtual_ms(), names.c_str(),
        routers[0]->hello_received() ? "HELLO from the firmware" : "no HELLO", routers[0]->servers().size());
  } else {
    for (sim::RouterPeer* r : routers) {
      say("[%10.3f ms] router %s (node %" PRIu32 "): %s, %zu servers\n", virtual_ms(), r->name(), r->node(),
          r->hello_received() ? "HELLO from the firmware" : "no HELLO", r->servers().size());
      for (const sim::RouterPeer::Server& s : r->servers())
        if (verbose)
          say("               server {0x%" PRIx32 ", 0x%" PRIx32 "} at %" PRIu32 ":0x%" PRIx32 "\n", s.type,
              s.instance, s.node, s.port);
      for (const std::string& f : r->faults) say("               fault: %s\n", f.c_str());
    }
  }
  // The application processor pings the firmware's ping service (test interface, instance 0).
  sim::RouterPeer::Server ping_svc{};
  if (routers[0]->find_server(0x0F, 0x0001, &ping_svc)) {
    sim::hxp::Client ping(*routers[0], 0x4000);
    uint16_t txn = ping.request(ping_svc.node, ping_svc.port, 0x20, {{0x01, {'p', 'i', 'n', 'g'}}});
    // Without -v the ping and its answer are one line, at the answer's time.
    char ping_line[64];
    std::snprintf(ping_line, sizeof ping_line, "apps: \"ping\" to {0x0F, 0x0001} at %" PRIu32 ":0x%" PRIx32,
                  ping_svc.node, ping_svc.port);
    if (verbose) say("[%10.3f ms] %s\n", virtual_ms(), ping_line);
    sim::hxp::Message pong;
    chip.run_until(
        [&] {
          ping.collect();
          return ping.response(txn, &pong);
        },
        sim::Clock::kTicksPerSecond);
    const sim::hxp::Tlv* word = ping.response(txn, &pong) ? pong.find(0x10) : nullptr;
    if (word)
    {
      if (verbose)
        say("[%10.3f ms] apps: \"%.*s\" from the firmware\n", virtual_ms(), static_cast<int>(word->value.size()),
            reinterpret_cast<const char*>(word->value.data()));
      else
        say("[%10.3f ms] %s, \"%.*s\" from the firmware\n", virtual_ms(), ping_line,
            static_cast<int>(word->value.size()), reinterpret_cast<const char*>(word->value.data()));
      unsigned hellos = 0;
      for (sim::RouterPeer* r : routers) hellos += r->hello_received() ? 1 : 0;
      summary.push_back("IPC router: HELLO to " + std::to_string(hellos) + " of 3 routers, ping answered with \"" +
                        std::string(word->value.begin(), word->value.end()) + "\"");
    }
    else if (verbose)
      say("[%10.3f ms] apps: no answer to the ping\n", virtual_ms());
    else
      say("[%10.3f ms] %s, no answer\n", virtual_ms(), ping_line);
  }
  // The application processor's Bluetooth side opens its command port and resets
  // the controller.
  int bt_cmd = apps.open_port("APPS_PYXA_BT_CMD", 6, 8192);
  static const uint8_t kReset[] = {0x03, 0x0C, 0x00};
  std::vector<std::vector<uint8_t>> answer;
  if (apps.write_packet(bt_cmd, kReset, sizeof kReset)) {
    say("[%10.3f ms] HCI command sent: 03 0C 00\n", virtual_ms());
    chip.run_until(
        [&] {
          for (auto& p : apps.read_packets(bt_cmd)) answer.push_back(std::move(p));
          return !answer.empty();
        },
        3 * sim::Clock::kTicksPerSecond);
  }
  for (const auto& event : answer) {
    if (event.size() == 6 && event[0] == 0x0E && event[3] == 0x03 && event[4] == 0x0C) {
      char line[64];
      std::snprintf(line, sizeof line, "Bluetooth: HCI Reset answered, status 0x%02X", event[5]);
      summary.push_back(line);
    }
    say("[%10.3f ms] HCI event received:", virtual_ms());
    for (uint8_t b : event) say(" %02X", b);
    say("\n");
  }
  list_on_target_tests(chip, apps);
  unsigned tasks = 0;
  for (ORU_TCB* t = oru_next_task(oru_first_task(nullptr)); t; t = oru_next_task(t)) ++tasks;
  if (verbose) {
    say("[%10.3f ms] tasks:\n", virtual_ms());
    for (ORU_TCB* t = oru_next_task(oru_first_task(nullptr)); t; t = oru_next_task(t))
      say("               \"%s\" priority %" PRIu32 "\n", t->task_name, t->pri);
  }
  // Without -v the kernel's state is the summary's line alone.
  if (verbose)
    say("[%10.3f ms] running, every task waits between timer expiries (%" PRIu64 " task switches)\n", virtual_ms(),
        chip.core().switches());
  summary.push_back("kernel: " + std::to_string(tasks) + " tasks, every one waiting between timer expiries (" +
                    std::to_string(chip.core().switches()) + " task switches); " + std::to_string(warm_boots) +
                    " warm boots after power collapse");
  say("summary:\n");
  for (const std::string& item : summary) say("  %s\n", item.c_str());
  if (air_capture && !air_tx.write_pcap(air_capture)) {
    say("cannot write the air capture %s\n", air_capture);
    return 1;
  }
  return 0;
}
