// The Bluetooth controller's present registration call: its link manager hands
// 13 entries of one shape (a word in, a word out) in the order of the
// registration record. They are adapted here to `CxM_CP_btRegister`; the HCI
// reset notice becomes the BT2CP reset message.
#include "cxm_state.h"

typedef uint32_t (*CxM_BT_Entry)(uint32_t arg);
struct CxM_BT_EntryPoints {
  CxM_BT_Entry slot[13];
};
void CxM_BT_Register(const CxM_BT_EntryPoints* entries);
void CxM_BT_HciResetNotify(void);

namespace {
const CxM_BT_EntryPoints* g_entries;

uint32_t call(int slot, uint32_t arg) {
  CxM_BT_Entry e = g_entries ? g_entries->slot[slot] : nullptr;
  return e ? e(arg) : 0;
}
void afh(uint32_t s) { (void)call(0, s); }
void lte_afh(uint32_t first, uint32_t) { (void)call(1, first); }
uint32_t clk(uint32_t* out) {
  uint32_t v = call(2, 0) & 0x0fffffffu;
  if (out) *out = v;
  return v;
}
void three_wire(uint32_t on) { (void)call(3, on); }
void role_switch(uint32_t h) { (void)call(4, h); }
void lps(uint32_t h, uint32_t) { (void)call(5, h); }
uint32_t piconet(uint32_t* out, uint32_t h) {
  uint32_t v = call(6, h) & 0x0fffffffu;
  if (out) *out = v;
  return v;
}
void lte_state(uint32_t s) { (void)call(7, s); }
void force_pta(uint32_t on) { (void)call(8, on); }
uint32_t critical(void) { return call(9, 0); }
void clock_offset(uint32_t a, uint32_t, uint32_t) { (void)call(10, a); }
void frame_sync(uint32_t on) { (void)call(11, on); }
uint32_t rand_value(void) { return call(12, 0); }
}  // namespace

void CxM_BT_Register(const CxM_BT_EntryPoints* entries) {
  g_entries = entries;
  CxM_BtRegistration r = {afh, lte_afh, clk, three_wire, role_switch, lps, piconet, lte_state, force_pta,
                          (entries && entries->slot[9]) ? critical : nullptr, clock_offset, frame_sync, rand_value};
  (void)CxM_CP_btRegister(&r);
}

void CxM_BT_HciResetNotify(void) { CxM_MSG_BT2CP_HciReset(); }
