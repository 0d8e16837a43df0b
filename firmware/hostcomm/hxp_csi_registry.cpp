// The registry of supported messages and the generic handlers that answer
// message 30 (supported messages) and 31 (supported fields) from it.
#include <cstring>

#include "hxp_csi.h"
#include "oru_crit_sect.h"
#include "fw_malloc.h"

namespace {

constexpr uint32_t kMaskBytes = 8192;
constexpr uint32_t kFieldBytes = 32;
constexpr uint16_t kErrInternal = 3;
constexpr uint16_t kErrNoDescription = 42;

struct registry_state {
  bool initialised;
  oru_crit_sect_type lock;
  hxp_csi_registry_entry* head;
};
registry_state g_reg;

bool entry_of(const hxp_service_object* svc, uint32_t instance, hxp_csi_registry_entry* e) {
  uint32_t major = 0, minor = 0;
  if (!svc || hxp_idl_service_id(svc, &e->service_id) != 0 || hxp_idl_version_of(svc, &major) != 0) return false;
  if (hxp_idl_minor_version_of(svc, &minor) != 0) minor = 0;
  e->instance = instance;
  e->idl_major = major;
  e->idl_minor = minor;
  return true;
}

// Copies of the entries `match` accepts, in reverse registry order.
template <typename Match>
hxp_csi_registry_entry* copy_matching(Match match) {
  if (!g_reg.initialised) return nullptr;
  hxp_csi_registry_entry* out = nullptr;
  oru_enter_crit_sect(&g_reg.lock);
  for (hxp_csi_registry_entry* e = g_reg.head; e; e = e->next) {
    if (!match(e)) continue;
    auto* c = static_cast<hxp_csi_registry_entry*>(malloc(sizeof(hxp_csi_registry_entry)));
    if (!c) break;
    *c = *e;
    c->next = out;
    out = c;
  }
  oru_leave_crit_sect(&g_reg.lock);
  return out;
}

}  // namespace

void hxp_csi_registry_init(void) {
  if (g_reg.initialised) return;
  oru_init_crit_sect(&g_reg.lock);
  g_reg.head = nullptr;
  g_reg.initialised = true;
}

void hxp_csi_registry_deinit(void) {
  if (!g_reg.initialised) return;
  oru_enter_crit_sect(&g_reg.lock);
  hxp_csi_registry_entry* e = g_reg.head;
  g_reg.head = nullptr;
  g_reg.initialised = false;
  oru_leave_crit_sect(&g_reg.lock);
  hxp_csi_registry_free(e);
}

void hxp_csi_registry_add(const hxp_service_object* svc, uint32_t instance, const hxp_csi_support_table* table) {
  if (!g_reg.initialised) return;
  hxp_csi_registry_entry tmpl{};
  if (!entry_of(svc, instance, &tmpl)) return;
  auto* e = static_cast<hxp_csi_registry_entry*>(malloc(sizeof(hxp_csi_registry_entry)));
  if (!e) return;
  *e = tmpl;
  e->table = table;
  oru_enter_crit_sect(&g_reg.lock);
  e->next = g_reg.head;
  g_reg.head = e;
  oru_leave_crit_sect(&g_reg.lock);
}

void hxp_csi_registry_remove(const hxp_service_object* svc, uint32_t instance) {
  hxp_csi_registry_entry key{};
  if (!g_reg.initialised || !entry_of(svc, instance, &key)) return;
  oru_enter_crit_sect(&g_reg.lock);
  for (hxp_csi_registry_entry** p = &g_reg.head; *p;) {
    hxp_csi_registry_entry* e = *p;
    if (e->service_id == key.service_id && e->instance == instance && e->idl_major == key.idl_major) {
      *p = e->next;
      free(e);
    } else {
      p = &e->next;
    }
  }
  oru_leave_crit_sect(&g_reg.lock);
}

hxp_csi_registry_entry* hxp_csi_registry_find(const hxp_service_object* svc, uint32_t instance) {
  hxp_csi_registry_entry key{};
  if (!entry_of(svc, instance, &key)) return nullptr;
  return copy_matching([&](const hxp_csi_registry_entry* e) {
    return e->service_id == key.service_id && e->instance == instance && e->idl_major == key.idl_major;
  });
}

