// The DalTF driver (device 0x0200008c): its operation table, building and tearing
// down the framework on the first attach and the last detach, the registry's
// operations with the change counter that keeps host and firmware in step, and
// the packed list, list walk and help texts the host reads.
#include <cstring>

#include "dal_props.h"
#include "tf_internal.h"

namespace {

// The context handed to DALFW_AttachToDevice, with the device state behind it. tf_device_of casts
// a client's pDALDevCtxt straight to tf_device, and the initializer of g_drv gives
// sizeof(tf_device) as the context size, so the two must change together.
struct tf_driver {
  DALDrvCtxt base;
  tf_device dev;
};
tf_driver g_drv = {{nullptr, nullptr, 1, sizeof(tf_device), 0, 0}, {}};
tf_device* g_device;  // set once the framework is built
// Handle through which DalTF_AddTests and DalTF_RemoveTests reach the driver; while it is null,
// both answer -1 for a list that is not null.
DalDeviceHandle* g_suite_handle;

constexpr uint32_t kVersion = 0x00020003;

// --- Building -------------------------------------------------------------------------
int32_t build_core(tf_core* core) {
  // The id map's critical section and the OSAL come up first and are undone by hand here, because
  // the staged cleanup further down covers just what is built after them.
  if (!core) {
    tf_osal_print(1, "Invalid tf layer.\n");
    return -1;
  }
  tf_id_map_crit_init();
  if (tf_osal_init() != 0) {
    tf_osal_print(1, "Error initializing osal layer\n");
    tf_id_map_crit_delete();
    return -1;
  }
  std::memset(core, 0, sizeof *core);
  // Number of the stage being tried: 0 configuration, 1 registry, 2 runs, 3 id map, 4 output. Each
  // ++step runs before its init call, so on failure the stages below step are complete and the
  // failing one is not. If tf_runs_init fails, step is 2 and the registry alone is deinitialized
  // before the configuration is freed.
  int step = 0;
  core->config = static_cast<tf_config*>(tf_osal_malloc(sizeof(tf_config)));
  if (!core->config || tf_config_load(core->config) != 0) {
    tf_osal_print(1, "Error getting properties\n");
  } else if (++step, tf_registry_init(&core->registry, core->config->max_tests,
                                      core->config->instances_per_test) != 0) {
    tf_osal_print(1, "Error initializing test manager\n");
  } else if (++step, tf_runs_init(&core->runs, core->config->instances_per_test) != 0) {
    tf_osal_print(1, "Error initializing run manager\n");
  } else if (++step, tf_id_map_init(core->config->instances_per_test) != 0) {
    tf_osal_print(1, "Error initializing test id map\n");
  } else if (++step, tf_output_init(core->config->max_output_line, core->config->queue_units,
                                    core->config->queue_overwrite) != 0) {
    tf_osal_print(1, "Error initializing msg layer.\n");
  } else {
    return 0;
  }
  // Undone in reverse order of building. A new stage needs its own ++step above and a matching
  // threshold here, one higher than the number of the stage it undoes.
  if (step >= 4) tf_id_map_deinit();
  if (step >= 3) tf_runs_deinit(&core->runs);
  if (step >= 2) tf_registry_deinit(&core->registry);
  tf_osal_free(core->config);
  core->config = nullptr;
  tf_osal_deinit();
  tf_id_map_crit_delete();
  return -1;
}

// Counterpart of a build_core that returned 0; a failed build has already cleaned up after itself
// and must not come here. The OSAL and the critical section go last, as they came first.
void teardown_core(tf_core* core) {
  tf_output_deinit();
  tf_registry_deinit(&core->registry);
  tf_id_map_deinit();
  tf_runs_deinit(&core->runs);
  tf_osal_free(core->config);
  core->config = nullptr;
  tf_osal_deinit();
  tf_id_map_crit_delete();
}

// The record owns its text, which has to be freed while the record can still be read.
void free_list_record(tf_start_list* rec) {
  if (rec) tf_osal_free(rec->text);
  tf_osal_free(rec);
}

DALResult Drv_Init(DalDeviceHandle* h) {
  tf_device* d = tf_device_of(h);
  if (build_core(&d->core) != 0) return DAL_ERROR;
  // The lock is made once build_core has initialized the OSAL, and both failure and detach destroy
  // it before teardown_core shuts the OSAL down.
  tf_osal_lock_create(&d->lock);
  d->current = static_cast<tf_start_list*>(tf_osal_malloc(sizeof(tf_start_list)));
  d->spare = static_cast<tf_start_list*>(tf_osal_malloc(sizeof(tf_start_list)));
  // Emptied before the check below, because when just one allocation succeeds free_list_record
  // still reads the text pointer of that record.
  if (d->current) *d->current = {};
  if (d->spare) *d->spare = {};
  // The work loop is created last and not at all if a record is missing, so this failure path has
  // no loop to release.
  if (!d->current || !d->spare || tf_osal_wl_create(&d->list_wl, tf_start_list_runner, d) != 0) {
    free_list_record(d->current);
    free_list_record(d->spare);
    d->current = d->spare = nullptr;
    tf_osal_lock_destroy(d->lock);
    d->lock = nullptr;
    teardown_core(&d->core);
    return DAL_ERROR;
  }
  // Published after everything has succeeded, so tf_the_device gives null until the device is
  // complete.
  g_device = d;
  return DAL_SUCCESS;
}

DALResult Drv_DeInit(DalDeviceHandle* h) {
  tf_device* d = tf_device_of(h);
  // Withdrawn before anything is freed, so later calls of tf_the_device no longer find the device.
  g_device = nullptr;
  free_list_record(d->current);
  free_list_record(d->spare);
  d->current = d->spare = nullptr;
  tf_osal_wl_release(d->list_wl);
  d->list_wl = nullptr;
  tf_osal_lock_destroy(d->lock);
  d->lock = nullptr;
  teardown_core(&d->core);
  return DAL_SUCCESS;
}

// Slots of the common table that have no work to do for this device and report success.
DALResult Drv_Zero(DalDeviceHandle*) { return DAL_SUCCESS; }
DALResult Drv_Open(DalDeviceHandle*, uint32_t) { return DAL_SUCCESS; }
DALResult Drv_Info(DalDeviceHandle*, DalDeviceInfo*, uint32_t) { return DAL_SUCCESS; }
DALResult Drv_PowerEvent(DalDeviceHandle*, uint32_t, uint32_t) { return DAL_SUCCESS; }
DALResult Drv_SysRequest(DalDeviceHandle*, uint32_t, const void*, uint32_t, void*, uint32_t,
                         uint32_t*) {
  return DAL_ERROR;
}

// Gives back the reference Drv_Attach took. The handle lies inside the client, so once 0 is
// returned h points to freed memory and must not be used.
uint32_t Drv_Detach(DalDeviceHandle* h) {
  tf_client* c = tf_client_of(h);
  const uint32_t left = DALFW_Release(&c->base);
  if (left == 0) tf_osal_free(c);
  return left;
}

// --- Registry operations ------------------------------------------------------------
int32_t change_tests(DalDeviceHandle* h, const TF_TestCase* const* list, uint32_t count,
                     int32_t (*op)(tf_registry*, const TF_TestCase*)) {
  // Applies op to the records in order and stops at the first failure without undoing earlier
  // ones: if the third of five fails, the first two stay changed, the last two are not tried and
  // the result is -1. A null list fails unless count is 0.
  tf_device* d = tf_device_of(h);
  tf_osal_lock_enter(d->lock);
  // Counted even when the call fails, since part of the list may have been applied. Clients
  // holding the old value get TF_ERR_RESYNC from TF_GetNextTest and TF_GetHelp until they list
  // again.
  d->sync_id++;
  int32_t result = 0;
  for (uint32_t i = 0; i < count && result == 0; ++i)
    if (!list || op(&d->core.registry, list[i]) != 0) result = -1;
  tf_osal_lock_leave(d->lock);
  return result;
}

int32_t TF_RemoveTests(DalDeviceHandle* h, const TF_TestCase* const* list, uint32_t count) {
  return change_tests(h, list, count, tf_registry_remove);
}

int32_t TF_AddTests(DalDeviceHandle* h, const TF_TestCase* const* list, uint32_t count) {
  return change_tests(h, list, count, tf_registry_add);
}

int32_t TF_GetInfo(DalDeviceHandle* h, TF_Info* info) {
  tf_device* d = tf_device_of(h);
  tf_osal_lock_enter(d->lock);
  const tf_config* cfg = d->core.config;
  std::memset(info, 0, sizeof *info);
  info->version = kVersion;
  info->port_count = cfg->port_count;
  info->instance = cfg->instance;
  info->test_count = tf_registry_count(&d->core.registry);
  // The whole table is copied; slots past port_count are zero because tf_config_load clears the
  // configuration first.
  std::memcpy(info->ports, cfg->ports, sizeof info->ports);
  std::memcpy(info->proc_name, cfg->proc_name, sizeof info->proc_name);
  info->instances_per_test = cfg->instances_per_test;
  tf_osal_lock_leave(d->lock);
  return 0;
}

// Name, its terminator and the six bytes write_entry adds: a 9-character name takes 16 bytes.
// Buffers are allocated from this size, so it must change along with write_entry.
uint32_t entry_size(const tf_entry* e) { return e->name_len + 7; }

// Returns the position after the record, where the next one starts. The index is the registry
// slot, which TF_GetHelp expects back, not the position in the list.
uint8_t* write_entry(uint8_t* at, const tf_entry* e, uint32_t index) {
  std::memcpy(at, e->test->name, e->name_len + 1);
  at += e->name_len + 1;
  const TF_TestAttributes* a = e->test->attributes;
  // Low byte first and one byte at a time, since a name of any length can leave this position
  // unaligned. Index 0x0102 is written as 02 01.
  at[0] = static_cast<uint8_t>(index);
  at[1] = static_cast<uint8_t>(index >> 8);
  // Lets the host tell a test without attributes from one whose attribute values are all zero.
  at[2] = a ? 1 : 0;
  at[3] = a ? a->value1 : 0;
  const uint16_t v2 = a ? a->value2 : 0;
  at[4] = static_cast<uint8_t>(v2);
  at[5] = static_cast<uint8_t>(v2 >> 8);
  return at + 6;
}

int32_t TF_GetTestList(DalDeviceHandle* h, uint32_t* count, void** buffer, uint32_t* size) {
  if (!count || !buffer || !size) return -1;
  tf_device* d = tf_device_of(h);
  // Held over both passes, sizing and writing, so that no test can be added or removed between
  // them and make the records outgrow the buffer. On success the buffer passes to the caller.
  tf_osal_lock_enter(d->lock);
  tf_registry* r = &d->core.registry;
  uint32_t total = 0;
  for (uint32_t i = 0; i < r->high_water; ++i)
    if (tf_entry* e = tf_registry_entry(r, i)) total += entry_size(e);
  int32_t result = 0;
  *buffer = nullptr;
  *count = 0;
  *size = 0;
  if (total) {
    uint8_t* buf = static_cast<uint8_t*>(tf_osal_malloc(total));
    if (!buf) {
      result = TF_ERR_NO_MEMORY;
    } else {
      uint8_t* at = buf;
      for (uint32_t i = 0; i < r->high_water; ++i)
        if (tf_entry* e = tf_registry_entry(r, i)) at = write_entry(at, e, i);
      *buffer = buf;
      *size = total;
    }
  }
  if (result == 0) {
    *count = tf_registry_count(r);
    // The client now knows this state of the registry. An empty registry also counts as a
    // successful list, with a null buffer and count 0; after a failed allocation the old value
    // stays.
    tf_client_of(h)->sync = d->sync_id;
  }
  tf_osal_lock_leave(d->lock);
  return result;
}

// One step of the list walk from `from`; under the device lock.
int32_t walk_step(DalDeviceHandle* h, uint32_t from, void** buffer, uint32_t* size) {
  tf_device* d = tf_device_of(h);
  tf_client* c = tf_client_of(h);
  tf_registry* r = &d->core.registry;
  *buffer = nullptr;
  *size = 0;
  // Slots without an entry are skipped. With tests in slots 0 and 3, the first step returns slot 0
  // and sets walk to 1, the next returns slot 3 and sets walk to 4, and the one after finds
  // nothing.
  for (uint32_t i = from; i < r->high_water; ++i) {
    tf_entry* e = tf_registry_entry(r, i);
    if (!e) continue;
    uint8_t* buf = static_cast<uint8_t*>(tf_osal_malloc(entry_size(e)));
    // Neither sync nor walk has moved yet, so a repeated TF_GetNextTest tries the same record
    // again.
    if (!buf) {
      tf_osal_print(2, "Unable to allocate for sync");
      return TF_ERR_NO_MEMORY;
    }
    write_entry(buf, e, i);
    *buffer = buf;
    *size = entry_size(e);
    c->sync = d->sync_id;
    // The slot to continue from. Being at least 1, it leaves 0 free to mean that no walk is under
    // way.
    c->walk = i + 1;
    return 0;
  }
  // The end of the walk, or an empty registry. A further TF_GetNextTest gets TF_ERR_RESYNC until
  // TF_GetFirstTest starts over.
  c->walk = 0;
  return TF_ERR_NO_SUCH_TEST;
}

int32_t TF_GetFirstTest(DalDeviceHandle* h, void** buffer, uint32_t* size) {
  if (!buffer || !size) return -1;
  tf_device* d = tf_device_of(h);
  tf_osal_lock_enter(d->lock);
  // Starts at slot 0 whatever the client's sync value is, which makes this a way back in step
  // after TF_ERR_RESYNC.
  const int32_t result = walk_step(h, 0, buffer, size);
  tf_osal_lock_leave(d->lock);
  return result;
}

int32_t TF_GetNextTest(DalDeviceHandle* h, void** buffer, uint32_t* size) {
  static const char kFn[] = "TF_GetNextTest";
  if (!buffer || !size) return -1;
  tf_device* d = tf_device_of(h);
  tf_client* c = tf_client_of(h);
  tf_osal_lock_enter(d->lock);
  int32_t result;
  // Tested before the walk position, which means nothing once the registry has changed.
  if (c->sync != d->sync_id) {
    tf_osal_print(3, "%s:SyncID mismatch. Resync\n", kFn);
    result = TF_ERR_RESYNC;
  } else if (c->walk == 0) {
    tf_osal_print(3, "%s:Get_first was not called\n", kFn);
    result = TF_ERR_RESYNC;
  } else {
    result = walk_step(h, c->walk, buffer, size);
  }
  tf_osal_lock_leave(d->lock);
  return result;
}

const char kNoHelp[] = "No Help Provided";
const char kNoDescription[] = "No Description Provided";

// A missing text still takes up its terminator, so the number of texts per parameter stays fixed.
const char* or_empty(const char* s) { return s ? s : ""; }

uint8_t* put_text(uint8_t* at, const char* s) {
  const size_t n = std::strlen(s) + 1;
  std::memcpy(at, s, n);
  return at + n;
}

int32_t TF_GetHelp(DalDeviceHandle* h, uint32_t index, uint32_t* count, void** buffer,
                   uint32_t* size) {
  static const char kFn[] = "TF_GetHelp";
  if (!count || !buffer || !size) return -1;
  tf_device* d = tf_device_of(h);
  tf_osal_lock_enter(d->lock);
  int32_t result = 0;
  tf_entry* e = nullptr;
  *buffer = nullptr;
  *count = 0;
  *size = 0;
  // An index is valid just for the list the client last read; after a change the slot may hold
  // another test.
  if (tf_client_of(h)->sync != d->sync_id) {
    tf_osal_print(3, "%s:SyncID mismatch. Resync\n", kFn);
    result = TF_ERR_RESYNC;
  } else if (!(e = tf_registry_entry(&d->core.registry, index))) {
    tf_osal_print(3, "%s:Test %d doesn't exist\n", kFn, static_cast<int>(index));
    result = TF_ERR_NO_SUCH_TEST;
  } else {
    const TF_TestHelp* help = e->test->help;
    // sizeof counts the terminator, as the strlen + 1 terms below do.
    uint32_t total = sizeof kNoHelp;
    uint32_t texts = 1;
    if (help) {
      // This sizing pass must mirror the writing pass below term by term. Description "Adds" and
      // one parameter "n" without help give 5 + 2 + 2 + 24 = 33 bytes and 4 texts.
      total = static_cast<uint32_t>(std::strlen(or_empty(help->description))) + 1;
      for (uint32_t p = 0; p < help->param_count; ++p) {
        const TF_ParamDesc& pd = help->params[p];
        // The 2 is the first character of the type and its terminator.
        total += 2 + static_cast<uint32_t>(std::strlen(or_empty(pd.name))) + 1;
        total += pd.help ? static_cast<uint32_t>(std::strlen(pd.help)) + 1 : sizeof kNoDescription;
      }
      // The description, then type, name and help for each parameter.
      texts = 1 + 3 * help->param_count;
    }
    uint8_t* buf = static_cast<uint8_t*>(tf_osal_malloc(total));
    if (!buf) {
      tf_osal_print(3, "%s:Error allocating memory for help string\n", kFn);
      result = TF_ERR_NO_MEMORY;
    } else {
      uint8_t* at = buf;
      if (!help) {
        at = put_text(at, kNoHelp);
      } else {
        at = put_text(at, or_empty(help->description));
        for (uint32_t p = 0; p < help->param_count; ++p) {
          const TF_ParamDesc& pd = help->params[p];
          *at++ = pd.type ? static_cast<uint8_t>(pd.type[0]) : '0';
          *at++ = 0;
          at = put_text(at, or_empty(pd.name));
          at = put_text(at, pd.help ? pd.help : kNoDescription);
        }
      }
      *buffer = buf;
      *count = texts;
      *size = total;
    }
  }
  tf_osal_lock_leave(d->lock);
  return result;
}

// Declared ahead because the table holds its address and its body stores the table's address in
// the handle.
DALResult Drv_Attach(const char* name, DALDEVICEID id, DalDeviceHandle** ph);

// Filled by position, so the order has to match DalTFInterface. Neighbours such as TF_RemoveTests
// and TF_AddTests have the same signature, and the compiler would accept them swapped.
const DalTFInterface kInterface = {
    {Drv_Attach, Drv_Detach, Drv_Init, Drv_DeInit, Drv_Open, Drv_Zero, Drv_Info, Drv_PowerEvent,
     Drv_SysRequest},
    TF_RemoveTests,
    TF_AddTests,
    TF_GetInfo,
    TF_GetTestList,
    TF_GetHelp,
    TF_StartTestCase,
    TF_StopTestCase,
    TF_GetTestCaseStatus,
    TF_GetMessage,
    TF_GetReturnBuffer,
    TF_GetFirstTest,
    TF_GetNextTest,
    TF_StartList,
};
// 9 common and 13 own operations. This catches a slot added or dropped in the type, not a change
// of order.
static_assert(sizeof(DalTFInterface) == 22 * sizeof(void*), "22 operation slots");

DALResult Drv_Attach(const char*, DALDEVICEID id, DalDeviceHandle** ph) {
  *ph = nullptr;
  tf_client* c = static_cast<tf_client*>(tf_osal_malloc(sizeof(tf_client)));
  if (!c) return DAL_ERROR;
  // Zero also sets walk to 0, so a new client has to call TF_GetFirstTest before TF_GetNextTest.
  std::memset(c, 0, sizeof *c);
  if (DALFW_AttachToDevice(id, &g_drv.base, &c->base) != DAL_SUCCESS) {
    tf_osal_free(c);
    return DAL_ERROR;
  }
  // pClientCtxt points to base while tf_client_of casts it to tf_client, so base must remain the
  // first member of tf_client.
  c->base.DalDevHandle = {DALDEVICE_HANDLE_MAGIC, &kInterface.common, &c->base};
  DALFW_AddRef(&c->base);
  *ph = &c->base.DalDevHandle;
  return DAL_SUCCESS;
}

const DALDEVICEID kIds[] = {DALDEVICEID_DALTF};

}  // namespace

