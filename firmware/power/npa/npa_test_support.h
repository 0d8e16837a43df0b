// Test support for the power resource framework: the kernel booted with the
// framework started, the "NPA Log" read back through the RAM-log reader, and
// small test nodes whose drivers record their calls.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hostcomm_test_support.h"
#include "npa.h"
#include "ulog.h"

namespace npa_test {

// `then` runs in the Main Task right after the start (a scenario that ends in a
// fatal error runs there, so that no harness work is left behind).
inline void boot(sim::Chip& chip, void (*then)() = nullptr) {
  static void (*after)() = nullptr;
  after = then;
  hostcomm_test::scenario() = [] {
    npa_init();
    if (after) after();
  };
  hostcomm_test::boot_kernel(chip);
  chip.run_until_idle();
}

inline void on_core(sim::Chip& chip, std::function<void()> fn) { hostcomm_test::on_core(chip, std::move(fn)); }

// Every line the log held since the last call (on the core), without time stamps.
inline std::vector<std::string> read_log(const char* name) {
  std::vector<std::string> out;
  ULogHandle h = ULogCore_HandleGet(name);
  if (!h) return out;
  std::string text;
  for (;;) {
    char buf[4096];
    uint32_t n = 0;
    if (ULogCore_Read(h, sizeof buf, buf, &n) != ULOG_R_OK || n <= 4) break;
    for (uint32_t at = 4; at < n;) {
      char line[1100];
      uint32_t len = 0;
      if (ULogCore_MsgFormat(h, buf + at, line, sizeof line, &len) != ULOG_R_OK || !len) break;
      text += std::strlen(line) > 20 ? std::string(line).substr(20) : std::string(line);
      at += len;
    }
  }
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    out.push_back(text.substr(start, nl - start));
  return out;
}

// The framework's log as the test has seen it so far.
inline std::vector<std::string>& npa_log_lines() {
  static std::vector<std::string> all;
  return all;
}
inline void collect(sim::Chip& chip) {
  on_core(chip, [] {
    for (auto& l : read_log("NPA Log")) npa_log_lines().push_back(std::move(l));
  });
}
inline size_t count_lines(const std::string& part) {
  size_t n = 0;
  for (const auto& l : npa_log_lines()) n += l.find(part) != std::string::npos;
  return n;
}

// A one-resource node whose driver records what reaches it.
struct TestNode {
  npa_resource_definition resource{};
  npa_node_definition node{};
  npa_node_dependency dependency{};
  struct Call {
    uint32_t client_type;  // 1: the creation or enable call
    npa_resource_state state;
  };
  std::vector<Call> calls;
  static std::vector<TestNode*>& all() {
    static std::vector<TestNode*> a;
    return a;
  }
  static npa_resource_state driver(npa_resource* r, npa_client* c, npa_resource_state s) {
    for (TestNode* t : all())
      if (&t->resource == r->definition) t->calls.push_back({c->type, s});
    return s;
  }
  TestNode(const char* name, const npa_resource_plugin* plugin, npa_resource_state max = 100,
           uint32_t attributes = 0, uint32_t node_attributes = 0, const char* depends_on = nullptr) {
    resource = {name, "unit", max, plugin, attributes, nullptr, nullptr, nullptr};
    node = {name, driver, node_attributes, nullptr, 0, nullptr, 1, &resource};
    if (depends_on) {
      dependency = {depends_on, NPA_CLIENT_REQUIRED, nullptr};
      node.dependency_count = 1;
      node.dependencies = &dependency;
    }
    all().push_back(this);
  }
  // The states of the calls that came from requests.
  std::vector<npa_resource_state> requests() const {
    std::vector<npa_resource_state> r;
    for (const Call& c : calls)
      if (c.client_type != NPA_CLIENT_RESERVED1) r.push_back(c.state);
    return r;
  }
  npa_resource* handle() const { return resource.handle; }
};

}  // namespace npa_test
