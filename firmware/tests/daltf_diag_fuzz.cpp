// Fuzzes the test framework's diag command: each record of the input is the body
// of one request {75, 75, 0x702, body...} on "APPS_PYXA_DATA" of a booted image
// (in the chip server's child, a fresh fork of the booted chip per input).
//
// Input: records of a tag byte, a 16-bit length and the bytes (hostcomm_fuzz::records);
// the tag is not used.
//
// What must hold: nothing the host sends halts the firmware or crashes the host,
// every request gets a reply of the framework's command, and afterwards the
// framework still lists its tests and diag still answers. The one exception is a
// registered test whose job is to stop the firmware (the restart tests' fatal
// errors, the stack guard's overwrite, a late concurrent timer): its halt ends the
// input as a fresh start.
#include <algorithm>

#include "hostcomm_fuzz_support.h"

namespace {

const std::vector<uint8_t> kHeader = {75, 75, 0x02, 0x07};

// The sources of the fatal errors the suites raise on purpose.
bool deliberate(const sim::HaltInfo& h) {
  static const char* const kSources[] = {"keltro_inject_ssr", "systemfeatures_ssr_daltf_tests", "stack_protect",
                                         "services_daltf_legacy_time_tests"};
  return std::any_of(std::begin(kSources), std::end(kSources), [&](const char* f) { return h.file == f; });
}

bool is_reply(const std::vector<uint8_t>& r) {
  return r.size() >= 6 && std::equal(kHeader.begin(), kHeader.end(), r.begin()) && r[4] == 4;
}

// Sends one request and waits for the framework's reply to it.
bool answered(hostcomm_fuzz::Scene& s, const std::vector<uint8_t>& req) {
  s.diag.responses.clear();
  if (!s.send(s.data, req)) return false;
  return s.run_until(
      [&] { return std::any_of(s.diag.responses.begin(), s.diag.responses.end(), is_reply); });
}

sim::fuzzing::Result run(sim::Chip& chip, const uint8_t* data, size_t size) {
  hostcomm_fuzz::Scene& s = *hostcomm_fuzz::scene();
  for (const hostcomm_fuzz::Record& r : hostcomm_fuzz::records(data, size, 16)) {
    std::vector<uint8_t> req = kHeader;
    req.insert(req.end(), r.data,
               r.data + std::min<uint32_t>(r.size, hostcomm_fuzz::kMaxPacket - 4));
    if (!answered(s, req)) {
      if (chip.core().halted() && deliberate(chip.halt())) return {sim::fuzzing::Verdict::Fresh, ""};
      if (chip.core().halted()) return hostcomm_fuzz::halted(chip, false);
      return {sim::fuzzing::Verdict::Failed, "a request of the framework's command got no reply"};
    }
  }
  std::vector<uint8_t> list = kHeader;
  list.insert(list.end(), {1, 0, 0, 0});
  const bool listed = answered(s, list);
  if (chip.core().halted() && deliberate(chip.halt())) return {sim::fuzzing::Verdict::Fresh, ""};
  if (!listed) return {sim::fuzzing::Verdict::Failed, "the framework does not list"};
  const sim::fuzzing::Result r = hostcomm_fuzz::still_answers(s, false);
  if (chip.core().halted() && deliberate(chip.halt())) return {sim::fuzzing::Verdict::Fresh, ""};
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  hostcomm_fuzz::test_on_scene(run, data, size, true);
  return 0;
}
