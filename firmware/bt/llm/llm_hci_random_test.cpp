// Random HCI input with Resets: a host that sends, one after the other, commands of
// the supported-commands list with random parameters of their length, now and then
// an opcode of no command, the commands that start scans, a page or an inquiry, and
// an HCI Reset about every 40 commands. The firmware must not halt, and every
// command must be answered (Command Complete, Command Status or, in local loopback,
// its Loopback Command event), except Host Number Of Completed Packets, which the
// Core answers only when it is wrong, within a host's command timeout (2 s). Seeds 1 to 4, 6,000 commands each, one CTest
// per seed; the failing seed and step are printed.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <vector>

#include "bt_hci_fixture.h"
#include "firmware_test.h"
#include "llm_hci_cmd_table.h"

using bt_test::Bytes;

namespace {
constexpr uint64_t kMs = bt_test::kMs;
constexpr int kSteps = 6000;
// A host's command timeout: stopping a scan while an inquiry holds the radio waits up to
// one second for the baseband's stop.
constexpr uint64_t kAnswerBound = 2000 * kMs;

bool answers(const Bytes& e, uint16_t opcode) {
  if (e.size() >= 5 && e[0] == 0x0E) return (e[3] | e[4] << 8) == opcode;
  if (e.size() >= 6 && e[0] == 0x0F) return (e[4] | e[5] << 8) == opcode;
  if (e.size() >= 4 && e[0] == 0x19) return (e[2] | e[3] << 8) == opcode;  // looped back
  return false;
}

// The listed commands of OGF 1 to 8 (vendor commands include the host's deliberate stops).
std::vector<uint16_t> listed_commands() {
  uint8_t list[33];
  LLM_HCI_SupportedCommands(list);
  std::vector<uint16_t> out;
  for (uint32_t ogf = 1; ogf <= 8; ++ogf)
    for (uint32_t ocf = 1; ocf < 0x80; ++ocf) {
      const uint16_t opcode = static_cast<uint16_t>(ogf << 10 | ocf);
      const LLM_HCI_CmdEntry* e = LLM_HCI_FindCommand(opcode);
      if (e && e->bit != 0xFFFF && (list[e->bit / 8] >> (e->bit % 8) & 1)) out.push_back(opcode);
    }
  return out;
}

Bytes command(uint16_t opcode, Bytes params) {
  params.insert(params.begin(), {static_cast<uint8_t>(opcode), static_cast<uint8_t>(opcode >> 8),
                                 static_cast<uint8_t>(params.size())});
  return params;
}

// One random command: a Reset, a state change, a listed command or no command at all.
Bytes random_command(std::mt19937& rng, const std::vector<uint16_t>& listed) {
  auto bytes = [&](size_t n) {
    Bytes b(n);
    for (uint8_t& x : b) x = static_cast<uint8_t>(rng());
    return b;
  };
  const uint32_t pick = rng() % 100;
  if (pick < 3) return command(0x0C03, {});
  if (pick < 6) return command(0x0C1A, {static_cast<uint8_t>(rng() % 4)});  // scans
  if (pick < 8) return command(0x0C1C, {0x00, 0x01, 0x12, 0x00});           // page scan 11.25 ms in 160 ms
  if (pick < 9) return command(0x0C47, {static_cast<uint8_t>(rng() % 2)});  // interlaced page scan
  if (pick < 11) {
    Bytes a = bytes(6);
    return command(0x0405, {a[0], a[1], a[2], a[3], a[4], a[5], 0x18, 0xCC, 1, 0, 0, 0, 1});  // a page
  }
  if (pick < 13) return command(0x0401, {0x33, 0x8B, 0x9E, static_cast<uint8_t>(1 + rng() % 4), 0});
  if (pick < 16) return command(static_cast<uint16_t>((1 + rng() % 8) << 10 | (rng() & 0x3FF)), bytes(rng() % 12));
  const uint16_t opcode = listed[rng() % listed.size()];
  const LLM_HCI_CmdEntry* e = LLM_HCI_FindCommand(opcode);
  Bytes p = bytes(e->length == kVar ? rng() % 8 : e->length);
  // Half the handle commands name the handles a page may have made.
  if (p.size() >= 2 && rng() % 2) p[0] = static_cast<uint8_t>(rng() % 4), p[1] = 0;
  return command(opcode, p);
}

void random_hci(sim::Chip& chip, uint32_t seed) {
  bt_test::Bt bt(chip);
  const std::vector<uint16_t> listed = listed_commands();
  ASSERT_GT(listed.size(), 150u);
  std::mt19937 rng(seed);
  std::map<uint16_t, int> unanswered;
  int resets = 0, step = 0;
  for (; step < kSteps && !chip.core().halted(); ++step) {
    const Bytes c = random_command(rng, listed);
    const uint16_t opcode = static_cast<uint16_t>(c[0] | c[1] << 8);
    resets += opcode == 0x0C03;
    bt.host.events.clear();
    if (!bt.host.command_unrecorded(c)) {
      ADD_FAILURE() << "seed " << seed << " step " << step << ": the command port stayed full";
      break;
    }
    bool got = false;
    chip.run_until(
        [&] {
          bt.host.collect();
          for (const Bytes& e : bt.host.events) got |= answers(e, opcode);
          return got;
        },
        kAnswerBound);
    if (!got && opcode != 0x0C35) {
      if (!unanswered[opcode]++)
        std::printf("seed %u step %d: %04x (%zu parameter bytes) unanswered\n", seed, step, opcode, c.size() - 3);
    }
    // Some time in the state the command left, so a Reset finds windows open.
    if (rng() % 4 == 0) chip.run_for((1 + rng() % 40) * kMs);
  }
  const bool halted = chip.core().halted();
  size_t total = 0;
  for (const auto& [op, n] : unanswered) total += static_cast<size_t>(n);
  std::printf("seed %u: %d commands (%d Resets), halted %d, unanswered %zu\n", seed, step, resets, halted ? 1 : 0,
              total);
  EXPECT_FALSE(halted) << "seed " << seed << " step " << step << ": " << chip.halt().message;
  EXPECT_EQ(total, 0u) << "seed " << seed;
  // A working controller at the end.
  const std::vector<Bytes> r = bt_test::exchange(bt, command(0x0C03, {}));
  EXPECT_FALSE(r.empty() || r.back() != bt_test::cc(0x0C03, {0x00})) << "seed " << seed << ": the last Reset";
}
}  // namespace

FW_TEST(HciRandom, Seed1) { random_hci(chip, 1); }
FW_TEST(HciRandom, Seed2) { random_hci(chip, 2); }
FW_TEST(HciRandom, Seed3) { random_hci(chip, 3); }
FW_TEST(HciRandom, Seed4) { random_hci(chip, 4); }
