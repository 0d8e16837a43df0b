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

// Every lookup gives the registry's lock back: another task's call afterwards goes through.
FW_TEST(HxpCsiRegistry, ALookupLeavesTheRegistryFreeForAnotherTask) {
  g_other_added = false;
  boot_with_heap(chip, [] {
    hxp_csi_registry_init();
    hxp_csi_registry_add(&kA, 0, &kTable1);
    hxp_csi_registry_free(hxp_csi_registry_copy_all());
    hxp_csi_registry_free(hxp_csi_registry_find(&kA, 0));
    kernel_test::define(g_other, 150, other_task, "OTHER");  // more important: runs at once
    EXPECT_TRUE(g_other_added);
  });
  chip.run_until_idle();
  EXPECT_TRUE(g_other_added);
}
