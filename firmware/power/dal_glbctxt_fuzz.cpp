// The shared global context as another processor may have written it: the area's
// start word and any block headers. Whatever they say, the area lies inside its
// item and a search answers a header inside the area (a found block whole inside
// it, a free position with room for the size asked), or nothing. The area is an
// exact-size heap block, so a read past it is caught.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dal_glbctxt.h"
#include "fuzz_input.h"

namespace {

const char* const kNames[] = {"dalspinlock", "DALTLMM", "DAL_PLATFORM_INFO", "ab", "abc", "abcdefghijkl", ""};

void check_inside(const uint8_t* area, const DALGLB_HEADER* h, uint32_t need) {
  const auto* p = reinterpret_cast<const uint8_t*>(h);
  if (p < area || p + sizeof(DALGLB_HEADER) > area + DALGLBCTXT_AREA_BYTES) abort();
  if (static_cast<uint32_t>(area + DALGLBCTXT_AREA_BYTES - p) < need) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::Input in{data, size};
  const uint32_t item_address = static_cast<uint32_t>(in.word());
  const uint32_t first_word = static_cast<uint32_t>(in.word());
  const uint32_t offset = DALGLBCTXT_AreaOffset(item_address, first_word);
  if (offset > DALGLBCTXT_ITEM_BYTES - DALGLBCTXT_AREA_BYTES) abort();

  const uint8_t name_pick = in.byte();
  const uint32_t want = static_cast<uint32_t>(in.half() & 0x1FFF);
  std::vector<uint8_t> area(DALGLBCTXT_AREA_BYTES);
  std::memcpy(area.data(), in.data, in.size < area.size() ? in.size : area.size());

  const char* name = kNames[name_pick % (sizeof kNames / sizeof kNames[0])];
  if (const DALGLB_HEADER* h = DALGLBCTXT_SearchArea(area.data(), name, 0)) {
    check_inside(area.data(), h, h->size);
    if (std::strncmp(h->name, name, DALGLBCTXT_NAME_BYTES) != 0) abort();
  }
  if (const DALGLB_HEADER* h = DALGLBCTXT_SearchArea(area.data(), nullptr, want))
    check_inside(area.data(), h, want < sizeof(DALGLB_HEADER) ? sizeof(DALGLB_HEADER) : want);
  return 0;
}
