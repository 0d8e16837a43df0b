// The service framework as a unit, on a transport of the test's own: implicit
// connects, request records and their answers, error responses by cause,
// indications and broadcasts with their ids, client events and unregistering.
#include <gtest/gtest.h>

#include <vector>

#include "chip.h"
#include "chip_io.h"
#include "firmware_test.h"
#include "hxp_csi.h"
#include "hxp_idl.h"
#include "kernel_test_support.h"
#include "sys_heap.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Sent {
  uint32_t xport;  // which transport record (order of opening)
  Bytes addr, msg;
  uint32_t flags;  // 0xFF: the plain send
};

struct State {
  std::vector<hxp_csi_xport*> xps;
  std::vector<Sent> sent;
  std::vector<uint32_t> regs;  // service id, instance word, per register call
  uint32_t unregs = 0, closes = 0, max_rx = 0;
  uint32_t reg_result = 0, send_result = 0;
  uint32_t connect_result = 0, pre_result = 0, unknown_result = 0, request_result = 0, generic_result = 1;
  std::vector<uint32_t> connects, requests, unknowns, generics, resumes;
  std::vector<uintptr_t> disconnects;
  Bytes unknown_body;
  uint32_t last_req = 0;
};
State* g_st;

uint32_t index_of(hxp_csi_xport* xp) {
  for (uint32_t i = 0; i < g_st->xps.size(); i++)
    if (g_st->xps[i] == xp) return i;
  return 99;
}

void* f_open(void*, hxp_csi_xport* xp, uint32_t max_rx, hxp_os_params*) {
  g_st->xps.push_back(xp);
  g_st->max_rx = max_rx;
  return xp;
}
uint32_t f_reg(void*, uint32_t id, uint32_t instance) {
  g_st->regs.push_back(id);
  g_st->regs.push_back(instance);
  return g_st->reg_result;
}
uint32_t f_unreg(void*, uint32_t, uint32_t) { return ++g_st->unregs, 0u; }
void record(void* h, const void* addr, const uint8_t* buf, uint32_t len, uint32_t flags) {
  const auto* a = static_cast<const uint8_t*>(addr);
  g_st->sent.push_back({index_of(static_cast<hxp_csi_xport*>(h)), Bytes(a, a + 4), Bytes(buf, buf + len), flags});
}
uint32_t f_send_ex(void* h, const void* addr, const uint8_t* buf, uint32_t len, uint32_t flags, void**) {
  record(h, addr, buf, len, flags);
  return g_st->send_result;
}
uint32_t f_send(void* h, const void* addr, const uint8_t* buf, uint32_t len, void**) {
  record(h, addr, buf, len, 0xFF);
  return g_st->send_result;
}
void f_close(void* h) {
  g_st->closes++;
  hxp_csi_xport_closed(static_cast<hxp_csi_xport*>(h));
}
uint32_t f_addr_len() { return 4; }
const hxp_csi_xport_ops kWithFlags = {f_open, f_reg, f_unreg, nullptr, nullptr, f_close, f_addr_len, nullptr, f_send_ex};
const hxp_csi_xport_ops kPlain = {f_open, f_reg, f_unreg, f_send, nullptr, f_close, f_addr_len, nullptr, nullptr};

uint32_t on_connect(hxp_csi_client_handle c, void*, void** conn) {
  g_st->connects.push_back(c);
  *conn = reinterpret_cast<void*>(static_cast<uintptr_t>(0x1000 + c));
  return g_st->connect_result;
}
void on_disconnect(void* conn, void*) { g_st->disconnects.push_back(reinterpret_cast<uintptr_t>(conn)); }
uint32_t on_request(void* conn, hxp_csi_req_handle req, uint32_t msg_id, void*, uint32_t, void*) {
  g_st->requests.push_back(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(conn)));
  g_st->requests.push_back(msg_id);
  g_st->last_req = req;
  return g_st->request_result;
}
uint32_t on_unknown(void* conn, hxp_csi_req_handle req, uint32_t msg_id, const void* body, uint32_t len, void*) {
  g_st->unknowns.push_back(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(conn)));
  g_st->unknowns.push_back(msg_id);
  const auto* b = static_cast<const uint8_t*>(body);
  g_st->unknown_body = b ? Bytes(b, b + len) : Bytes{};
  g_st->last_req = req;
  return g_st->unknown_result;
}
uint32_t on_pre(void*, hxp_csi_req_handle, uint32_t, const void*, uint32_t, void*) { return g_st->pre_result; }
void on_resume(hxp_csi_client_handle c, void* conn, void*) {
  g_st->resumes.push_back(c);
  g_st->resumes.push_back(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(conn)));
}
uint32_t on_generic(const hxp_service_object*, uint32_t instance, uint32_t msg_id, hxp_csi_req_handle, void*,
                    uint32_t) {
  g_st->generics.push_back(instance);
  g_st->generics.push_back(msg_id);
  return g_st->generic_result;
}

