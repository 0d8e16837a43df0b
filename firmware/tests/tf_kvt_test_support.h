// Test support for the kernel and services suites: the host tool on a full boot,
// which finds a test by walking the registry (the packed list reply is bounded),
// runs it once and polls its status on virtual time, and keeps the output lines.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "daltf_test_support.h"
#include "diag_test_support.h"
#include "rpm_test_support.h"

namespace kvt_test {

using daltf_test::Bytes;
using daltf_test::get16;
using daltf_test::get32;
using daltf_test::Req;
using daltf_test::RunReq;

constexpr uint64_t kMs = sim::Clock::kTicksPerSecond / 1000;

struct Outcome {
  uint32_t result = 0xff;  // last result; 2 also for a refusal of the parameters; 0xff not run
  uint32_t done = 0;
  uint32_t passes = 0;
  bool finished = false;
  std::vector<std::string> lines;  // output texts without their time stamps
  bool has(const std::string& part) const {
    for (const auto& l : lines)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  size_t count(const std::string& part) const {
    size_t n = 0;
    for (const auto& l : lines) n += l.find(part) != std::string::npos;
    return n;
  }
  std::string all() const {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
  }
};

struct Suite {
  sim::Chip& chip;
  sim::RpmPeer* rpm = nullptr;  // with_rpm: the resource power manager's peer
  sim::SmemPeer& apps;
  daltf_test::Tool tool;
  uint32_t instance = 0;
  explicit Suite(sim::Chip& c, bool with_rpm = false)
      : chip(c), rpm(with_rpm ? &rpm_test::boot(c) : nullptr), apps(with_rpm ? *hostcomm_test::apps_peer() : diag_test::boot(c)),
        tool(c) {}

  // The registry in index order, walked one record at a time: {name, index}.
  std::vector<std::pair<std::string, uint32_t>> walk() {
    std::vector<std::pair<std::string, uint32_t>> out;
    Bytes r = tool.ask(Req(8));
    while (r.size() > 11 && get16(r, 8) == 1) {
      const std::string name(reinterpret_cast<const char*>(&r[10]));
      out.emplace_back(name, get16(r, 10 + name.size() + 1));
      r = tool.ask(Req(9));
    }
    return out;
  }
  std::vector<std::string> names() {
    std::vector<std::string> n;
    for (const auto& e : walk()) n.push_back(e.first);
    return n;
  }
  int index(const std::string& name) {
    for (const auto& e : walk())
      if (e.first == name) return static_cast<int>(e.second);
    return -1;
  }
  bool listed(const std::string& name) { return index(name) >= 0; }
  // A test's help texts (description, then type, name and description of each
  // parameter); empty when the reply's count disagrees with its texts.
  std::vector<std::string> help(const std::string& name) {
    const int idx = index(name);
    if (idx < 0) return {};
    const Bytes r = tool.ask(Req(2, {static_cast<uint32_t>(idx)}));
    if (r.size() < 11) return {};
    std::vector<std::string> texts;
    std::string cur;
    for (size_t i = 10; i + 1 < r.size(); ++i) {
      if (r[i] == 0) {
        texts.push_back(cur);
        cur.clear();
      } else {
        cur += static_cast<char>(r[i]);
      }
    }
    if (get16(r, 8) != texts.size()) return {};
    return texts;
  }

  // Starts one iteration of a test; the instance of the run, or -1.
  int start(const std::string& name, const std::vector<std::string>& args) {
    const int idx = index(name);
    if (idx < 0) return -1;
    const uint32_t inst = instance++ % 8;
    if (tool.ask(RunReq(inst, static_cast<uint32_t>(idx), 1, 50, 0, args)).at(8) != 1) return -1;
    last_index = static_cast<uint32_t>(idx);
    return static_cast<int>(inst);
  }
  // The status of a started run; `finished` once its statistics are final.
  Outcome status(int inst) {
    Outcome o;
    Bytes st = tool.ask(Req(4, {static_cast<uint32_t>(inst), last_index}));
    if (daltf_test::Error(st).first == 9) {  // the run changed the list: list again
      tool.ask(Req(1));
      st = tool.ask(Req(4, {static_cast<uint32_t>(inst), last_index}));
    }
    if (daltf_test::Error(st).first == 6) {
      o.result = 2;
      o.finished = true;
    } else if (st.size() == 40) {
      o.finished = st[16] == 0 && get32(st, 20) >= 1;
      o.done = get32(st, 20);
      o.passes = get32(st, 24);
      o.result = get32(st, 36);
    }
    return o;
  }
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    for (const auto& rec : tool.drain()) {
      const size_t sp = rec.text.find(' ');
      out.push_back(sp == std::string::npos ? rec.text : rec.text.substr(sp + 1));
    }
    return out;
  }
  // Runs a test once and waits up to `max_ms` of virtual time for its end.
  Outcome run(const std::string& name, const std::vector<std::string>& args, uint64_t max_ms = 2000) {
    const int inst = start(name, args);
    if (inst < 0) {
      ADD_FAILURE() << name << " is not listed or did not start";
      return {};
    }
    Outcome o;
    for (uint64_t waited = 0; waited <= max_ms; waited += 50) {
      o = status(inst);
      if (o.finished) break;
      chip.run_for(50 * kMs);
    }
    o.lines = lines();
    return o;
  }
  uint32_t last_index = 0;
};

// One row of a suite's table: a test, its arguments, the result and key lines.
struct Row {
  const char* test;
  std::vector<std::string> args;
  uint32_t result;
  std::vector<std::string> lines;
  uint64_t max_ms = 2000;
};

inline void run_rows(Suite& s, const std::vector<Row>& rows) {
  for (const Row& r : rows) {
    std::string label = r.test;
    for (const auto& a : r.args) label += " " + a;
    const Outcome o = s.run(r.test, r.args, r.max_ms);
    EXPECT_TRUE(o.finished) << label;
    EXPECT_EQ(r.result, o.result) << label << "\n" << o.all();
    for (const auto& l : r.lines) EXPECT_TRUE(o.has(l)) << label << ": no line \"" << l << "\"\n" << o.all();
  }
}

}  // namespace kvt_test
