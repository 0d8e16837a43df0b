// The registry of supported messages as a unit: no service of this system fills it, so
// nothing reaches it on the road. Entries by (service, instance), copies handed out,
// removal, the two lifecycle calls, and the generic handlers passing a service without
// an entry on to its own callback.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "chip.h"
#include "chip_io.h"
#include "firmware_test.h"
#include "hxp_csi.h"
#include "hxp_idl.h"
#include "kernel_test_support.h"
#include "sys_heap.h"

namespace {

// Only the identity of a service object is read: library version 5 (which has a
// minor version), IDL major version, service id; minor version 5.
hxp_service_object service(uint32_t id, uint32_t idl_major) {
  return {5, idl_major, id, 100, {0, 0, 0}, {nullptr, nullptr, nullptr}, nullptr, 5, nullptr};
}
const hxp_service_object kA = service(0x0F, 1), kB = service(0x10, 1), kA2 = service(0x0F, 2);
// Library version 4 has no minor version: its entries record 0.
const hxp_service_object kOld = {4, 1, 0x11, 100, {0, 0, 0}, {nullptr, nullptr, nullptr}, nullptr, 5, nullptr};
const uint32_t kSupported[] = {1, 0, 1};
const hxp_csi_support_table kTable1 = {2, kSupported, nullptr}, kTable2 = {0, kSupported, nullptr};

using Row = std::tuple<uint32_t, uint32_t, uint32_t, uint32_t, const hxp_csi_support_table*>;
// The list's rows (service id, instance, IDL major, minor, table), sorted; frees the list.
// (Which order the registry keeps is its own: only the copies' reverse order is given.)
std::vector<Row> rows(hxp_csi_registry_entry* list) {
  std::vector<Row> out;
  for (hxp_csi_registry_entry* e = list; e; e = e->next)
    out.emplace_back(e->service_id, e->instance, e->idl_major, e->idl_minor, e->table);
  hxp_csi_registry_free(list);
  std::sort(out.begin(), out.end());
  return out;
}

// A kernel-only boot with the system heap the registry allocates its entries from.
void (*g_body)();
void boot_with_heap(sim::Chip& chip, void (*body)()) {
  g_body = body;
  kernel_test::boot_kernel(chip, [] {
    auto* mem = static_cast<uint8_t*>(chip_to_host(sim::kHeapPhysBase, sim::kHeapPhysSize));
    sys_heap_init(mem, mem + sim::kHeapPhysSize);
    g_body();
  });
}

}  // namespace

FW_TEST(HxpCsiRegistry, EntriesByServiceAndInstanceFromInitToDeinit) {
  boot_with_heap(chip, [] {
    // Before initialisation every call does nothing and lookups are empty.
    hxp_csi_registry_add(&kA, 0, &kTable1);
    EXPECT_TRUE(rows(hxp_csi_registry_copy_all()).empty());
    EXPECT_TRUE(rows(hxp_csi_registry_find(&kA, 0)).empty());
    const uint32_t used_before = sys_mem_heap.used_bytes;
    hxp_csi_registry_init();
    hxp_csi_registry_add(&kA, 0, &kTable1);
    hxp_csi_registry_add(&kB, 0, &kTable1);
    hxp_csi_registry_add(&kA, 1, &kTable2);
    hxp_csi_registry_add(&kA, 0, &kTable2);
    hxp_csi_registry_add(nullptr, 0, &kTable1);  // no service object: nothing added
    hxp_csi_registry_add(&kOld, 0, &kTable1);
    hxp_csi_registry_init();                     // a second call keeps the entries
    struct Case {
      const hxp_service_object* svc;
      uint32_t instance;
      std::vector<Row> want;
    };
    const Case cases[] = {
        {&kA, 0, {{0x0F, 0, 1, 5, &kTable1}, {0x0F, 0, 1, 5, &kTable2}}},
        {&kA, 1, {{0x0F, 1, 1, 5, &kTable2}}},
        {&kB, 0, {{0x10, 0, 1, 5, &kTable1}}},
        {&kB, 1, {}},
        {&kOld, 0, {{0x11, 0, 1, 0, &kTable1}}},
        {&kA2, 0, {}},  // another IDL major version of the service
        {nullptr, 0, {}},
    };
    for (Case c : cases) {
      std::sort(c.want.begin(), c.want.end());
      EXPECT_EQ(rows(hxp_csi_registry_find(c.svc, c.instance)), c.want)
          << "service " << (c.svc ? c.svc->service_id : 0) << " instance " << c.instance;
    }
    EXPECT_EQ(rows(hxp_csi_registry_copy_all()).size(), 5u);
    // Copies are the caller's: freeing them leaves the registry whole.
    EXPECT_EQ(rows(hxp_csi_registry_copy_all()).size(), 5u);
    hxp_csi_registry_remove(&kOld, 0);
    hxp_csi_registry_remove(&kA, 0);  // both entries of (0x0F, 0) go
    std::vector<Row> left = {{0x0F, 1, 1, 5, &kTable2}, {0x10, 0, 1, 5, &kTable1}};
    std::sort(left.begin(), left.end());
    EXPECT_EQ(rows(hxp_csi_registry_copy_all()), left);
    hxp_csi_registry_remove(&kB, 1);  // no such entry
    EXPECT_EQ(rows(hxp_csi_registry_copy_all()).size(), 2u);
    hxp_csi_registry_deinit();
    EXPECT_EQ(sys_mem_heap.used_bytes, used_before);  // every entry freed
    EXPECT_TRUE(rows(hxp_csi_registry_copy_all()).empty());
    hxp_csi_registry_add(&kA, 0, &kTable1);  // after deinit: nothing again
    EXPECT_TRUE(rows(hxp_csi_registry_find(&kA, 0)).empty());
  });
  chip.run_until_idle();
}

