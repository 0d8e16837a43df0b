// Test support for the test framework: the host tool's side of subsystem 75,
// command code 0x702, on the diag host of a booted image. Included by tests,
// benchmarks and the fuzz target only.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "diag_test_support.h"

namespace daltf_test {

using Bytes = std::vector<uint8_t>;
constexpr uint16_t kCode = 0x702;

inline void put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline uint32_t get32(const Bytes& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | b.at(at + static_cast<size_t>(i));
  return v;
}
inline uint16_t get16(const Bytes& b, size_t at) {
  return static_cast<uint16_t>(b.at(at) | b.at(at + 1) << 8);
}

// {75, 75, code, mode, 3 ignored bytes} and the words.
inline Bytes Req(uint8_t mode, const std::vector<uint32_t>& words = {}) {
  Bytes r = {75, 75, static_cast<uint8_t>(kCode), static_cast<uint8_t>(kCode >> 8), mode, 0, 0, 0};
  for (uint32_t w : words) put32(r, w);
  return r;
}

// A run request; the last argument's terminator is left out when `end_last` is false.
inline Bytes RunReq(uint32_t instance, uint32_t index, uint32_t iterations, uint32_t period,
                    uint8_t stop, const std::vector<std::string>& args, bool end_last = true) {
  Bytes r = Req(3, {instance, index, iterations, period});
  r.push_back(static_cast<uint8_t>(args.size()));
  r.push_back(stop);
  r.push_back(0);
  r.push_back(0);
  for (size_t i = 0; i < args.size(); ++i) {
    r.insert(r.end(), args[i].begin(), args[i].end());
    if (end_last || i + 1 < args.size()) r.push_back(0);
  }
  return r;
}

inline Bytes ListChunk(uint32_t last, uint32_t delay, const std::string& text, bool ended = true) {
  Bytes r = Req(10, {last, delay});
  r.insert(r.end(), text.begin(), text.end());
  if (ended) r.push_back(0);
  return r;
}

struct OutputRecord {
  uint8_t flags;
  uint32_t instance;
  uint8_t type;
  std::string text;
  size_t reply_length;
};

// The host tool: sends a request and returns the reply the firmware gave to it.
class Tool {
 public:
  explicit Tool(sim::Chip& chip) : host(chip) {
    host.connect();
    host.enable_messages();
  }

  Bytes ask(const Bytes& req) {
    const size_t before = host.decoder.responses.size();
    host.request(req);
    if (host.decoder.responses.size() == before) return {};
    return host.decoder.responses.back();
  }
  // Requests written back to back; their replies in order.
  std::vector<Bytes> ask_all(const std::vector<Bytes>& reqs) {
    const size_t before = host.decoder.responses.size();
    host.requests(reqs);
    return {host.decoder.responses.begin() + static_cast<long>(before),
            host.decoder.responses.end()};
  }

  // The list: name -> index (also records the sync value).
  std::map<std::string, uint32_t> list() {
    std::map<std::string, uint32_t> out;
    Bytes r = ask(Req(1));
    names.clear();
    if (r.size() < 10 || r[5] != 1) {
      // The packed list no longer fits one reply: walk the registry record by record.
      for (Bytes w = ask(Req(8)); w.size() > 11 && get16(w, 8) == 1; w = ask(Req(9))) {
        const std::string name(reinterpret_cast<const char*>(&w[10]));
        out[name] = get16(w, 10 + name.size() + 1);
        names.push_back(name);
      }
      return out;
    }
    size_t at = 10;
    for (uint16_t i = 0; i < get16(r, 8); ++i) {
      std::string name(reinterpret_cast<const char*>(&r[at]));
      at += name.size() + 1;
      out[name] = get16(r, at);
      names.push_back(name);
      at += 6;
    }
    return out;
  }

  OutputRecord output() {
    Bytes r = ask(Req(6));
    OutputRecord o = {r.size() > 8 ? r[8] : uint8_t{0xff}, 0, 0, {}, r.size()};
    if (r.size() > 19 && (o.flags & 1)) {
      o.instance = get32(r, 12);
      o.type = r[16];
      o.text = std::string(reinterpret_cast<const char*>(&r[19]));
    }
    return o;
  }
  // Every waiting output line.
  std::vector<OutputRecord> drain() {
    std::vector<OutputRecord> all;
    for (int i = 0; i < 2000; ++i) {
      OutputRecord o = output();
      if (!(o.flags & 1)) break;
      all.push_back(o);
    }
    return all;
  }

  diag_test::Host host;
  std::vector<std::string> names;  // in the order of the last list
};

// The reply's error {code, text}, or {-1, ""} when it is no error reply.
inline std::pair<int, std::string> Error(const Bytes& r) {
  if (r.size() < 11 || r[5] != 6) return {-1, ""};
  return {r[8], std::string(reinterpret_cast<const char*>(&r[10]))};
}

// The message texts the framework's own prints sent (subsystem 77).
inline std::vector<std::string> TfPrints(const diag_test::Host& host) {
  std::vector<std::string> out;
  for (const auto& m : host.decoder.messages)
    if (m.ss_id == 77) out.push_back(m.text);
  return out;
}

}  // namespace daltf_test
