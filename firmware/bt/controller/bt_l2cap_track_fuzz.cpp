// Fuzz target: the L2CAP signalling and data the profile tracking reads on an ACL
// link, in both directions. The firmware boots once with a link record; each input
// is a run of {direction, length, packet bytes} records, each packet copied into a
// block of its exact size with its HCI data length set to what it holds, as the
// ACL path hands it over. The profile flags must stay within their twelve bits and
// the firmware must keep running.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "bt_l2cap_track.h"
#include "bt_llm.h"
#include "llm_fuzz_support.h"

namespace {

const uint8_t* g_in;
size_t g_size;

LLM_LinkRecord* link() {
  static LLM_LinkRecord* l;
  if (!l) l = LLM_standinAddLink(3, LLM_LINK_ACL, 0x81, 5, 1);
  if (!l) std::abort();
  return l;
}

void track() {
  LLM_LinkRecord* r = link();
  r->profile_flags = 0;
  r->l2cap_directions = 0;
  size_t at = 0;
  while (at + 2 <= g_size) {
    const uint32_t direction = g_in[at] & 1;
    size_t n = g_in[at + 1];
    at += 2;
    if (n > g_size - at) n = g_size - at;
    std::unique_ptr<uint8_t[]> p(new uint8_t[n + 4]);
    p[0] = 5;
    p[1] = 0x20;
    p[2] = static_cast<uint8_t>(n);
    p[3] = 0;
    if (n) std::memcpy(p.get() + 4, g_in + at, n);
    at += n;
    BT_L2capTrack(r, p.get(), direction);
    if (r->profile_flags & ~0x0FFFu) {
      std::fprintf(stderr, "profile flags 0x%x\n", r->profile_flags);
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return llm_fuzz::receive_input(data, size, 0, 1024, &g_in, &g_size, track);
}