FW_TEST(HxpCsiRegistry, GenericHandlersLeaveAServiceWithoutAnEntryToItsOwnCallback) {
  boot_with_heap(chip, [] {
    hxp_csi_registry_init();
    hxp_csi_registry_add(&kB, 0, &kTable1);
    uint16_t asked = 0;
    EXPECT_EQ(hxp_csi_supported_msgs_handler(&kA, 0, HXP_CSI_SUPPORTED_MSGS, 0, nullptr, 0),
              static_cast<uint32_t>(HXPS_INTERNAL));
    EXPECT_EQ(hxp_csi_supported_fields_handler(&kA, 0, HXP_CSI_SUPPORTED_FIELDS, 0, &asked, sizeof asked),
              static_cast<uint32_t>(HXPS_INTERNAL));
    // A service with an entry is answered by the handler itself.
    EXPECT_EQ(hxp_csi_supported_msgs_handler(&kB, 0, HXP_CSI_SUPPORTED_MSGS, 0, nullptr, 0),
              static_cast<uint32_t>(HXPS_OK));
    hxp_csi_registry_deinit();
  });
  chip.run_until_idle();
}

namespace {
kernel_test::TaskSlot g_other;
bool g_other_added;
void other_task(oru_task_param_type) {
  hxp_csi_registry_add(&kB, 0, &kTable1);
  g_other_added = true;
}
}  // namespace

// Every lookup and removal gives the registry's lock back: another task's call afterwards goes through.
FW_TEST(HxpCsiRegistry, ALookupLeavesTheRegistryFreeForAnotherTask) {
  g_other_added = false;
  boot_with_heap(chip, [] {
    hxp_csi_registry_init();
    hxp_csi_registry_add(&kA, 0, &kTable1);
    hxp_csi_registry_free(hxp_csi_registry_copy_all());
    hxp_csi_registry_free(hxp_csi_registry_find(&kA, 0));
    hxp_csi_registry_remove(&kA, 1);  // no such entry: the walk ends and gives the lock back
    kernel_test::define(g_other, 150, other_task, "OTHER");  // more important: runs at once
    EXPECT_TRUE(g_other_added);
  });
  chip.run_until_idle();
  EXPECT_TRUE(g_other_added);
}

