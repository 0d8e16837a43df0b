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
  orudiag_request q;
  const uint8_t err = orudiag_check(req, length, &q);
  if (err) return diag_route_err_rsp(err, request, length);
  const uint16_t code = static_cast<uint16_t>(req[2] | req[3] << 8);
  switch (q.action) {
    case orudiag_action::none: return nullptr;
    case orudiag_action::enable:
      MSG_SEND_0("orudiag", MSG_LEGACY_HIGH, "PROF - ENABLE");
      orustat_enable(q.stack_period_ms, q.task_period_ms, q.count);
      return status_rsp(code, 1);
    case orudiag_action::disable:
      MSG_SEND_0("orudiag", MSG_LEGACY_HIGH, "PROF - DISABLE");
      orustat_disable();
      return status_rsp(code, 1);
    case orudiag_action::dump:
      orustat_dump();
      return status_rsp(code, 1);
    case orudiag_action::lock_switch: return status_rsp(code, 1);
    default: return diag_route_subsys_alloc(kSubsys, code, 4);  // echo
  }
}

}  // namespace

uint8_t orudiag_check(const uint8_t* req, uint32_t length, orudiag_request* out) {
  *out = {};
  if (!req || length < 4) return kBadLen;
  const uint16_t code = static_cast<uint16_t>(req[2] | req[3] << 8);
  switch (code) {
    case 1: return 0;
    case 2: {
      if (length < 8) return kBadLen;
      const uint32_t sub = word(req, 4);
      if (sub == 1) {
        if (length < 20) return kBadLen;
        out->stack_period_ms = word(req, 8);
        out->task_period_ms = word(req, 12);
        out->count = word(req, 16);
        out->action = orudiag_action::enable;
        return 0;
      }
      if (sub == 2) return out->action = orudiag_action::disable, 0;
      if (sub == 3) return out->action = orudiag_action::dump, 0;
      return kBadParam;
    }
    case 3: {
      if (length != 8) return kBadLen;
      const uint32_t v = word(req, 4);
      if (v != 1 && v != 2) return kBadParam;
      out->action = orudiag_action::lock_switch;
      return 0;
    }
    case 4:
      if (length != 8) return kBadLen;
      out->action = orudiag_action::echo;
      return 0;
    default: return kBadParam;
  }
}

void orudiag_init(void) { diag_route_add_commands(kSubsys, 1, 4, handler); }
