// What the buses suite's sources share: the parsed client configuration, the
// number conversions, the argument parsers and the arbiter's error names, and the
// reading of the framework's "NPA Log".
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "daltf.h"
#include "icbarb.h"
#include "ulog.h"

#define KVT(...) DalTF_Printf(TF_PRINTF_RESERVED, __VA_ARGS__)

namespace kvt_buses {

const TF_TestAttributes kAttrs = {75, 0, 0};

// Numbers in arguments are read as C does with base 0 (decimal, 0x hex, 0 octal).
inline long to_long(const char* s) { return std::strtol(s, nullptr, 0); }
inline uint32_t to_u32(const char* s) { return static_cast<uint32_t>(std::strtoul(s, nullptr, 0)); }
inline uint64_t to_u64(const char* s) { return std::strtoull(s, nullptr, 0); }

constexpr uint32_t kMaxPairs = 5;

// The parsed configuration of one arbiter client.
struct AXITestConfig {
  uint32_t ordinal;
  ICBArb_MasterSlaveType pairs[kMaxPairs];
  uint32_t pair_count;
  const char* name;
  ICBArb_RequestType requests[kMaxPairs];
  uint32_t request_count;
  uint32_t loops, interval_us;
};

inline void type3(ICBArb_RequestType* r, uint64_t ib, uint64_t ab) {
  std::memset(r, 0, sizeof *r);
  r->type = 2;
  r->value = ib;
  r->a = static_cast<uint32_t>(ab);
  r->b = static_cast<uint32_t>(ab >> 32);
}
inline uint64_t ab_of(const ICBArb_RequestType& r) { return uint64_t{r.b} << 32 | r.a; }

void AXITest_PrintIcbarbError(uint32_t e);
// True (and the count line printed) when argc is below `want`.
bool bad_count(uint32_t argc, uint32_t want);
// Master and slave from two texts; 2 for a negative id.
uint32_t parse_pair(const char* m, const char* s, ICBArb_MasterSlaveType* pair);
// A request of four places: the type (1-3), then its values; 2 for another type.
uint32_t parse_request(const char* const* a, ICBArb_RequestType* r);

uint32_t AXITestConfigInputCreateCli(uint32_t argc, const char* argv[], AXITestConfig* c);
uint32_t AXITestConfigInputIssueReq(uint32_t argc, const char* argv[], AXITestConfig* c);
// The pair count the arbiter calls take: the parsed count, bounded by the three
// pairs the argument lists carry.
uint32_t pairs_of(const AXITestConfig& c);

// Reads the log until it holds no more records and hands each formatted line to
// `on_line`. False after a read or format failure (its line printed).
bool for_npa_log_lines(ULogHandle log, void (*on_line)(const char* text, void* ctx), void* ctx);
// Reads the log as above; prints each formatted line when `print`, or only those
// containing `only`.
bool read_npa_log(ULogHandle log, bool print, const char* only = nullptr);
bool connect_npa_log(ULogHandle* log);

// Tier (1 or 2) and network (0-3) of the verification tests: false, with its line,
// for a value out of range.
bool tier_and_noc(const char* tier_text, const char* noc_text, long* tier, long* noc);
// The verification tests' issue with the log watched: connects "NPA Log", creates the
// client, drains the log, issues the client's requests, hands the log to `after` and
// destroys the client. 1 when a step failed or the arbiter refused the request (its
// name printed); *issued tells whether the request went out.
uint32_t issue_watching_npa_log(const AXITestConfig& c, bool (*after)(ULogHandle log, void* ctx), void* ctx,
                                bool* issued);

}  // namespace kvt_buses