// --- The generic handlers answering through the framework -----------------------------------
namespace {

using Bytes = std::vector<uint8_t>;

// A transport of the test's own: one open record, every message sent kept.
hxp_csi_xport* g_xp;
std::vector<Bytes> g_sent;
void* t_open(void*, hxp_csi_xport* xp, uint32_t, hxp_os_params*) { return g_xp = xp; }
uint32_t t_reg(void*, uint32_t, uint32_t) { return 0; }
uint32_t t_send(void*, const void*, const uint8_t* buf, uint32_t len, void**) {
  g_sent.emplace_back(buf, buf + len);
  return 0;
}
void t_close(void* h) { hxp_csi_xport_closed(static_cast<hxp_csi_xport*>(h)); }
uint32_t t_addr_len() { return 4; }
const hxp_csi_xport_ops kXport = {t_open, t_reg, t_reg, t_send, nullptr, t_close, t_addr_len, nullptr, nullptr};

uint32_t g_own_callback;  // requests the service's own callback saw
uint32_t on_connect(hxp_csi_client_handle, void*, void** conn) { return *conn = nullptr, 0u; }
void on_disconnect(void*, void*) {}
uint32_t on_request(void*, hxp_csi_req_handle, uint32_t, void*, uint32_t, void*) {
  g_own_callback++;
  return HXPS_CB_INTERNAL;
}

// Service 0x12, IDL 1, with the generic messages described:
//  request 30: no body; request 31: mandatory TLV 0x01 {u16 message id};
//  response 30 {i32 result, i32 error; u8 valid at 8; u32 length at 12; u8 mask[8192] at 16}:
//    TLV 0x02 the result, optional TLV 0x10 the mask with a 2-byte count;
//  response 31 {i32 result, i32 error; three of {u8 valid; u32 length; u8 mask[32]} at 8, 48, 88}:
//    TLV 0x02 the result, optional TLVs 0x10, 0x11, 0x12 the masks with a 1-byte count.
const uint8_t kReq31[] = {0x81, 0x01, 0x00};
const uint8_t kResp30[] = {0x02, 0x07, 0x00, 0x00, 0x01, 0xC8, 0x10, 0x70, 0x10, 0x00, 0x20, 0x04};
const uint8_t kResp31[] = {0x02, 0x07, 0x00, 0x00, 0x01,  //
                           0x48, 0x10, 0x50, 0x10, 0x20, 0x04, 0x48, 0x11, 0x50, 0x38, 0x20, 0x04,
                           0xC8, 0x12, 0x50, 0x60, 0x20, 0x04};
const hxp_message_desc kGenericMsgs[] = {{0, nullptr}, {4, kReq31}, {8208, kResp30}, {128, kResp31}};
extern const hxp_type_table kGenericTable;
const hxp_type_table* const kGenericRefs[] = {&kGenericTable, &hxp_common_type_table};
const hxp_type_table kGenericTable = {0, 4, 2, nullptr, kGenericMsgs, kGenericRefs, nullptr};
const hxp_service_msg_entry kGenericReqs[] = {{30, 0x000, 0}, {31, 0x001, 5}};
const hxp_service_msg_entry kGenericResps[] = {{30, 0x002, 8204}, {31, 0x003, 115}};
const hxp_service_object kGeneric = {5, 1, 0x12, 9000, {2, 2, 0}, {kGenericReqs, kGenericResps, nullptr},
                                     &kGenericTable, 5, nullptr};
hxp_csi_service_handle g_svc;

const uint8_t kClient[4] = {7, 0, 0, 0xC0};
uint16_t g_txn = 0x100;
// Sends one request and returns the TLVs of its answer (type -> value); empty when none came.
std::vector<std::pair<uint8_t, Bytes>> ask(uint16_t msg_id, const Bytes& body) {
  const uint16_t txn = ++g_txn;
  Bytes m = {0, static_cast<uint8_t>(txn), static_cast<uint8_t>(txn >> 8), static_cast<uint8_t>(msg_id),
             static_cast<uint8_t>(msg_id >> 8), static_cast<uint8_t>(body.size()),
             static_cast<uint8_t>(body.size() >> 8)};
  m.insert(m.end(), body.begin(), body.end());
  g_sent.clear();
  hxp_csi_xport_recv(g_xp, kClient, m.data(), static_cast<uint32_t>(m.size()), nullptr, nullptr);
  std::vector<std::pair<uint8_t, Bytes>> out;
  if (g_sent.size() != 1) return out;
  const Bytes& r = g_sent[0];
  EXPECT_EQ(r[0], 2);  // a response to this request
  EXPECT_EQ(r[1] | r[2] << 8, txn);
  EXPECT_EQ(r[3] | r[4] << 8, msg_id);
  EXPECT_EQ(static_cast<size_t>(r[5] | r[6] << 8), r.size() - 7);
  for (size_t i = 7; i + 3 <= r.size();) {
    size_t n = r[i + 1] | r[i + 2] << 8;
    out.emplace_back(r[i], Bytes(r.begin() + static_cast<long>(i) + 3, r.begin() + static_cast<long>(i + 3 + n)));
    i += 3 + n;
  }
  return out;
}
Bytes ask_fields(uint16_t id) { return {0x01, 0x02, 0x00, static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8)}; }
const Bytes kOk = {0, 0, 0, 0};
Bytes failed(uint8_t error) { return {1, 0, error, 0}; }
Bytes counted(std::initializer_list<uint8_t> b, bool two_byte_count) {
  Bytes v = {static_cast<uint8_t>(b.size())};
  if (two_byte_count) v.push_back(static_cast<uint8_t>(b.size() >> 8));
  v.insert(v.end(), b.begin(), b.end());
  return v;
}