// The count has to equal the number of entries in kIds.
const DALREG_DriverInfo DALTF_DriverInfo = {Drv_Attach, 1, kIds};

tf_client* tf_client_of(DalDeviceHandle* h) { return static_cast<tf_client*>(h->pClientCtxt); }
tf_device* tf_device_of(DalDeviceHandle* h) {
  return reinterpret_cast<tf_device*>(tf_client_of(h)->base.pDALDevCtxt);
}
tf_device* tf_the_device(void) { return g_device; }

int32_t TF_GetMessage(DalDeviceHandle* h, void** buffer, uint32_t* length, uint32_t* count) {
  tf_device* d = tf_device_of(h);
  tf_osal_lock_enter(d->lock);
  // The queue call takes no device or client, so the device lock is what keeps two clients from
  // reading here at the same time.
  const int32_t result = tf_output_get_message(buffer, length, count);
  tf_osal_lock_leave(d->lock);
  return result;
}

int32_t tf_config_load(tf_config* cfg) {
  std::memset(cfg, 0, sizeof *cfg);
  // Defaults that no property replaces; queue_overwrite stays 0 from the memset. Of the
  // properties, sample_tests may be absent, while a missing diag_ports, instance or proc_name
  // fails the load and with it build_core.
  cfg->max_tests = 200;
  cfg->instances_per_test = 4;
  cfg->max_output_line = 512;
  cfg->queue_units = 500;
  DALSYSPropertyHandle props;
  DALResult r = DALSYS_GetDALPropertyHandle(DALDEVICEID_DALTF, &props);
  if (r != DAL_SUCCESS) return r;
  DALSYSPropertyVar v = {};
  if (DALSYS_GetPropertyValue(&props, "sample_tests", 0, &v) == DAL_SUCCESS)
    cfg->sample_tests = v.Val.dwVal;
  if ((r = DALSYS_GetPropertyValue(&props, "diag_ports", 0, &v)) != DAL_SUCCESS) return r;
  // A longer port list is cut to TF_MAX_PORTS and the rest ignored.
  cfg->port_count = v.dwLen < TF_MAX_PORTS ? v.dwLen : TF_MAX_PORTS;
  for (uint32_t i = 0; i < cfg->port_count; ++i) cfg->ports[i] = v.Val.pdwVal[i];
  if ((r = DALSYS_GetPropertyValue(&props, "instance", 0, &v)) != DAL_SUCCESS) return r;
  // The instance indexes the port table.
  if (v.Val.dwVal >= TF_MAX_PORTS) return DAL_ERROR;
  cfg->instance = v.Val.dwVal;
  if ((r = DALSYS_GetPropertyValue(&props, "proc_name", 0, &v)) != DAL_SUCCESS) return r;
  // One byte less than the array, so the last byte keeps the zero from the memset and ends the
  // name even when it is cut.
  DALSYS_memscpy(cfg->proc_name, sizeof cfg->proc_name - 1, v.Val.pszVal, v.dwLen);
  return 0;
}