hxp_csi_registry_entry* hxp_csi_registry_copy_all(void) {
  return copy_matching([](const hxp_csi_registry_entry*) { return true; });
}

void hxp_csi_registry_free(hxp_csi_registry_entry* list) {
  while (list) {
    hxp_csi_registry_entry* next = list->next;
    free(list);
    list = next;
  }
}

namespace {

struct supported_msgs_resp {
  int32_t result;
  int32_t error;
  uint8_t valid;
  uint32_t mask_len;
  uint8_t mask[kMaskBytes];
};
struct field_mask {
  uint8_t valid;
  uint32_t len;
  uint8_t mask[kFieldBytes];
};
struct supported_fields_resp {
  int32_t result;
  int32_t error;
  field_mask kinds[3];
};

}  // namespace

uint32_t hxp_csi_supported_msgs_handler(const hxp_service_object* svc, uint32_t instance, uint32_t msg_id,
                                        hxp_csi_req_handle req, void*, uint32_t) {
  hxp_csi_registry_entry* found = hxp_csi_registry_find(svc, instance);
  if (!found) return HXPS_INTERNAL;  // the service's own callback answers
  auto* r = static_cast<supported_msgs_resp*>(calloc(1, sizeof(supported_msgs_resp)));
  if (!r) {
    hxp_csi_registry_free(found);
    return HXPS_OUT_OF_MEMORY;
  }
  const hxp_csi_support_table* t = found->table;
  uint32_t len = t ? t->highest_id / 8 + 1 : 0;
  if (!t || len > kMaskBytes) {
    r->result = 1;
    r->error = kErrInternal;
  } else {
    r->valid = 1;
    r->mask_len = len;
    for (uint32_t i = 0; i <= t->highest_id; i++)
      if (t->supported && t->supported[i]) r->mask[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
  }
  hxp_csi_registry_free(found);
  hxp_csi_send_resp(req, msg_id, r, sizeof *r);
  free(r);
  return HXPS_OK;
}

uint32_t hxp_csi_supported_fields_handler(const hxp_service_object* svc, uint32_t instance, uint32_t msg_id,
                                          hxp_csi_req_handle req, void* req_c, uint32_t req_len) {
  hxp_csi_registry_entry* found = hxp_csi_registry_find(svc, instance);
  if (!found) return HXPS_INTERNAL;
  supported_fields_resp r{};
  uint16_t asked = 0;
  if (req_c && req_len >= sizeof asked) memcpy(&asked, req_c, sizeof asked);
  const hxp_csi_support_table* t = found->table;
  if (!t || !t->fields || asked > t->highest_id) {
    r.result = 1;
    r.error = kErrNoDescription;
  } else {
    bool any = false;
    for (uint32_t k = 0; k < 3 && r.error == 0; k++) {
      const hxp_csi_field_desc& d = t->fields[asked].kinds[k];
      if (!d.masks || d.n_words == 0) continue;
      any = true;
      field_mask& m = r.kinds[k];
      uint32_t bytes = d.n_words * 4;
      for (uint32_t b = 0; b < bytes && b < kFieldBytes; b++) m.mask[b] = static_cast<uint8_t>(d.masks[b / 4] >> (8 * (b % 4)));
      for (uint32_t b = kFieldBytes; b < bytes; b++)
        if (static_cast<uint8_t>(d.masks[b / 4] >> (8 * (b % 4)))) {
          r.result = 1;
          r.error = kErrInternal;
        }
      while (bytes && (bytes > kFieldBytes || m.mask[bytes - 1] == 0)) bytes--;
      m.len = bytes;
      m.valid = 1;
    }
    if (!any) {
      r.result = 1;
      r.error = kErrNoDescription;
    }
  }
  hxp_csi_registry_free(found);
  hxp_csi_send_resp(req, msg_id, &r, sizeof r);
  return HXPS_OK;
}