Bytes header(uint8_t ctl, uint16_t txn, uint16_t id, Bytes body, int len = -1) {
  uint16_t n = static_cast<uint16_t>(len < 0 ? body.size() : static_cast<size_t>(len));
  Bytes m = {ctl, static_cast<uint8_t>(txn), static_cast<uint8_t>(txn >> 8), static_cast<uint8_t>(id),
             static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8)};
  for (uint8_t b : body) m.push_back(b);
  return m;
}
Bytes error_rsp(uint16_t txn, uint16_t id, uint8_t error) {
  return header(2, txn, id, {0x02, 0x04, 0x00, 1, 0, error, 0});
}

const uint8_t kA[4] = {1, 0, 0, 0xA0}, kB[4] = {2, 0, 0, 0xB0};
uint32_t recv(uint32_t xport, const uint8_t* addr, const Bytes& m) {
  return hxp_csi_xport_recv(g_st->xps[xport], addr, m.data(), static_cast<uint32_t>(m.size()), nullptr, nullptr);
}

void (*g_body)();
void boot_with_heap(sim::Chip& chip, void (*body)()) {
  g_body = body;
  kernel_test::boot_kernel(chip, [] {
    auto* mem = static_cast<uint8_t*>(chip_to_host(sim::kHeapPhysBase, sim::kHeapPhysSize));
    sys_heap_init(mem, mem + sim::kHeapPhysSize);
    g_body();
  });
}

State g_state;

// Service 0x0F, IDL 1: request 0x05 has no body, request 0x01 needs a result TLV 0x02.
const uint8_t kResultElems[] = {0x05, 0x00, 0x05, 0x04, HXP_IDL_END_OF_TYPE};
const hxp_type_desc kCommonTypes[] = {{8, kResultElems}};
const hxp_type_table kCommon = {1, 0, 1, kCommonTypes, nullptr, nullptr, nullptr};
const uint8_t kNeedsResult[] = {0x02, 0x07, 0x00, 0x00, 0x01};
const hxp_message_desc kMsgs[] = {{0, nullptr}, {8, kNeedsResult}};
extern const hxp_type_table kTable;
const hxp_type_table* const kRefs[] = {&kTable, &kCommon};
const hxp_type_table kTable = {0, 2, 2, nullptr, kMsgs, kRefs, nullptr};
const hxp_service_msg_entry kReqs[] = {{0x01, 0x001, 16}, {0x05, 0x000, 0}};
const hxp_service_object kSvc = {5, 1, 0x0F, 65271, {2, 0, 0}, {kReqs, nullptr, nullptr}, &kTable, 5, nullptr};

}  // namespace