// Boots, registers the service as instance 2 with the generic handlers, then runs `body`.
void with_generic_service(sim::Chip& chip, void (*body)()) {
  static void (*s_body)();
  s_body = body;
  boot_with_heap(chip, [] {
    hxp_csi_registry_init();
    hxp_csi_add_transport(&kXport, nullptr);
    hxp_csi_add_generic_handler(HXP_CSI_SUPPORTED_MSGS, hxp_csi_supported_msgs_handler);
    hxp_csi_add_generic_handler(HXP_CSI_SUPPORTED_FIELDS, hxp_csi_supported_fields_handler);
    hxp_csi_options opt{};
    opt.flags = HXPS_OPT_INSTANCE;
    opt.instance = 2;
    ASSERT_EQ(hxp_csi_register(&kGeneric, on_connect, on_disconnect, on_request, nullptr, nullptr, &opt, &g_svc),
              HXPS_OK);
    ASSERT_NE(g_xp, nullptr);
    s_body();
  });
  ASSERT_EQ(chip.run_until_idle(), sim::Core::Stop::Idle);
}

}  // namespace

// Message 30: bit i of the mask (byte i / 8, bit i mod 8) for each supported id, the
// mask as long as the highest id needs; more than 8192 bytes of mask is error 3.
FW_TEST(HxpCsiRegistry, SupportedMessagesAnswerTheMaskOfTheEntrysTable) {
  with_generic_service(chip, [] {
    static std::vector<uint32_t> words;
    struct Case {
      uint32_t highest;
      std::vector<uint32_t> ids;  // supported
      bool table;
      Bytes result, mask;  // mask: the TLV 0x10 value, empty when absent
    };
    const Case cases[] = {
        {10, {0, 3, 8, 10}, true, kOk, counted({0x09, 0x05}, true)},
        {7, {7}, true, kOk, counted({0x80}, true)},
        {8, {1}, true, kOk, counted({0x02, 0x00}, true)},
        {0, {}, true, kOk, counted({0x00}, true)},
        {65535, {65535}, true, kOk, {}},  // 8192 bytes: the largest mask
        {65536, {0}, true, failed(3), {}},
        {0, {}, false, failed(3), {}},
    };
    static uint32_t used_after_first;  // the client's record stays from the first request on
    used_after_first = 0;
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "highest " << c.highest << (c.table ? "" : " no table"));
      words.assign(c.highest + 1, 0);
      for (uint32_t id : c.ids) words[id] = 1;
      const hxp_csi_support_table table = {c.highest, words.data(), nullptr};
      hxp_csi_registry_add(&kGeneric, 2, c.table ? &table : nullptr);
      auto got = ask(30, {});
      hxp_csi_registry_remove(&kGeneric, 2);
      if (!used_after_first) used_after_first = sys_mem_heap.used_bytes;
      EXPECT_EQ(sys_mem_heap.used_bytes, used_after_first);  // the entry's copy and the answer freed
      ASSERT_FALSE(got.empty());
      EXPECT_EQ(got[0], std::make_pair(uint8_t{2}, c.result));
      if (c.highest == 65535) {
        ASSERT_EQ(got.size(), 2u);
        Bytes want(8194, 0);
        want[0] = 0x00, want[1] = 0x20, want[8193] = 0x80;
        EXPECT_EQ(got[1].second, want);
      } else if (!c.mask.empty()) {
        EXPECT_EQ(got, (std::vector<std::pair<uint8_t, Bytes>>{{2, c.result}, {0x10, c.mask}}));
      }
    }
    // The entry of another instance does not answer for this one: the service's own callback does.
    const hxp_csi_support_table other = {3, words.data(), nullptr};
    hxp_csi_registry_add(&kGeneric, 0, &other);
    g_own_callback = 0;
    auto got = ask(30, {});
    EXPECT_EQ(g_own_callback, 1u);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0].first, 2);
    EXPECT_NE(got[0].second, kOk);
  });
}