void DalTF_SetSuiteHandle(DalDeviceHandle* h) { g_suite_handle = h; }
DalDeviceHandle* DalTF_SuiteHandle(void) { return g_suite_handle; }

int32_t DalTF_AddTests(const TF_TestCase* const* list, uint32_t count) {
  // Counts as nothing to add and succeeds, unlike TF_AddTests, which refuses a null list with a
  // count above 0.
  if (!list) return 0;
  const int32_t r =
      g_suite_handle ? DalTF_Vtbl(g_suite_handle)->AddTests(g_suite_handle, list, count) : -1;
  if (r != 0)
    DalTF_Printf(TF_PRINTF_RESERVED, "DalTF_AddTests returned error %d", static_cast<int>(r));
  return r;
}

// True when at least one record of the list is registered.
static bool any_registered(DalDeviceHandle* h, const TF_TestCase* const* list, uint32_t count) {
  tf_device* d = tf_device_of(h);
  tf_osal_lock_enter(d->lock);
  bool found = false;
  // Compares record addresses, not names; a null element of the list must not match a slot whose
  // test is null.
  for (uint32_t i = 0; i < d->core.registry.high_water && !found; ++i)
    for (uint32_t k = 0; k < count && !found; ++k)
      found = d->core.registry.entries[i].test == list[k] && list[k];
  // Released before the caller goes on to RemoveTests, which enters the same lock itself.
  tf_osal_lock_leave(d->lock);
  return found;
}

// A list none of whose records is registered answers TF_ERR_NO_SUCH_TEST, so the
// suites' de-init tests pass when run again.
int32_t DalTF_RemoveTests(const TF_TestCase* const* list, uint32_t count) {
  DalTF_Printf(TF_PRINTF_RESERVED, "daltf_remove_tests");
  if (!list) return 0;
  int32_t r = -1;
  // With count 0 this check is skipped and RemoveTests succeeds without removing anything, though
  // it still moves sync_id. Without a suite handle r stays -1.
  if (g_suite_handle && count > 0 && !any_registered(g_suite_handle, list, count))
    r = TF_ERR_NO_SUCH_TEST;
  else if (g_suite_handle)
    r = DalTF_Vtbl(g_suite_handle)->RemoveTests(g_suite_handle, list, count);
  if (r != 0)
    DalTF_Printf(TF_PRINTF_RESERVED, "DalTF_RemoveTests returned error %d", static_cast<int>(r));
  return r;
}