FW_TEST(HxpFramework, RequestsConnectOnceAndAreAnsweredIndicatedAndBroadcast) {
  static uint32_t rc[32];
  static hxp_csi_service_handle svc;
  g_st = &g_state;
  boot_with_heap(chip, [] {
    State& s = *g_st;
    hxp_csi_add_transport(&kWithFlags, nullptr);
    hxp_csi_add_transport(&kWithFlags, nullptr);  // the same pair again is not added
    hxp_csi_add_transport(&kPlain, &g_state);
    hxp_csi_options opt{};
    opt.flags = HXPS_OPT_INSTANCE | HXPS_OPT_UNKNOWN_MSG | HXPS_OPT_RESUME;
    opt.instance = 0x103;
    opt.unknown_msg = on_unknown;
    opt.resume = on_resume;
    rc[0] = hxp_csi_register(&kSvc, on_connect, on_disconnect, on_request, nullptr, nullptr, &opt, &svc);
    // An unknown message goes to the raw handler and its record waits for the answer.
    rc[1] = recv(0, kA, header(0, 0x1234, 0x21, {9, 8, 7}));
    const uint32_t req = s.last_req;
    uint32_t txn = 0;
    rc[2] = hxp_csi_txn_id_of(req, &txn);
    rc[3] = txn;
    rc[4] = hxp_csi_send_encoded_resp(req, 0x22, nullptr, 0);  // not this request's message
    rc[5] = hxp_csi_send_encoded_resp(req, 0x21, Bytes{5, 6}.data(), 2);
    rc[6] = hxp_csi_send_encoded_resp(req, 0x21, nullptr, 0);  // answered already
    rc[7] = hxp_csi_txn_id_of(req, &txn);
    rc[8] = hxp_csi_txn_id_of(req, nullptr);
    // A known request goes to the request callback; the same address is the same client.
    rc[9] = recv(0, kA, header(0, 0x1235, 0x05, {}));
    const uint32_t req2 = s.last_req;
    recv(1, kB, header(0, 0x77, 0x05, {}));  // a second client, on the plain transport
    // Indications count from 1 per client; a broadcast reaches both.
    rc[10] = hxp_csi_send_encoded_ind(1, 0x30, Bytes{1}.data(), 1);
    rc[11] = hxp_csi_send_encoded_ind(1, 0x30, Bytes{2}.data(), 1);
    rc[12] = hxp_csi_send_encoded_ind(99, 0x30, Bytes{2}.data(), 1);
    rc[13] = hxp_csi_broadcast_encoded_ind(svc, 0x31, nullptr, 0);
    rc[14] = hxp_csi_broadcast_encoded_ind(svc + 1, 0x31, nullptr, 0);
    // A busy transport keeps the indication id.
    s.send_result = HXPS_BUSY;
    rc[15] = hxp_csi_send_encoded_ind(2, 0x32, nullptr, 0);
    s.send_result = 0;
    rc[16] = hxp_csi_send_encoded_ind(2, 0x32, nullptr, 0);
    // Client events: resume, then gone with its unanswered request.
    hxp_csi_xport_resume(s.xps[0], kA);
    rc[17] = hxp_csi_xport_knows_client(s.xps[0], kA);
    hxp_csi_xport_disconnect(s.xps[0], kA);
    rc[18] = hxp_csi_xport_knows_client(s.xps[0], kA);
    rc[19] = hxp_csi_send_encoded_resp(req2, 0x05, nullptr, 0);
    rc[20] = hxp_csi_xport_knows_client(s.xps[1], kB);
    rc[21] = hxp_csi_unregister(svc);
    rc[22] = hxp_csi_handle_event(svc, nullptr);
    rc[23] = hxp_csi_unregister(svc);
  });
  ASSERT_EQ(chip.run_until_idle(), sim::Core::Stop::Idle);
  State& s = g_state;
  EXPECT_EQ(rc[0], HXPS_OK);
  EXPECT_EQ(svc, 1u);
  ASSERT_EQ(s.xps.size(), 2u);
  EXPECT_EQ(s.regs, (std::vector<uint32_t>{0x0F, 0x301, 0x0F, 0x301}));
  EXPECT_EQ(s.max_rx, 65271u + 7);
  EXPECT_EQ(rc[1], HXPS_OK);
  EXPECT_EQ(s.unknowns, (std::vector<uint32_t>{0x1001, 0x21}));
  EXPECT_EQ(s.unknown_body, (Bytes{9, 8, 7}));
  EXPECT_EQ(rc[2], HXPS_OK);
  EXPECT_EQ(rc[3], 0x1234u);
  EXPECT_EQ(rc[4], HXPS_BAD_HANDLE);
  EXPECT_EQ(rc[5], HXPS_OK);
  EXPECT_EQ(rc[6], HXPS_BAD_HANDLE);
  EXPECT_EQ(rc[7], HXPS_BAD_HANDLE);
  EXPECT_EQ(rc[8], HXPS_INTERNAL);
  EXPECT_EQ(rc[9], HXPS_OK);
  EXPECT_EQ(s.connects, (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(s.requests, (std::vector<uint32_t>{0x1001, 0x05, 0x1002, 0x05}));
  EXPECT_EQ(rc[10], HXPS_OK);
  EXPECT_EQ(rc[11], HXPS_OK);
  EXPECT_EQ(rc[12], HXPS_BAD_HANDLE);
  EXPECT_EQ(rc[13], HXPS_OK);
  EXPECT_EQ(rc[14], HXPS_BAD_HANDLE);
  EXPECT_EQ(rc[15], HXPS_BUSY);
  EXPECT_EQ(rc[16], HXPS_OK);
  const Bytes a(kA, kA + 4), b(kB, kB + 4);
  const std::vector<Sent> want = {
      {0, a, header(2, 0x1234, 0x21, {5, 6}), 0},
      {0, a, header(4, 1, 0x30, {1}), 1},
      {0, a, header(4, 2, 0x30, {2}), 1},
      {0, a, header(4, 3, 0x31, {}), 1},
      {1, b, header(4, 1, 0x31, {}), 0xFF},
      {1, b, header(4, 2, 0x32, {}), 0xFF},
      {1, b, header(4, 2, 0x32, {}), 0xFF},
  };
  ASSERT_EQ(s.sent.size(), want.size());
  for (size_t i = 0; i < want.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(s.sent[i].xport, want[i].xport);
    EXPECT_EQ(s.sent[i].addr, want[i].addr);
    EXPECT_EQ(s.sent[i].msg, want[i].msg);
    EXPECT_EQ(s.sent[i].flags, want[i].flags);
  }
  EXPECT_EQ(s.resumes, (std::vector<uint32_t>{1, 0x1001}));
  EXPECT_EQ(rc[17], 1u);
  EXPECT_EQ(rc[18], 0u);
  EXPECT_EQ(s.disconnects, (std::vector<uintptr_t>{0x1001}));
  EXPECT_EQ(rc[19], HXPS_BAD_HANDLE);
  EXPECT_EQ(rc[20], 1u);
  EXPECT_EQ(rc[21], HXPS_OK);
  EXPECT_EQ(s.unregs, 2u);
  EXPECT_EQ(s.closes, 2u);
  EXPECT_EQ(rc[22], HXPS_BAD_HANDLE);
  EXPECT_EQ(rc[23], HXPS_BAD_HANDLE);
}

// Every cause of an error response, each answered with the request's ids and the
// result TLV {result 1, error}.
FW_TEST(HxpFramework, ErrorResponsesCarryTheErrorOfTheirCause) {
  static std::vector<Bytes> got;
  static std::vector<uint32_t> results;
  g_st = &g_state;
  boot_with_heap(chip, [] {
    State& s = *g_st;
    hxp_csi_add_transport(&kWithFlags, nullptr);
    hxp_csi_options opt{};
    opt.flags = HXPS_OPT_UNKNOWN_MSG | HXPS_OPT_PRE_REQUEST;
    opt.unknown_msg = on_unknown;
    opt.pre_request = on_pre;
    hxp_csi_service_handle with = 0, without = 0;
    hxp_csi_register(&kSvc, on_connect, on_disconnect, on_request, nullptr, nullptr, &opt, &with);
    hxp_csi_register(&kSvc, on_connect, on_disconnect, on_request, nullptr, nullptr, nullptr, &without);
    hxp_csi_add_generic_handler(5, on_generic);
    struct Case {
      uint32_t xport;
      uint32_t connect, pre, unknown, request, generic;
      uint16_t id;
      int len;  // header length, -1: the body's
    } cases[] = {
        {0, 0, 0, 0, 0, 1, 0x21, 5},  // length differs
        {0, 1, 0, 0, 0, 1, 0x05, -1},  // connect refused
        {0, 2, 0, 0, 0, 1, 0x05, -1},  // connect without memory
        {0, 0, 7, 0, 0, 1, 0x05, -1},  // pre-request refuses
        {0, 0, 5, 0, 0, 1, 0x05, -1},  // pre-request takes it: no answer
        {0, 0, 0, 1, 0, 1, 0x21, -1},  // unknown-message handler fails
        {1, 0, 0, 0, 0, 1, 0x21, -1},  // unknown and no handler
        {1, 0, 0, 0, 1, 1, 0x05, -1},  // request callback results through the table
        {1, 0, 0, 0, 2, 1, 0x05, -1},
        {1, 0, 0, 0, 3, 1, 0x05, -1},
        {1, 0, 0, 0, 4, 1, 0x05, -1},
        {1, 0, 0, 0, 5, 1, 0x05, -1},
        {1, 0, 0, 0, 6, 1, 0x05, -1},
        {1, 0, 0, 0, 7, 1, 0x05, -1},
        {1, 0, 0, 0, 0x104, 1, 0x05, -1},
        {1, 0, 0, 0, 4, 0, 0x05, -1},  // a generic handler that answered
        {1, 0, 0, 0, 0, 1, 0x01, -1},  // a body without its mandatory TLV does not decode
    };
    uint8_t addr[4] = {7, 7, 7, 0};
    uint16_t txn = 0x500;
    for (const Case& c : cases) {
      s.connect_result = c.connect;
      s.pre_result = c.pre;
      s.unknown_result = c.unknown;
      s.request_result = c.request;
      s.generic_result = c.generic;
      addr[3]++;  // a new client each time
      s.sent.clear();
      results.push_back(recv(c.xport, addr, header(0, txn++, c.id, {}, c.len)));
      got.push_back(s.sent.empty() ? Bytes{} : s.sent.back().msg);
    }
    // Not a request, and too short for a header.
    s.sent.clear();
    recv(0, addr, header(4, 0x600, 0x05, {}));
    got.push_back(s.sent.empty() ? Bytes{} : s.sent.back().msg);
    s.sent.clear();
    results.push_back(hxp_csi_xport_recv(s.xps[0], addr, Bytes{0, 0, 0}.data(), 3, nullptr, nullptr));
    got.push_back(s.sent.empty() ? Bytes{} : s.sent.back().msg);
  });
  ASSERT_EQ(chip.run_until_idle(), sim::Core::Stop::Idle);
  const std::vector<Bytes> want = {
      error_rsp(0x500, 0x21, 2),  error_rsp(0x501, 0x05, 5),  error_rsp(0x502, 0x05, 2),
      error_rsp(0x503, 0x05, 94), {},                         error_rsp(0x505, 0x21, 3),
      error_rsp(0x506, 0x21, 58), error_rsp(0x507, 0x05, 5),  error_rsp(0x508, 0x05, 2),
      error_rsp(0x509, 0x05, 3),  error_rsp(0x50A, 0x05, 94), error_rsp(0x50B, 0x05, 3),
      error_rsp(0x50C, 0x05, 0),  error_rsp(0x50D, 0x05, 3),  error_rsp(0x50E, 0x05, 94),
      {},                         error_rsp(0x510, 0x01, 58), error_rsp(0x600, 0x05, 1),
      {},
  };
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); i++) EXPECT_EQ(got[i], want[i]) << i;
  for (size_t i = 0; i + 1 < results.size(); i++) EXPECT_EQ(results[i], HXPS_OK) << i;
  EXPECT_EQ(results.back(), HXPS_INTERNAL);
  // The generic handler saw id 5 of instance 0 each time it was asked.
  ASSERT_GE(g_state.generics.size(), 2u);
  EXPECT_EQ(g_state.generics[0], 0u);
  EXPECT_EQ(g_state.generics[1], 5u);
}

