// Received message bodies: decoded against a request that uses every element
// flag and against the ping response, into structures of exactly their size,
// so a read past the body or a write past the structure is caught. A body that
// decodes encodes again, and from there encoding and decoding reach a fixed
// point (the first round may lose bytes after a NUL inside a string).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "hxp_idl.h"
#include "hxp_idl_test_tables.h"

using namespace hxp_idl_tables;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 70000) return 0;
  const bool ping = data[0] & 1;
  const uint32_t kind = ping ? HXP_IDL_RESPONSE : HXP_IDL_REQUEST;
  const uint16_t id = ping ? 0x20 : 0x01;
  const uint32_t c_len = ping ? 32 : kAllFlagsSize;
  std::vector<uint8_t> body(data + 1, data + size);
  std::vector<uint8_t> s(c_len);
  int32_t rc = hxp_idl_decode_message(&kService, kind, id, body.data(), static_cast<uint32_t>(body.size()), s.data(),
                                      c_len);
  if (rc != 0) return 0;
  std::vector<uint8_t> out(70000);
  std::vector<uint8_t> rounds[2] = {std::vector<uint8_t>(c_len), std::vector<uint8_t>(c_len)};
  const std::vector<uint8_t>* from = &s;
  for (auto& back : rounds) {
    uint32_t n = 0;
    rc = hxp_idl_encode_message(&kService, kind, id, from->data(), c_len, out.data(),
                                static_cast<uint32_t>(out.size()), &n);
    if (rc == HXP_IDL_RANGE_ERROR) return 0;  // decoding keeps what encoding refuses
    if (rc != 0 || n > out.size()) abort();
    if (hxp_idl_decode_message(&kService, kind, id, out.data(), n, back.data(), c_len) != 0) abort();
    from = &back;
  }
  if (rounds[0] != rounds[1]) abort();
  return 0;
}
