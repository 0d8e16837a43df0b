// Random TLV streams against the expected-TLV tables: byte 0 picks the table (bit 0:
// commands) and bytes 1-2 the entry; the rest is the stream. Both checks must stay
// inside the stream, and every record the check-and-pad hands out must hold what a
// handler reads from it (the firmware's size) inside the stream or its own copy.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "diag_test_support.h"
#include "wmi_tlv.h"

namespace {

std::unique_ptr<sim::Chip> g_chip;

template <size_t N>
std::vector<uint32_t> ids_of(const std::array<uint32_t, N>& t) {
  std::vector<uint32_t> ids;
  for (size_t i = 0; i < N; i += 1 + (t[i] >> 24)) ids.push_back(t[i] & 0xffffff);
  return ids;
}

// The bytes a handler may read through record `order` of id's padded array.
size_t readable(uint32_t is_cmd, uint32_t id, uint32_t order, const WmiTlvParamInfo& rec) {
  WmiTlvAttr a{};
  if (wmitlv_get_attributes(is_cmd, id, order, &a) != 0) abort();
  // A structure is read at the firmware's size; an array's elements at the firmware's
  // element size (a padded copy or elements of that very size in place).
  if (!WmiTlvIsArrayTag(a.tag_id)) return a.tag_struct_size;
  return size_t{rec.num_elements} * a.tag_struct_size;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > 4096) return 0;
  if (!g_chip) {
    g_chip = std::make_unique<sim::Chip>();
    diag_test::boot(*g_chip);
  }
  static const std::vector<uint32_t> cmds = ids_of(WmiTlvCmdAttrTable), evts = ids_of(WmiTlvEvtAttrTable);
  uint32_t is_cmd = data[0] & 1;
  const std::vector<uint32_t>& ids = is_cmd ? cmds : evts;
  uint32_t pick = static_cast<uint32_t>(data[1] | data[2] << 8);
  // Past the table's entries the value itself is the id (mostly one without an entry).
  uint32_t id = pick < ids.size() ? ids[pick] : pick;
  std::vector<uint8_t> stream(data + 3, data + size);  // exactly sized: reads past it are caught

  wmitlv_check_tlv_params(stream.data(), static_cast<uint32_t>(stream.size()), is_cmd, id);
  WmiTlvParamInfo* out = nullptr;
  int r = wmitlv_check_and_pad_tlvs(stream.data(), static_cast<uint32_t>(stream.size()), is_cmd, id, &out);
  if (r != 0) {
    if (out != nullptr) abort();
    return 0;
  }
  WmiTlvAttr n{};
  if (wmitlv_get_attributes(is_cmd, id, 0xffffffffu, &n) != 0) abort();
  volatile uint8_t sink = 0;
  for (uint32_t i = 0; i < n.num_tlvs; ++i) {
    const WmiTlvParamInfo& rec = out[i];
    if (rec.tlv_ptr == nullptr) continue;
    size_t bytes = readable(is_cmd, id, i, rec);
    const auto* p = static_cast<const uint8_t*>(rec.tlv_ptr);
    if (!rec.buf_is_allocated &&
        (p < stream.data() || p + bytes > stream.data() + stream.size()))
      abort();
    for (size_t k = 0; k < bytes; ++k) sink = sink + p[k];
  }
  wmitlv_free_allocated_tlvs(is_cmd, id, &out);
  if (out != nullptr) abort();
  return 0;
}