// Registration refuses missing arguments, and a service that no transport
// registered closes what it opened.
FW_TEST(HxpFramework, RegistrationNeedsItsArgumentsAndOneTransport) {
  static uint32_t rc[6];
  static hxp_csi_service_handle out = 9;
  g_st = &g_state;
  boot_with_heap(chip, [] {
    rc[0] = hxp_csi_register(&kSvc, on_connect, on_disconnect, on_request, nullptr, nullptr, nullptr, &out);
    rc[5] = out;
    hxp_csi_add_transport(&kWithFlags, nullptr);
    rc[1] = hxp_csi_register(nullptr, on_connect, on_disconnect, on_request, nullptr, nullptr, nullptr, &out);
    rc[2] = hxp_csi_register(&kSvc, on_connect, on_disconnect, nullptr, nullptr, nullptr, nullptr, &out);
    g_st->reg_result = 1;
    rc[3] = hxp_csi_register(&kSvc, on_connect, on_disconnect, on_request, nullptr, nullptr, nullptr, &out);
    g_st->reg_result = 0;
    rc[4] = hxp_csi_register_default(&kSvc, on_connect, on_disconnect, on_request, nullptr, nullptr, &out);
  });
  ASSERT_EQ(chip.run_until_idle(), sim::Core::Stop::Idle);
  EXPECT_EQ(rc[0], HXPS_INTERNAL);  // no transport was ever added
  EXPECT_EQ(rc[5], 0u);
  EXPECT_EQ(rc[1], HXPS_INTERNAL);
  EXPECT_EQ(rc[2], HXPS_INTERNAL);
  EXPECT_EQ(rc[3], HXPS_INTERNAL);
  EXPECT_EQ(g_state.closes, 1u);
  EXPECT_EQ(rc[4], HXPS_OK);
  EXPECT_EQ(out, 1u);  // the refused service took no handle
  EXPECT_EQ(g_state.regs, (std::vector<uint32_t>{0x0F, 1, 0x0F, 1}));
}

