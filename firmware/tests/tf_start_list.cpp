// The start list: chunks of entry texts "(name,count,arg1,...)" collected in a
// 1024-byte record; the last chunk kicks the "BSL" runner workloop, which starts
// every entry as its own instance (1 iteration, period 50 ms, stop on failure).
// While a kicked list waits, new chunks collect in the spare record.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tf_internal.h"

namespace {

int32_t append_chunk(tf_start_list* rec, const char* text, uint32_t length) {
  if (!rec->text) {
    rec->text = static_cast<char*>(tf_osal_malloc(TF_LIST_BYTES));
    if (!rec->text) return -1;
    rec->used = 0;
  }
  if (TF_LIST_BYTES - rec->used <= length) return -1;
  std::memcpy(rec->text + rec->used, text, length);
  rec->used += length;
  return 0;
}

int32_t kick(tf_device* d, uint32_t delay_ms) {
  d->current->kick = 1;
  std::fputs("...Kicking off tests\n", stdout);
  if (tf_osal_wl_trigger(d->list_wl, delay_ms) == 0) return 0;
  d->current->kick = 0;
  return -1;
}

// A list is over, processed or stopped at a failure: the buffer goes and the
// next last chunk is taken again. Under the device lock, so that a chunk never
// sees the flags half changed.
void end_list(tf_device* d, tf_start_list* rec) {
  tf_osal_lock_enter(d->lock);
  tf_osal_free(rec->text);
  rec->text = nullptr;
  rec->used = 0;
  rec->kick = 0;
  rec->done = 1;
  tf_osal_lock_leave(d->lock);
}

// Parses one entry and starts it as instance `position`; false stops the list.
bool start_entry(tf_device* d, char* entry, uint32_t position) {
  char name[TF_LIST_ENTRY];
  uint32_t at = tf_nondal_extract_param(entry, name, sizeof name);
  uint32_t count = 0;
  if (entry[at] == ',') ++at;
  if (entry[at] != ')' && entry[at] != '\0') {
    char token[TF_LIST_ENTRY];
    at += tf_nondal_extract_param(entry + at, token, sizeof token);
    count = static_cast<uint32_t>(std::strtoul(token, nullptr, 10));
  }
  if (entry[at] == ',') ++at;
  char* args = entry + at;
  uint32_t args_len = static_cast<uint32_t>(std::strlen(args));
  if (count) {
    char* last = nullptr;
    for (char* p = args; *p; ++p)
      if (*p == ',' || *p == ')') {
        *p = '\0';
        last = p;
      }
    if (last) args_len = static_cast<uint32_t>(last - args) + 1;
  }
  tf_osal_lock_enter(d->lock);
  uint32_t index = 0;
  tf_entry* e = tf_registry_find_name(&d->core.registry, name, &index);
  bool ok = e != nullptr;
  const char** argv = nullptr;
  char* copy = nullptr;
  if (ok && count)
    ok = tf_split_args(reinterpret_cast<const uint8_t*>(args), args_len, count, &argv, &copy) == 0;
  if (ok && tf_nondal_test_start(e, position, index, count, argv, copy, 1, 50, 1) != 0) {
    tf_osal_free(argv);
    tf_osal_free(copy);
    ok = false;
  }
  tf_osal_lock_leave(d->lock);
  return ok;
}

}  // namespace

uint32_t tf_nondal_extract_param(const char* text, char* dst, uint32_t size) {
  uint32_t at = 0;
  while (text[at] == '(') ++at;
  uint32_t n = 0;
  while (text[at] && text[at] != ',' && text[at] != ')' && n + 1 < size) dst[n++] = text[at++];
  dst[n] = '\0';
  return at;
}

int32_t TF_StartList(DalDeviceHandle* h, const char* text, uint32_t length, uint32_t last,
                     uint32_t delay_ms) {
  tf_device* d = tf_device_of(h);
  tf_osal_lock_enter(d->lock);
  int32_t result = -1;
  tf_start_list* cur = d->current;
  if (!text || length == 0) {
    result = -1;
  } else if (!cur->kick && !cur->done) {
    result = append_chunk(cur, text, length);
    if (result == 0 && last) result = kick(d, delay_ms);
  } else if (cur->kick && !cur->done) {
    result = last ? -1 : append_chunk(d->spare, text, length);
  } else if (!cur->kick && cur->done) {
    tf_osal_free(cur->text);
    *cur = {};
    d->current = d->spare;
    d->spare = cur;
    result = append_chunk(d->current, text, length);
    if (result == 0 && last) result = kick(d, delay_ms);
  }
  tf_osal_lock_leave(d->lock);
  return result;
}

void tf_start_list_runner(void* context, uint32_t delay_failed) {
  tf_device* d = static_cast<tf_device*>(context);
  if (!d) return;
  tf_start_list* rec = d->current;
  if (delay_failed || !rec->text || rec->used == 0) {
    end_list(d, rec);
    return;
  }
  uint32_t entries = 0;
  for (uint32_t i = 0; i < rec->used; ++i) entries += rec->text[i] == '\0';
  uint32_t at = 0;
  for (uint32_t i = 0; i < entries; ++i) {
    if (at >= rec->used) {
      std::fputs("DalTF_BSL> Could not get single test. Quitting\n.", stderr);
      break;
    }
    // An entry longer than the copy is cut; its rest is skipped, not read as another.
    char entry[TF_LIST_ENTRY];
    const char* src = rec->text + at;
    const uint32_t len = static_cast<uint32_t>(strnlen(src, rec->used - at));
    const uint32_t kept = len < sizeof entry ? len : sizeof entry - 1;
    std::memcpy(entry, src, kept);
    entry[kept] = '\0';
    at += len + 1;
    if (!start_entry(d, entry, i)) break;
  }
  end_list(d, rec);
}
