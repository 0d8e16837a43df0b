// Diagnostic commands of the debug trace (subsystem 90): state and masks, trace,
// entity and event switches, the boot configuration word, the trace start of the
// low-power image (0x302) and hardware-event register writes (0x331).
#include <cstring>

#include "diagpkt.h"
#include "kdss_drivers.h"
#include "kdss_internal.h"
#include "npa_links.h"
#include "smem_layout.h"
#include "tracer.h"
#include "ubsp.h"

void kdss_diag_register_control(void);

namespace {

using smem_le::ld16;
using smem_le::ld32;

constexpr uint8_t kSsid = 90;
constexpr uint32_t kHeader = 4;
constexpr char kTag[] = "KDSS_TAG_201510050621";

// The command this handler serves must be the request's (its low byte), and the
// request must hold `need` bytes; otherwise an error response.
void* Check(void* request, uint16_t length, uint16_t code, uint32_t need, void** err) {
  *err = nullptr;
  const auto* q = static_cast<const uint8_t*>(request);
  if (length < kHeader) {
    *err = diagpkt_err_rsp(DIAG_BAD_LEN_F, request, length);
  } else if (q[2] != (code & 0xFF)) {
    *err = diagpkt_err_rsp(DIAG_BAD_CMD_F, request, length);
  } else if (length < need) {
    *err = diagpkt_err_rsp(DIAG_BAD_LEN_F, request, length);
  }
  return *err;
}

uint8_t* Answer(uint16_t code, uint32_t bytes) {
  return static_cast<uint8_t*>(diagpkt_subsys_alloc(kSsid, code, kHeader + bytes));
}

void* Status(uint16_t code, int value) {
  uint8_t* rsp = Answer(code, 1);
  if (rsp) rsp[kHeader] = static_cast<uint8_t>(value);
  return rsp;
}

void* State(void* request, uint16_t length) {
  void* err;
  if (Check(request, length, 0x305, kHeader, &err)) return err;
  uint8_t* rsp = Answer(0x305, 4);
  if (!rsp) return nullptr;
  rsp[4] = static_cast<uint8_t>(((kdss.ctrl.trace_on & 0xFF) ? 1 : 0) | (kdss.clock_state == 2 ? 2 : 0) |
                                (kdss.system_port_ready ? 4 : 0) | (kdss.ready ? 8 : 0));
  rsp[5] = static_cast<uint8_t>(kdss.ctrl.entity_count);
  smem_le::st16(rsp, 6, static_cast<uint16_t>(kdss.ctrl.event_count));
  return rsp;
}

void* TraceState(void* request, uint16_t length) {
  void* err;
  if (Check(request, length, 0x306, kHeader + 1, &err)) return err;
  return Status(0x306, kdss_control_set_trace_state(static_cast<const uint8_t*>(request)[4]));
}

void* EntityMask(void* request, uint16_t length) {
  void* err;
  if (Check(request, length, 0x307, kHeader, &err)) return err;
  uint8_t* rsp = Answer(0x307, 32);
  if (!rsp) return nullptr;
  for (uint32_t i = 0; i < 8; ++i) smem_le::st32(rsp, kHeader + 4 * i, kdss.ready ? kdss.ctrl.entity_mask[i] : 0);
  return rsp;
}

void* Entity(void* request, uint16_t length) {
  void* err;
  if (Check(request, length, 0x308, kHeader + 2, &err)) return err;
  const auto* q = static_cast<const uint8_t*>(request);
  return Status(0x308, kdss_control_set_entity(q[5], q[4]));
}

void* Tag(void* request, uint16_t length) {
  void* err;
  if (Check(request, length, 0x309, kHeader, &err)) return err;
  uint8_t* rsp = Answer(0x309, 12);
  if (rsp) std::memcpy(rsp + kHeader, kTag + sizeof kTag - 1 - 12, 12);
  return rsp;
}

void* EventMask(void* request, uint16_t length) {
  void* err;
  if (Check(request, length, 0x30A, kHeader + 2, &err)) return err;
  const uint16_t page = ld16(request, kHeader);
  uint8_t* rsp = Answer(0x30A, 2 + 32);
  if (!rsp) return nullptr;
  smem_le::st16(rsp, kHeader, page);
  uint8_t mask[12];
  for (uint32_t i = 0; i < 3; ++i) smem_le::st32(mask, 4 * i, kdss.ctrl.event_mask[i]);
  for (uint32_t i = 0; i < 32; ++i) {
    const uint32_t at = uint32_t{page} * 32 + i;  // only the first 12 bytes exist
    rsp[kHeader + 2 + i] = at < sizeof mask ? mask[at] : 0;
  }
  return rsp;
}

void* Event(void* request, uint16_t length) {
  void* err;
  if (Check(request, length, 0x30B, kHeader + 5, &err)) return err;
  const auto* q = static_cast<const uint8_t*>(request);
  return Status(0x30B, tracer_event_ctrl(ld32(q, kHeader + 1), q[4]));
}

void* Nop(void* request, uint16_t length) {
  void* err;
  if (Check(request, length, 0x30C, kHeader, &err)) return err;
  return Status(0x30C, 0);
}

void* BootWord(void* request, uint16_t length) {
  void* err;
  if (Check(request, length, 0x30D, kHeader + 4, &err)) return err;
  return Status(0x30D, kdss_set_boot_word(ld32(request, kHeader)) ? 0 : KDSS_FAILED);
}

const diagpkt_user_table_entry kControlTable[] = {
    {0x305, 0x305, State},     {0x306, 0x306, TraceState}, {0x307, 0x307, EntityMask},
    {0x308, 0x308, Entity},    {0x309, 0x309, Tag},        {0x30A, 0x30A, EventMask},
    {0x30B, 0x30B, Event},     {0x30C, 0x30C, Nop},        {0x30D, 0x30D, BootWord},
};
diagpkt_master_table g_control_tbl = {0, 0xff, kSsid, sizeof kControlTable / sizeof kControlTable[0], 0, 0, -1,
                                      kControlTable};

// 0x302: its own vote on "/clk/kdss" around the low-power image's trace start and stop.
struct StartRecord {
  npa_client* client;
  DALSYSSyncHandle lock;
  DALSYSSyncObj lock_obj;
  bool voted;
  bool made;
};
StartRecord g_start;

void* TraceStart(void* request, uint16_t length) {
  void* err;
  if (Check(request, length, 0x302, kHeader + 1, &err)) return err;
  const uint8_t start = static_cast<const uint8_t*>(request)[4];
  if (!g_start.made) return Status(0x302, 3);
  uint32_t status = 0;
  DALSYS_SyncEnter(g_start.lock);
  if (start == 1) {
    if (!g_start.voted && g_start.client) {
      npa_issue_scalar_request(g_start.client, 1);
      g_start.voted = true;
    }
    status = ubsp_trace_start();
  } else if (start == 0 && g_start.voted) {
    status = ubsp_trace_stop();
    g_start.voted = false;
    npa_issue_scalar_request(g_start.client, 0);
  }
  DALSYS_SyncLeave(g_start.lock);
  return Status(0x302, static_cast<int>(status));
}
const diagpkt_user_table_entry kStartTable[] = {{0x302, 0x302, TraceStart}};
diagpkt_master_table g_start_tbl = {0, 0xff, kSsid, 1, 0, 0, -1, kStartTable};

void* HwEvent(void* request, uint16_t length) {
  void* err;
  if (Check(request, length, 0x331, kHeader + 8, &err)) return err;
  DalDeviceHandle* dev = nullptr;
  uint8_t status = 255;
  if (DAL_StringDeviceAttach(DALDEVICEID_HWEVENT_NAME, &dev) == DAL_SUCCESS &&
      DalHWEvent_SetRegister(dev, ld32(request, kHeader), ld32(request, kHeader + 4), &status) != DAL_SUCCESS)
    status = 255;
  return Status(0x331, status);
}
const diagpkt_user_table_entry kHwEventTable[] = {{0x331, 0x331, HwEvent}};
diagpkt_master_table g_hwevent_tbl = {0, 0xff, kSsid, 1, 0, 0, -1, kHwEventTable};

}  // namespace

void kdss_diag_register_control(void) { diagpkt_tbl_register(&g_control_tbl); }

// "kdss_ctrl": the 0x302 record with its client and lock, and the command.
void kdss_ctrl_init(void) {
  if (!g_start.made && DALSYS_SyncCreate(DALSYS_SYNC_ATTR_RESOURCE, &g_start.lock, &g_start.lock_obj) == DAL_SUCCESS) {
    if (npa_create_sync_client) g_start.client = npa_create_sync_client("/clk/kdss", "kdss", KDSS_NPA_REQUIRED);
    g_start.made = true;
  }
  diagpkt_tbl_register(&g_start_tbl);
}

// "hwevent_init": the hardware-event command.
void hwevent_init(void) { diagpkt_tbl_register(&g_hwevent_tbl); }