namespace {

std::vector<hxp_csi_xport_options> g_opened_with;
std::vector<void*> g_opened_data;
void* f_open_ex(void* data, hxp_csi_xport* xp, uint32_t max_rx, hxp_os_params* os, const hxp_csi_xport_options* o) {
  g_opened_with.push_back(*o);
  g_opened_data.push_back(data);
  return f_open(data, xp, max_rx, os);
}
const hxp_csi_xport_ops kWithOptions = {nullptr, f_reg, f_unreg, nullptr, nullptr, f_close, f_addr_len, f_open_ex, f_send_ex};

}  // namespace

// At most ten transports are kept (the same operations with other data are another
// transport); each is opened with the service's options. A raw body longer than a
// header can state is refused.
FW_TEST(HxpFramework, TenTransportsAtMostEachOpenedWithTheServiceOptions) {
  static int data[11];
  static uint32_t rc[4];
  g_st = &g_state;
  boot_with_heap(chip, [] {
    for (int& d : data) hxp_csi_add_transport(&kWithOptions, &d);
    hxp_csi_add_transport(&kWithOptions, &data[0]);  // already there
    hxp_csi_options opt{};
    opt.flags = HXPS_OPT_MAX_INDS | HXPS_OPT_PORT_OPTIONS;
    opt.max_outstanding_inds = 12;
    opt.port_options[0] = 0xA5;
    opt.port_options[1] = 0x5A00;
    hxp_csi_service_handle a = 0, b = 0;
    rc[0] = hxp_csi_register(&kSvc, on_connect, on_disconnect, on_request, nullptr, nullptr, &opt, &a);
    opt.flags = HXPS_OPT_MAX_INDS;
    opt.max_outstanding_inds = 0;  // 0 keeps the default
    rc[1] = hxp_csi_register(&kSvc, on_connect, on_disconnect, on_request, nullptr, nullptr, &opt, &b);
    recv(0, kA, header(0, 1, 0x05, {}));
    static uint8_t big[0x10000];
    rc[2] = hxp_csi_send_encoded_ind(1, 0x30, big, sizeof big);
    rc[3] = hxp_csi_send_encoded_ind(1, 0x30, big, 0xFFFF);
  });
  ASSERT_EQ(chip.run_until_idle(), sim::Core::Stop::Idle);
  EXPECT_EQ(rc[0], HXPS_OK);
  EXPECT_EQ(rc[1], HXPS_OK);
  ASSERT_EQ(g_opened_with.size(), 20u);
  for (uint32_t i = 0; i < 10; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(g_opened_data[i], &data[i]);
    EXPECT_EQ(g_opened_with[i].max_outstanding_inds, 12u);
    EXPECT_EQ(g_opened_with[i].port_options[0], 0xA5u);
    EXPECT_EQ(g_opened_with[i].port_options[1], 0x5A00u);
    EXPECT_EQ(g_opened_with[i].port_options_given, 1u);
    EXPECT_EQ(g_opened_with[10 + i].max_outstanding_inds, 30u);
    EXPECT_EQ(g_opened_with[10 + i].port_options_given, 0u);
  }
  EXPECT_EQ(rc[2], HXPS_BAD_ARGS);
  EXPECT_EQ(rc[3], HXPS_OK);
  ASSERT_EQ(g_state.sent.size(), 1u);
  EXPECT_EQ(g_state.sent[0].msg.size(), 7u + 0xFFFF);
  EXPECT_EQ(g_state.sent[0].msg[5], 0xFF);
  EXPECT_EQ(g_state.sent[0].msg[6], 0xFF);
}
