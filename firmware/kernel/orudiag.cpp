// The kernel's diag commands (subsystem 12): profile enable, disable and dump, the
// interrupt-lock profiler's switch word and an echo.
//
// Command 2 sub-command 3 (dump) answers status 1, as sub-commands 1 and 2 do.
#include <cstring>

#include "diag_route.h"
#include "msg_const.h"
#include "orustat.h"

namespace {

constexpr uint8_t kSubsys = 12;
constexpr uint8_t kBadParam = 20;
constexpr uint8_t kBadLen = 21;

uint32_t word(const uint8_t* req, uint32_t at) {
  uint32_t v;
  std::memcpy(&v, req + at, 4);
  return v;
}

void* status_rsp(uint16_t code, uint32_t status) {
  uint8_t* rsp = static_cast<uint8_t*>(diag_route_subsys_alloc(kSubsys, code, 8));
  if (rsp) std::memcpy(rsp + 4, &status, 4);
  return rsp;
}

void* handler(void* request, uint16_t length) {
  const uint8_t* req = static_cast<const uint8_t*>(request);
  const uint16_t code = static_cast<uint16_t>(req[2] | req[3] << 8);
  switch (code) {
    case 1:
      return nullptr;
    case 2: {
      if (length < 8) return diag_route_err_rsp(kBadLen, request, length);
      const uint32_t sub = word(req, 4);
      if (sub == 1) {
        if (length < 20) return diag_route_err_rsp(kBadLen, request, length);
        MSG_SEND_0("orudiag", MSG_LEGACY_HIGH, "PROF - ENABLE");
        orustat_enable(word(req, 8), word(req, 12), word(req, 16));
      } else if (sub == 2) {
        MSG_SEND_0("orudiag", MSG_LEGACY_HIGH, "PROF - DISABLE");
        orustat_disable();
      } else if (sub == 3) {
        orustat_dump();
      } else {
        return diag_route_err_rsp(kBadParam, request, length);
      }
      return status_rsp(code, 1);
    }
    case 3: {
      if (length != 8) return diag_route_err_rsp(kBadLen, request, length);
      const uint32_t v = word(req, 4);
      if (v != 1 && v != 2) return diag_route_err_rsp(kBadParam, request, length);
      return status_rsp(code, 1);
    }
    default: {  // 4
      if (length != 8) return diag_route_err_rsp(kBadLen, request, length);
      uint8_t* rsp = static_cast<uint8_t*>(diag_route_subsys_alloc(kSubsys, code, 4));
      return rsp;
    }
  }
}

}  // namespace

void orudiag_init(void) { diag_route_add_commands(kSubsys, 1, 4, handler); }