// Message 31: the asked id's field masks by kind (request 0x10, response 0x11,
// indication 0x12), words laid out as little-endian bytes, trailing zero bytes trimmed;
// more than 32 bytes is error 3, an id beyond the table or without a description 42.
FW_TEST(HxpCsiRegistry, SupportedFieldsAnswerTheMasksOfTheAskedMessage) {
  with_generic_service(chip, [] {
    static const uint32_t kOne[] = {0x00000201};
    static const uint32_t kTwo[] = {0, 0x80000000u};
    static const uint32_t kFull[] = {1, 0, 0, 0, 0, 0, 0, 0x01000000};          // byte 31 set
    static const uint32_t kNinthZero[] = {0x00FF0000, 0, 0, 0, 0, 0, 0, 0, 0};  // 36 bytes, last four zero
    static const uint32_t kNinthSet[] = {1, 0, 0, 0, 0, 0, 0, 0, 0x00000100};
    static const uint32_t kZero[] = {0};
    static const uint32_t kTenthSet[] = {0x00FF0000, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF};  // 9 words described
    static const hxp_csi_msg_support kFields[] = {
        {{{1, kOne}, {2, kTwo}, {0, nullptr}}},       // id 0: request and response
        {{{0, nullptr}, {0, nullptr}, {8, kFull}}},   // id 1: indication only, all 32 bytes
        {{{9, kNinthZero}, {0, nullptr}, {0, nullptr}}},
        {{{9, kNinthSet}, {0, nullptr}, {0, nullptr}}},
        {{{0, kOne}, {0, nullptr}, {0, nullptr}}},    // id 4: no description at all
        {{{1, kZero}, {0, nullptr}, {0, nullptr}}},   // id 5: a description of zeros
        {{{9, kTenthSet}, {0, nullptr}, {0, nullptr}}},  // id 6: the word after it is not its own
    };
    static const uint32_t kSupported[7] = {1, 1, 1, 1, 1, 1, 1};
    static const hxp_csi_support_table table = {6, kSupported, kFields};
    static const hxp_csi_support_table no_fields = {6, kSupported, nullptr};
    hxp_csi_registry_add(&kGeneric, 2, &table);
    using Tlvs = std::vector<std::pair<uint8_t, Bytes>>;
    Bytes full(33, 0);
    full[0] = 32, full[1] = 1, full[32] = 1;
    struct Case {
      uint16_t id;
      Tlvs want;  // for a failure only the result TLV is compared
    };
    const Case cases[] = {
        {0, {{2, kOk}, {0x10, counted({0x01, 0x02}, false)}, {0x11, counted({0, 0, 0, 0, 0, 0, 0, 0x80}, false)}}},
        {1, {{2, kOk}, {0x12, full}}},
        {2, {{2, kOk}, {0x10, counted({0x00, 0x00, 0xFF}, false)}}},
        {3, {{2, failed(3)}}},
        {4, {{2, failed(42)}}},
        {5, {{2, kOk}, {0x10, counted({}, false)}}},
        {6, {{2, kOk}, {0x10, counted({0x00, 0x00, 0xFF}, false)}}},
        {7, {{2, failed(42)}}},  // beyond the highest id
        {300, {{2, failed(42)}}},
    };
    static uint32_t used_after_first;  // the client's record stays from the first request on
    used_after_first = 0;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.id);
      auto got = ask(31, ask_fields(c.id));
      if (!used_after_first) used_after_first = sys_mem_heap.used_bytes;
      EXPECT_EQ(sys_mem_heap.used_bytes, used_after_first);  // the entry's copy freed
      ASSERT_FALSE(got.empty());
      if (c.want.size() == 1) {
        EXPECT_EQ(got[0], c.want[0]);
      } else {
        EXPECT_EQ(got, c.want);
      }
    }
    hxp_csi_registry_remove(&kGeneric, 2);
    hxp_csi_registry_add(&kGeneric, 2, &no_fields);  // a table without descriptions
    auto got = ask(31, ask_fields(0));
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0], std::make_pair(uint8_t{2}, failed(42)));
  });
}
