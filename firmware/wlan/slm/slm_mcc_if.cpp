// MCC context, channel slots and entry points, and the scheduling schemes with
// their dwell times and credentials (see slm_mcc.h).
#include "slm_mcc.h"

#include <cstring>
#include <initializer_list>

#include "hal_context.h"
#include "hal_core.h"
#include "hal_internal.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "pwrsave_lock.h"
#include "slm_common.h"
#include "slm_link.h"
#include "slm_callees.h"
#include "slm_tdls.h"
#include "slm_tx.h"
#include "wlan_log.h"
#include "wlan_util_io.h"

// Maps each BSS to a channel slot and runs time sharing between the slots once two channels are in
// use. mcc_AddBss and mcc_ChannelSwitchAnnouncement place a BSS in a slot and start the slice
// timer when a second slot fills; mcc_DelBss stops it before taking one away. Such changes go
// through mcc_ReEvaluate, which drops to scheme 0, and mcc_SelectSchemeAfterSync picks a working
// scheme once both beacons are tracked. The scheme then sets each slot's longest dwell time. The
// state lives in mccContext, and mcc_Init must have prepared it before anything else is called.
mccContextRec mccContext;
// mcc_Init leaves this record alone, so the last scheme and the per-slot dwell policy outlive a
// new start.
mccStaticRec mccStatic = {0, {0, 0}, {0, 0}, 0, 3};

namespace {
constexpr char kLogSource[] = "slm_mcc_if.cpp";
// The queue enables and disables in this code pass this same reason bit, so a stop and its later
// release match.
constexpr uint32_t kMccBtqmReason = 1u << 2;
mccContextRec& M() { return mccContext; }
mccScheduler& S() { return mccContext.sched; }
mccChannelSlot& slot(uint8_t s) { return mccContext.ChannelInfo.slot[s]; }
tHalBssEntry& bss_entry(uint8_t b) { return hal_table::g_bss[b]; }
// The range test comes first because the index goes on into the tables; it also turns away the 255
// that mcc_FirstBss gives for an empty slot.
bool bss_valid(uint8_t b) { return b < MCC_MAX_BSS && hal_table::bss_valid(halGetMacContext(), b); }
bool started() { return M().mcc_state & MCC_STATE_STARTED; }
bool slot_valid(uint8_t s) { return s < MCC_MAX_SLOTS && (M().ChannelInfo.validSlotBitmap >> s & 1); }
// The info starts zeroed, so a lookup that fills nothing reads as mode 0, which mcc_AddBss
// refuses.
uint8_t tsf_mode(uint8_t b) {
  tHalBssUnitInfo u{};
  halTable_GetBssUnitInfo(halGetMacContext(), b, &u);
  return u.tsfMode;
}
// Role 8 counts as beaconing here, but mcc_AddBssToChannel marks it as pseudo beaconing and starts
// no pre-beacon timer for it.
bool beaconing_role(uint8_t role) { return role == 1 || role == 2 || role == 4 || role == 5 || role == 7 || role == 8; }

// Besides the channel and BSS bitmap this drops the slot's stored EDCA set and 11b coexistence
// flag. Credential 100 is neutral: the dwell formula multiplies by it and divides by 100.
void slot_reset(uint8_t s) {
  mccChannelSlot& c = slot(s);
  std::memset(&c, 0, sizeof c);
  c.credential = 100;
}
void bss_info_reset(uint8_t b) {
  mccBssInfo& i = M().bssInfo[b];
  i.slotIdx = MCC_NONE;
  mcc_BeaconInfoReset(&i.beaconInfo);
  i.mccRxpMode = 0;
}
// The first slice uses the configured length, 10 ms by default; later ones are armed by
// mcc_EnterSlot with the length the scheduler asks for.
void start_slice_timer() {
  CorexTimer_Start(&M().timer[0], mcc_CfgGetScheduleTimeSlice(), 0, 0, 0, mcc_SchedulerSliceTimerHandler, &M());
}
// Schemes 0 and 3 are temporary states and 255 is the request to go back, so none of them is
// stored. If 0 were remembered, 255 could no longer lead out of it.
void remember_scheme(uint8_t scheme) {
  if (scheme != 0 && scheme != 3 && scheme != 255) mccStatic.lastScheme = scheme;
}
}  // namespace

// --- Helpers ----------------------------------------------------------------------------
uint32_t mcc_Now(void) { return WLAN_Util_RegRead(MCC_REG_TICK); }
// The lowest BSS index in the slot stands for the whole slot. 255 means an empty or invalid slot,
// and callers must check for it before indexing.
uint8_t mcc_FirstBss(uint8_t s) {
  if (s >= MCC_MAX_SLOTS) return 255;
  const uint8_t m = slot(s).bssIdxBitmap;
  for (uint8_t b = 0; b < MCC_MAX_BSS; ++b)
    if (m >> b & 1) return b;
  return 255;
}
// Any index other than 0 gives 0, an invalid one included, so the caller has to check its slot
// first.
uint8_t mcc_OtherSlot(uint8_t s) { return s == 0 ? 1 : 0; }
uint32_t mcc_NumValidSlots(void) {
  const uint8_t m = M().ChannelInfo.validSlotBitmap;
  return (m & 1) + (m >> 1 & 1);
}
bool mcc_BssIsSelfBeaconing(uint8_t b) {
  return b < MCC_MAX_BSS && (M().bssInfo[b].beaconInfo.bcnProperty & MCC_BCN_SELF);
}
bool mcc_BssIsPseudoBeaconing(uint8_t b) {
  return b < MCC_MAX_BSS && (M().bssInfo[b].beaconInfo.bcnProperty & MCC_BCN_PSEUDO);
}
// 1 is the 2.4 GHz band, 2 the 5 GHz band and 0 a channel in neither, such as 20.
// mcc_CoexSchedPrefs finds its slots by these values.
uint8_t mcc_BandOfChannel(uint32_t ch) {
  if (ch >= 1 && ch <= 14) return 1;
  if (ch >= 34 && ch <= 165) return 2;
  return 0;
}

// --- Slot time accounting ---------------------------------------------------------------
void mcc_SlotTimeStart(uint8_t s, uint32_t now) {
  if (s >= MCC_MAX_SLOTS) return;
  mccSlotTime& t = slot(s).time;
  // Equal resume and entry ticks mean that the stay has not been interrupted; mcc_SlotTimeUpdate
  // chooses its formula by that. The pause flag is not touched here, only mcc_SlotTimeResume
  // clears it.
  t.resumeTick = t.channelEnteredTick = now;
  t.channelStayTick = 0;
}
void mcc_SlotTimePause(uint8_t s) {
  if (s < MCC_MAX_SLOTS) slot(s).time.suppressUpdateStayTick = 1;
}
void mcc_SlotTimeResume(uint8_t s, uint32_t now) {
  if (s >= MCC_MAX_SLOTS) return;
  slot(s).time.suppressUpdateStayTick = 0;
  slot(s).time.resumeTick = now;
}
// After a resume the time since the resume tick is added and the tick moved on,
// so no stretch of time is counted twice.
void mcc_SlotTimeUpdate(uint8_t s, uint32_t now) {
  if (s >= MCC_MAX_SLOTS) return;
  mccSlotTime& t = slot(s).time;
  if (t.suppressUpdateStayTick) return;
  // Entered at 100 and updated at 130, the stay is 30. After a pause and a resume at 200, an
  // update at 210 adds 10 and gives 40, leaving out the paused stretch.
  if (t.resumeTick != t.channelEnteredTick) {
    t.channelStayTick += now - t.resumeTick;
    t.resumeTick = now;
  } else {
    t.channelStayTick = now - t.channelEnteredTick;
  }
}

// --- Lifecycle ----------------------------------------------------------------------------
uint32_t mcc_Init(void) {
  // Timers stop before any state is cleared, so no handler is started by them on half-reset data.
  for (CorexTimer& t : M().timer) CorexTimer_Stop(&t);
  M().mcc_state = 0;
  M().bcnMissRecoveryBitmap = 0;
  M().numSwitch = 0;
  mcc_CoexPrefsReset();
  M().selfBeaconBssIdx = MCC_NONE;
  M().ChannelInfo.validSlotBitmap = 0;
  for (uint8_t s = 0; s < MCC_MAX_SLOTS; ++s) {
    slot_reset(s);
    // Runs once per slot since each call fills one slot's values; the shared ones are merely
    // written again.
    mcc_SetConfigDefaults(s);
  }
  for (uint8_t b = 0; b < MCC_MAX_BSS; ++b) bss_info_reset(b);
  // The action, scheduler and policy maker parts are set up last, when slots and BSS records are
  // already empty.
  mcc_ActionInit();
  mcc_SchedInit();
  mcc_PolicyMakerInit();
  return 0;
}

// A second call does nothing. While suspended it marks MCC as started but leaves the slice timer
// off, and mcc_Resume starts it later.
void mcc_Start(void) {
  if (started()) return;
  M().mcc_state |= MCC_STATE_STARTED;
  if (!(M().mcc_state & MCC_STATE_SUSPENDED)) {
    WLAN_LOG(WLAN_MODULE_SLM, 4, "%s: start mcc timer", __func__);
    start_slice_timer();
  }
  mcc_PolicyMakerStart(S().curSlot);
}

// Slots, BSS records and the suspended flag are kept, so a later mcc_Start goes on with the same
// channels. All timers stop, which also cancels a waiting coexistence change.
void mcc_Stop(void) {
  if (!started()) return;
  WLAN_LOG(WLAN_MODULE_SLM, 4, "%s: stop mcc timer", __func__);
  for (CorexTimer& t : M().timer) CorexTimer_Stop(&t);
  // mcc_EnterSlot tests this flag before it arms the slice timer, so clearing it keeps a late slot
  // entry from starting the timer again.
  M().mcc_state &= static_cast<uint8_t>(~MCC_STATE_STARTED);
  M().bcnMissRecoveryBitmap = 0;
  mcc_CoexPrefsReset();
  mcc_PolicyMakerStop();
}

void mcc_Suspend(void) {
  WLAN_LOG(WLAN_MODULE_SLM, 4, "%s: mcc_state 0x%x", __func__, M().mcc_state);
  // Set before the started test, so that a suspend asked for ahead of mcc_Start still holds the
  // timer back.
  M().mcc_state |= MCC_STATE_SUSPENDED;
  if (!started()) return;
  if (M().timer[0].active) CorexTimer_Stop(&M().timer[0]);
  for (uint8_t b = 0; b < MCC_MAX_BSS; ++b) mcc_SetBcnMissSuppress(b, 0, MCC_SUPPRESS_SUSPEND);
  // The order matters: with the timer stopped no new slice begins, then a running switch is
  // aborted and waited for. Only after that are the slots' self stations enabled, so the switch
  // cannot work against it.
  mcc_AbortSwitch();
  mcc_WaitActionIdle();
  for (uint8_t s = 0; s < MCC_MAX_SLOTS; ++s) mcc_SlotTimePause(s);
  for (uint8_t s = 0; s < MCC_MAX_SLOTS; ++s)
    if (slot_valid(s)) mcc_EnableSelfSta(mcc_FirstBss(s), 1);
  mcc_PolicyMakerStop();
}

// Undoes mcc_Suspend in a running MCC: stations of slots off channel are disabled again, time
// accounting goes on and the slice timer restarts.
void mcc_Resume(void) {
  WLAN_LOG(WLAN_MODULE_SLM, 4, "%s: mcc_state 0x%x", __func__, M().mcc_state);
  M().mcc_state &= static_cast<uint8_t>(~MCC_STATE_SUSPENDED);
  if (!started()) return;
  for (uint8_t s = 0; s < MCC_MAX_SLOTS; ++s)
    if (slot_valid(s) && s != S().curSlot) mcc_EnableSelfSta(mcc_FirstBss(s), 0);
  for (uint8_t b = 0; b < MCC_MAX_BSS; ++b) mcc_SetBcnMissSuppress(b, 1, MCC_SUPPRESS_SUSPEND);
  // Read once, so both slots resume from the same instant.
  const uint32_t now = mcc_Now();
  for (uint8_t s = 0; s < MCC_MAX_SLOTS; ++s) mcc_SlotTimeResume(s, now);
  // The timer may already be running, because mcc_EnterSlot arms it too; it must not be started
  // twice.
  if (!M().timer[0].active) {
    WLAN_LOG(WLAN_MODULE_SLM, 4, "%s: start mcc timer", __func__);
    start_slice_timer();
  }
  mcc_PolicyMakerStart(S().curSlot);
}

// --- Adding and removing ------------------------------------------------------------------
uint32_t mcc_AddBss(uint8_t bssIdx) {
  // The result is 0 on refusal as well as on success, so a caller learns nothing from it.
  if (!bss_valid(bssIdx)) return 0;
  const tHalBssEntry& e = bss_entry(bssIdx);
  // One time unit is 1024 us, so an interval of 100 becomes 102400 us.
  const uint32_t tu = e.beaconInterval, bi = tu * 1024;
  const uint8_t mode = tsf_mode(bssIdx), channel = static_cast<uint8_t>(e.channel), role = e.systemRole;
  // 20480 us is 20 time units: 20 is accepted, 19 (19456 us) is refused. Modes 1 to 5 are the ones
  // accepted.
  if (bi < 20480 || mode == 0 || mode > 5) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: Invalide bcnInterval %d (msec) %d < %d or tsfMode %d or dtimPeriod %d \n",
             __func__, tu, bi, 20, mode, 1);
    return 0;
  }
  M().numSwitch = 0;
  const uint8_t isBeaconing = beaconing_role(role) ? 1 : 0;
  WLAN_LOG(WLAN_MODULE_SLM, 4, "%s: bssIdx %d channel %d, validSlotBitmap %x num_channel %d isBeaconing %d (role %d/persona %d)",
           __func__, bssIdx, channel, M().ChannelInfo.validSlotBitmap, mcc_NumValidSlots(), isBeaconing, role,
           e.halBssPersona);
  // With one channel there is nothing to share, so the BSS gets its slot and neither the timer nor
  // a scheme is touched.
  if (M().ChannelInfo.validSlotBitmap == 0) {
    mcc_AddChannel(bssIdx, channel, bi, 1, mode, isBeaconing);
    return 0;
  }
  uint8_t s = MCC_NONE;
  if (mcc_GetSlotFromChannel(channel, &s) == 0) {
    // Adding the same BSS to its channel again is ignored, which keeps its beacon tracking from
    // being registered anew.
    if (slot(s).bssIdxBitmap >> bssIdx & 1) {
      WLAN_LOG(WLAN_MODULE_SLM, 3, "%s: channel %d exsiting, and bssIdx %d already exsiting in slot %d. ignore\n",
               __func__, channel, bssIdx, s);
      return 0;
    }
    WLAN_LOG(WLAN_MODULE_SLM, 4, "%s: channel %d exsiting, but no same bssIdx found. Adding bssIdx %d to slot %d... ",
             __func__, channel, bssIdx, s);
    mcc_AddBssToChannel(bssIdx, s, channel, bi, 1, mode, isBeaconing);
  } else {
    WLAN_LOG(WLAN_MODULE_SLM, 4, "%s: channel not exsiting. Adding channel %d... ", __func__, channel);
    mcc_AddChannel(bssIdx, channel, bi, 1, mode, isBeaconing);
    if (mcc_NumValidSlots() == 2) {
      // Scheme 4 lowers this time to 3, so it is put back to 9 whenever a second channel appears.
      mcc_CfgSetMaxNullSendTime(9);
      if (mcc_CfgGetEnableAdaptiveRxDrainFeature()) mcc_EnableAdaptiveRxDrainIfAllowed();
      // A role 8 BSS does not take over the radio: mcc_AddBssToChannel leaves the current slot
      // alone for it, so the other BSS's queues stay on and the scheduler is not forced.
      if (role != 8) {
        // By now the new slot is the current one, so this stops the queues of the slot that was
        // active before. The scheduler is then forced to the new BSS while it connects.
        mcc_DisableNonActiveSlots();
        mcc_ForceBssIdx(bssIdx, 254);
      }
      mcc_Start();
    }
  }
  // Also reached when the BSS joined an existing slot, because the beacon set may have changed.
  mcc_ReEvaluate();
  return 0;
}

// Takes the lowest free slot and returns its index, or -1 when both are taken.
int32_t mcc_AddChannel(uint8_t bssIdx, uint8_t channel, uint32_t bi, uint8_t dtimPeriod, uint8_t tsfMode,
                       uint8_t isBeaconing) {
  uint8_t s = 0;
  while (s < MCC_MAX_SLOTS && slot_valid(s)) ++s;
  if (s == MCC_MAX_SLOTS) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: can't find any available mccChannelSlot. valid %x num_mcc %d ", __func__,
             M().ChannelInfo.validSlotBitmap, mcc_NumValidSlots());
    return -1;
  }
  mcc_AddBssToChannel(bssIdx, s, channel, bi, dtimPeriod, tsfMode, isBeaconing);
  WLAN_LOG(WLAN_MODULE_SLM, 4, "%s: new channel %d added. num_mcc %d max_channel_dwell_time %lu\n", __func__, channel,
           mcc_NumValidSlots(), static_cast<unsigned long>(slot(s).maxChannelDwellTime));
  return s;
}

// Joins a BSS to a slot and brings its beacon, scheduler and TSF records in line. The test for a
// second channel has to come before the slot is marked valid, because it looks for exactly one
// valid slot and a channel not yet known.
void mcc_AddBssToChannel(uint8_t bssIdx, uint8_t s, uint8_t channel, uint32_t bi, uint8_t dtimPeriod, uint8_t tsfMode,
                         uint8_t isBeaconing) {
  if (bssIdx >= MCC_MAX_BSS || s >= MCC_MAX_SLOTS) return;
  mccBeaconInfo& info = M().bssInfo[bssIdx].beaconInfo;
  const uint8_t role = bss_valid(bssIdx) ? bss_entry(bssIdx).systemRole : 0;
  info.bcnIntervalUs = bi;
  if (isBeaconing) {
    // There is one such index, so the latest beaconing BSS added is the one that the scheme and
    // NoA code treats as group owner.
    M().selfBeaconBssIdx = bssIdx;
    info.bcnDtimPeriod = dtimPeriod;
    info.bcnProperty |= MCC_BCN_SELF;
    if (role == 8) {
      WLAN_LOG(WLAN_MODULE_SLM, 4, "BssIdx:%d is pseudo beaconing", bssIdx);
      info.bcnProperty |= MCC_BCN_PSEUDO;
    }
  }
  bool insertNoA = false;
  uint8_t existing = MCC_NONE;
  const uint8_t self = M().selfBeaconBssIdx;
  if (mcc_NumValidSlots() == 1 && mcc_GetSlotFromChannel(channel, &existing) != 0 && self < MCC_MAX_BSS) {
    // MCC handles BSS 0 and 1, so flipping the lowest bit gives the partner.
    const uint8_t other = self ^ 1;
    mccBeaconInfo& go = M().bssInfo[self].beaconInfo;
    mccBeaconInfo& sta = M().bssInfo[other].beaconInfo;
    const uint32_t a = go.bcnIntervalUs, b = sta.bcnIntervalUs;
    const uint32_t big = a > b ? a : b, small = a > b ? b : a;
    // Intervals of 102400 and 204800 divide evenly, so the group owner's beacon is marked
    // adjustable. 102400 and 153600 leave 51200, so NoA is inserted instead. The test of small
    // avoids a division by zero when one side has no interval yet.
    if (small && big % small == 0) {
      WLAN_LOG(WLAN_MODULE_SLM, 4, "%s: BI are multiples GO BI: %d STA-AP BI: %d", __func__, a, b);
      go.bcnProperty |= MCC_BCN_ADJUSTABLE;
    } else {
      WLAN_LOG(WLAN_MODULE_SLM, 4, "%s: Different BI: GO BI: %d STA-AP BI: %d", __func__, a, b);
      insertNoA = true;
    }
    if (!(sta.bcnProperty & MCC_BCN_SELF)) sta.bcnSyncState |= MCC_SYNC_REG;
  }
  mccChannelSlot& c = slot(s);
  c.bssIdxBitmap = static_cast<uint8_t>(c.bssIdxBitmap | 1u << bssIdx);
  WLAN_LOG(WLAN_MODULE_SLM, 4,
           "%s: Adding bssIdx %d to slot %d channel %d, bcnIntervalUs %lu bcnDtimPeriod %d -> bssIdxBitmap = %x\n",
           __func__, bssIdx, s, channel, static_cast<unsigned long>(bi), dtimPeriod, c.bssIdxBitmap);
  const uint32_t reg = mcc_TsfRegOfMode(tsfMode);
  if (reg != info.tsfLoAddr) {
    WLAN_LOG(WLAN_MODULE_SLM, 4, "%s: TsfMode Changed: bssIdx %d. prev %x, new %d\n", __func__, bssIdx,
             info.tsfLoAddr, tsfMode);
    info.tsfLoAddr = reg;
    // The sync state tracks beacons received from others, so a BSS that sends its own needs no new
    // synchronisation after a TSF register change.
    if (!(info.bcnProperty & MCC_BCN_SELF)) info.bcnSyncState |= MCC_SYNC_REG;
  }
  M().ChannelInfo.validSlotBitmap = static_cast<uint8_t>(M().ChannelInfo.validSlotBitmap | 1u << s);
  c.band = mcc_BandOfChannel(channel);
  c.channel = channel;
  // A provisional limit, 112400 us for a 102400 us interval; a scheme change later computes the
  // real one for valid slots.
  c.maxChannelDwellTime = bi + 10000;
  // For role 8 the current slot and its running stay time are left as they are.
  if (role != 8) {
    mcc_SlotTimeStart(s, mcc_Now());
    S().curSlot = s;
  }
  M().bssInfo[bssIdx].slotIdx = s;
  info.valid = 1;
  // The slot index is held here and in bssInfo, and both must agree: mcc_IsForceSuspended reads
  // this copy, mcc_GetSlotOfBss the other.
  S().bss[bssIdx].bssIdx = bssIdx;
  S().bss[bssIdx].slotIdx = s;
  mcc_RegisterSchedEvent(bssIdx, MCC_EV_TBTT, bi, 1, 0);
  if (isBeaconing) {
    const bool pseudo = info.bcnProperty & MCC_BCN_PSEUDO;
    // Dividing by 1024 turns the interval back into time units. A pseudo beaconing BSS gets
    // neither this timer nor the connection-end notice.
    if (!pseudo) ApBeacon_InitPreBeaconTmr(bssIdx, bi / 1024);
    mcc_RegisterBeacon(&info, bssIdx, bi, 0, dtimPeriod, 0);
    if (!pseudo) mcc_NotifyConnectionEnd(bssIdx);
  }
  // Done last, so that a group owner which is the newcomer has its beacon registered first.
  if (insertNoA) {
    mccBeaconInfo& go = M().bssInfo[self].beaconInfo;
    const uint32_t park = mcc_CfgGetParkBeforeTbttTime(s);
    // For an interval of 102400 with the default park time 3 and switch time 4, the first value is
    // 51200 - 1000 * 7 = 44200 us.
    mcc_UpdateNoAAttributes(&go, self, go.bcnIntervalUs / 2 - 1000 * (park + mcc_CfgGetChannelSwitchTime()),
                            1000 * park, 1);
  }
}

uint32_t mcc_DelBss(uint8_t bssIdx) {
  if (bssIdx >= MCC_MAX_BSS) return 0;
  // Two valid slots mean the slice timer may be running; it is stopped before the slot goes, so no
  // slice can pick the slot being removed.
  if (mcc_NumValidSlots() == 2) mcc_Stop();
  mcc_AbortSwitch();
  mcc_WaitActionIdle();
  // Must come before bss_info_reset, since it reads the BSS's slot index and beacon flags from the
  // record cleared there.
  mcc_DeleteChannel(bssIdx);
  bss_info_reset(bssIdx);
  mcc_SchedResetBss(bssIdx);
  mcc_EnableSelfSta(bssIdx, 1);
  mcc_ReEvaluate();
  return 0;
}

void mcc_DeleteChannel(uint8_t bssIdx) {
  const uint8_t s = bssIdx < MCC_MAX_BSS ? M().bssInfo[bssIdx].slotIdx : MCC_NONE;
  if (!slot_valid(s)) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: bssIdx %d is invalid (valid_map=0x%x)\n", __func__, bssIdx,
             M().ChannelInfo.validSlotBitmap);
    return;
  }
  mcc_DelBssFromChannel(bssIdx, s);
  // Another BSS still uses this channel, so the slot stays valid.
  if (slot(s).bssIdxBitmap) return;
  // Saved for the log, because the reset clears it.
  const uint8_t channel = slot(s).channel;
  slot_reset(s);
  M().ChannelInfo.validSlotBitmap = static_cast<uint8_t>(M().ChannelInfo.validSlotBitmap & ~(1u << s));
  WLAN_LOG(WLAN_MODULE_SLM, 4, "%s: channel %d (slotIdx=%d) is deleting. num_mcc %d ", __func__, channel, s,
           mcc_NumValidSlots());
  if (M().ChannelInfo.validSlotBitmap == 0) {
    S().curSlot = MCC_NONE;
    return;
  }
  // If the removed slot was not the current one, the radio is already on the remaining channel.
  // Otherwise it has to be moved there by hand, as the slice timer no longer does it.
  if (s != S().curSlot) return;
  const uint8_t other = mcc_OtherSlot(s);
  WLAN_LOG(WLAN_MODULE_SLM, 4, "%s: switching to remaining slotIdx %d", __func__, other);
  const uint8_t b = mcc_FirstBss(other);
  if (!bss_valid(b)) return;
  mcc_SetChannel(static_cast<uint8_t>(bss_entry(b).channel), bss_entry(b).cbState, b);
  mcc_PostSwitchBss(other, b);
}

void mcc_DelBssFromChannel(uint8_t bssIdx, uint8_t s) {
  // Both indexes are used unchecked; mcc_DeleteChannel has tested them.
  mccChannelSlot& c = slot(s);
  c.bssIdxBitmap = static_cast<uint8_t>(c.bssIdxBitmap & ~(1u << bssIdx));
  mccBeaconInfo& info = M().bssInfo[bssIdx].beaconInfo;
  WLAN_LOG(WLAN_MODULE_SLM, 4, "%s: Deleting bssIdx %d (bcnProperty 0x%x) from slot %d -> bssIdxBitmap = %x\n",
           __func__, bssIdx, info.bcnProperty, s, c.bssIdxBitmap);
  if (info.bcnProperty & MCC_BCN_SELF) {
    // With the group owner gone, the other BSS's events count again. The loop compares against the
    // owner's index, so that index is cleared only afterwards.
    for (uint8_t b = 0; b < MCC_MAX_BSS; ++b)
      if (b != M().selfBeaconBssIdx) S().bss[b].ignoreEvents = 0;
    M().selfBeaconBssIdx = MCC_NONE;
  }
  M().bssInfo[bssIdx].slotIdx = MCC_NONE;
}

// With MCC running, a move onto the other BSS's channel merges both into one slot and ends time
// sharing. With MCC stopped, the BSS leaves the shared slot for a new one and time sharing begins.
uint32_t mcc_ChannelSwitchAnnouncement(uint8_t bssIdx, uint16_t newChannel, uint16_t cbState, uint8_t other) {
  if (bssIdx >= MCC_MAX_BSS || other >= MCC_MAX_BSS || !bss_valid(bssIdx)) return 0;
  if (started()) {
    // Any announced channel other than the partner's leaves slots and timer as they are.
    if (!bss_valid(other) || newChannel != bss_entry(other).channel) {
      WLAN_LOG(WLAN_MODULE_SLM, 4, "%s: MCC to MCC no change required %d... ", __func__, newChannel);
      return 0;
    }
    WLAN_LOG(WLAN_MODULE_SLM, 4, "%s: channel Switch announcement on bssIdx: %d (MCC->SCC)Updating channel %d cb state %d ",
             __func__, bssIdx, newChannel, cbState);
    // Time sharing stops before the slots are merged, so the slice timer cannot act on a
    // half-moved BSS.
    if (mcc_NumValidSlots() == 2) mcc_Stop();
    const uint8_t old = M().bssInfo[bssIdx].slotIdx;
    if (old < MCC_MAX_SLOTS) {
      slot(old).bssIdxBitmap = static_cast<uint8_t>(slot(old).bssIdxBitmap & ~(1u << bssIdx));
      if (!slot(old).bssIdxBitmap) slot_reset(old);
      M().ChannelInfo.validSlotBitmap = static_cast<uint8_t>(M().ChannelInfo.validSlotBitmap & ~(1u << old));
    }
    uint8_t s = MCC_NONE;
    // The old slot has already left the valid bitmap, so what is found here can only be the slot
    // of the other BSS.
    if (mcc_GetSlotFromChannel(static_cast<uint8_t>(newChannel), &s) == 0) {
      WLAN_LOG(WLAN_MODULE_SLM, 4, "%s:same_ch_found:Add bssIdx: %d to existing slot: %d ", __func__, bssIdx, s);
      slot(s).bssIdxBitmap = static_cast<uint8_t>(slot(s).bssIdxBitmap | 1u << bssIdx);
      mcc_SlotTimeStart(s, mcc_Now());
      S().curSlot = s;
      M().bssInfo[bssIdx].slotIdx = s;
      S().bss[bssIdx].slotIdx = s;
    } else {
      WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: no same channel found which is a BUG", __func__);
    }
    // Either BSS may have been off channel with its queues stopped. Both now share one channel and
    // no later switch would release them, so both get queues and link monitoring back.
    for (uint8_t b : {bssIdx, other}) {
      Common_EnDisBtqmForBss(b, 1, 0, nullptr, kMccBtqmReason);
      Common_PauseResumeLinkMonitor(b, 1);
    }
    mcc_ReEvaluate();
    return 0;
  }
  WLAN_LOG(WLAN_MODULE_SLM, 4, "%s: channel Switch announcement on bssIdx: %d (SCC->MCC)Adding channel %d cb state %d ",
           __func__, bssIdx, newChannel, cbState);
  const tHalBssEntry& e = bss_entry(bssIdx);
  // The BSS leaves its old slot for the announced channel.
  const uint8_t old = M().bssInfo[bssIdx].slotIdx;
  // The old place is given up before mcc_AddChannel runs, so a slot left empty is free for the
  // announced channel.
  if (old < MCC_MAX_SLOTS) {
    slot(old).bssIdxBitmap = static_cast<uint8_t>(slot(old).bssIdxBitmap & ~(1u << bssIdx));
    if (!slot(old).bssIdxBitmap) {
      slot_reset(old);
      M().ChannelInfo.validSlotBitmap = static_cast<uint8_t>(M().ChannelInfo.validSlotBitmap & ~(1u << old));
    }
  }
  // Here persona 3 decides whether the BSS counts as beaconing, whereas mcc_AddBss goes by the
  // role.
  mcc_AddChannel(bssIdx, static_cast<uint8_t>(newChannel), e.beaconInterval * 1024u, e.dtimPeriod, tsf_mode(bssIdx),
                 e.halBssPersona == 3 ? 1 : 0);
  if (mcc_NumValidSlots() == 2) {
    mcc_CfgSetMaxNullSendTime(9);
    if (mcc_CfgGetEnableAdaptiveRxDrainFeature()) mcc_EnableAdaptiveRxDrainIfAllowed();
    if (e.systemRole != 8) {
      mcc_DisableNonActiveSlots();
      mcc_ForceBssIdx(bssIdx, 1);
    }
    mcc_Start();
  }
  mcc_ReEvaluate();
  return 0;
}

// Relies on the current slot being set already: everything but that slot is stopped, so a call
// before the new slot is entered would stop the wrong one.
void mcc_DisableNonActiveSlots(void) {
  for (uint8_t s = 0; s < MCC_MAX_SLOTS; ++s) {
    if (!slot_valid(s) || s == S().curSlot) continue;
    const uint8_t b = mcc_FirstBss(s);
    WLAN_LOG(WLAN_MODULE_SLM, 4, "%s: disable bssIdx %d.\n", __func__, b);
    if (b < MCC_MAX_BSS) Common_EnDisBtqmForBss(b, 0, 0, nullptr, kMccBtqmReason);
  }
}

// A station that joins a BSS off channel gets its queues stopped at once, as it was not there when
// the slot was left. The scheduler is then forced to that BSS so the join can complete.
uint32_t mcc_AddSta(uint8_t staIdx) {
  if (!started() || staIdx >= HAL_NUM_STA) return 0;
  const tHalStaEntry& st = hal_table::g_sta[staIdx];
  // Held from reading the active BSS until the station's queues are stopped, so the two steps stay
  // together.
  PwrSaveUtility_EnterLock();
  uint8_t active = MCC_NONE;
  const uint32_t r = mcc_GetCurrentActiveBss(&active);
  if (r != 0) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: Failure in getting active bss (%u)\n", __func__, r);
  } else if (st.bssIdx != active && st.bssIdx < MCC_MAX_BSS) {
    Common_EnDisBtqmSta(&bss_entry(st.bssIdx), staIdx, 0, 0, nullptr, kMccBtqmReason);
    WLAN_LOG(WLAN_MODULE_SLM, 4, "%s: staId: %d 's Bss: %d is offchannel disable BTQM", __func__, staIdx, st.bssIdx);
  }
  PwrSaveUtility_ExitLock();
  mcc_ForceBssIdx(st.bssIdx, 254);
  return 0;
}

uint32_t mcc_DelSta(uint8_t staIdx) {
  // Count 0 ends the force that mcc_AddSta set up.
  if (started() && staIdx < HAL_NUM_STA) mcc_ForceBssIdx(hal_table::g_sta[staIdx].bssIdx, 0);
  return 0;
}

void mcc_NotifyConnectionEnd(uint8_t bssIdx) {
  WLAN_LOG(WLAN_MODULE_SLM, 4, "%s: Unforce bssIdx %d.\n", __func__, bssIdx);
  if (bssIdx >= MCC_MAX_BSS) return;
  if (!started()) {
    mcc_ForceBssIdx(bssIdx, 0);
    return;
  }
  uint32_t remaining = 0;
  // The default hold is a count of 50. If a NoA time remains, a tenth of it is used: 1200 gives
  // 120, and 5000 gives 500, capped at 254 because the count is passed as a byte and 500 would
  // wrap to 244.
  uint32_t n = 50;
  if (P2P_GetGoRemainingNoATime(&remaining)) {
    n = remaining / 10;
    if (n > 254) n = 254;
  }
  mcc_ForceBssIdx(bssIdx, static_cast<uint8_t>(n));
}

// The value is read once into the BSS record; the zeroed info makes a lookup that fills nothing
// store 0.
void mcc_StoreBssRxpMode(uint8_t bssIdx) {
  if (bssIdx >= MCC_MAX_BSS) return;
  tHalBssUnitInfo u{};
  halTable_GetBssUnitInfo(halGetMacContext(), bssIdx, &u);
  M().bssInfo[bssIdx].mccRxpMode = u.rxpModeWord;
  WLAN_LOG(WLAN_MODULE_SLM, 4, "%s: mccRxpMode %x for bss %u\n", __func__, u.rxpModeWord, bssIdx);
}

// --- Queries ---------------------------------------------------------------------------------
uint32_t mcc_GetCurrentActiveBss(uint8_t* bssIdx) {
  // Returns 1 when MCC is not running, 2 while a switch is under way and neither slot can be
  // called active, and 0 with the answer. The pointer may be null if just the state is wanted.
  if (!started()) return 1;
  if (M().action.state != MCC_ACTION_IDLE) {
    WLAN_LOG(WLAN_MODULE_SLM, 3, "%s: MCC Action Not Idle", __func__);
    return 2;
  }
  if (bssIdx) *bssIdx = mcc_FirstBss(S().curSlot);
  return 0;
}

uint8_t mcc_GetValidSlotIdxFromStaIdx(uint8_t staIdx) {
  if (staIdx >= HAL_NUM_STA) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: Invalid slotIdx : %d \n", __func__, staIdx);
    return MCC_NONE;
  }
  if (!hal_table::sta_valid(halGetMacContext(), staIdx)) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: Invalid StaInfo\n", __func__);
    return MCC_NONE;
  }
  const uint8_t b = hal_table::g_sta[staIdx].bssIdx;
  if (b >= MCC_MAX_BSS) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: Invalid BSSIDX : %d \n", __func__, b);
    return MCC_NONE;
  }
  // Can still be MCC_NONE when the station's BSS has no slot, so callers must check the result.
  return M().bssInfo[b].slotIdx;
}

uint32_t mcc_IsStarted(void) { return started() ? 1 : 0; }
uint8_t mcc_GetCurSlot(void) { return S().curSlot; }
uint8_t mcc_GetValidSlotBitmap(void) { return M().ChannelInfo.validSlotBitmap; }
uint32_t mcc_IsSlotValid(uint8_t s) { return slot_valid(s) ? 1 : 0; }
uint32_t mcc_GetNumChannels(void) { return static_cast<uint32_t>(__builtin_popcount(mcc_GetValidSlotBitmap())); }
uint8_t mcc_GetCurSlotBand(void) { return S().curSlot < MCC_MAX_SLOTS ? slot(S().curSlot).band : 0; }
uint8_t mcc_GetSlotChannel(uint8_t s) { return slot_valid(s) ? slot(s).channel : 0; }
uint8_t mcc_GetCurrentSlotChannel(void) { return mcc_GetSlotChannel(S().curSlot); }
// Writes the slot only on success; on 3 the caller's own start value stays, which is why callers
// preset MCC_NONE.
uint32_t mcc_GetSlotFromChannel(uint8_t channel, uint8_t* s) {
  for (uint8_t i = 0; i < MCC_MAX_SLOTS; ++i)
    if (slot_valid(i) && slot(i).channel == channel) {
      *s = i;
      return 0;
    }
  return 3;
}
uint8_t mcc_GetSlotOfBss(uint8_t b) { return b < MCC_MAX_BSS ? M().bssInfo[b].slotIdx : MCC_NONE; }
uint32_t slmMccIsAbsent(const tHalBssEntry* bss) {
  if (!bss || !started()) return 0;
  const uint8_t s = mcc_GetSlotOfBss(bss->bssIdx);
  if (!slot_valid(s)) return 0;
  // During a switch even the BSS of the current slot counts as absent, since the radio may be on
  // neither channel. The test groups as (switching or other slot) ? 1 : 0.
  return M().action.state != MCC_ACTION_IDLE || s != S().curSlot ? 1 : 0;
}
uint32_t mcc_IsSelfBeaconing(uint8_t b) { return mcc_BssIsSelfBeaconing(b) ? 1 : 0; }
uint32_t mcc_IsPseudoBeaconing(uint8_t b) { return mcc_BssIsPseudoBeaconing(b) ? 1 : 0; }

uint32_t mcc_IsForceSuspended(uint8_t b) {
  if (b >= MCC_MAX_BSS || !started()) return 0;
  // A BSS is held back only while a force with a count left points at another slot; the forced
  // slot's own BSSes are not.
  if (S().forceSlot == MCC_NONE || S().forceCount == 0 || S().forceSlot == S().bss[b].slotIdx) return 0;
  WLAN_LOG(WLAN_MODULE_SLM, 4, "%s: bssIdx %d Suspended\n", __func__, b);
  return 1;
}

// --- Per-slot parameters ----------------------------------------------------------------------
uint32_t mcc_UpdateEDCAParams(const uint8_t* r) {
  // Works on a raw record with the channel in byte 3. No length is passed, so the caller must
  // supply 60 bytes for mode 1 and 68 for modes 2 and 3, the last word being read at offset 64.
  uint8_t s = MCC_NONE;
  if (mcc_GetSlotFromChannel(r[3], &s) != 0) return 3;
  WLAN_LOG(WLAN_MODULE_SLM, 4, "%s slot %u  channel %u\n", __func__, s, r[3]);
  mccEdcaSet& e = slot(s).edca;
  const uint8_t mode = r[0];
  // Copied bytewise because the record need not be aligned for 32-bit reads.
  auto words = [&](uint32_t at, uint32_t* out, uint32_t n) { std::memcpy(out, r + at, 4 * n); };
  e.valid = 1;
  words(20, e.b, 4);
  words(36, e.c, 2);
  // Mode 1 adds set d, mode 2 sets a, e and f, mode 3 all of them; parts not sent keep their
  // earlier values. The registers are written when mcc_EnterSlot next enters the slot.
  if (mode == 1 || mode == 3) words(44, e.d, 4);
  if (mode == 2 || mode == 3) {
    words(4, e.a, 4);
    words(60, &e.e, 1);
    words(64, &e.f, 1);
  }
  return 0;
}

uint32_t mcc_UpdateCoexistParams(const uint8_t* r) {
  uint8_t s = MCC_NONE;
  if (mcc_GetSlotFromChannel(r[1], &s) != 0) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "%s failed to find the slotIdx\n", __func__);
    return 3;
  }
  WLAN_LOG(WLAN_MODULE_SLM, 4, "%s slotIdx: %u, channel:%u, 11bCoexist: %u\n", __func__, s, r[1], r[0]);
  // Only stored here; the register bit follows at the next mcc_EnterSlot of this slot.
  slot(s).coexist11b = r[0];
  return 0;
}

// Makes a slot current: loads its own EDCA and coexistence settings into the shared registers,
// starts its stay time and arms the next slice.
void mcc_EnterSlot(uint8_t s) {
  S().curSlot = s;
  if (s < MCC_MAX_SLOTS) {
    const mccChannelSlot& c = slot(s);
    // A slot that never received a set leaves the registers holding whatever was programmed last.
    if (c.edca.valid) {
      uint32_t cw[8];
      std::memcpy(cw, c.edca.a, sizeof c.edca.a);
      std::memcpy(cw + 4, c.edca.b, sizeof c.edca.b);
      Common_ProgramEdcaRegs(cw, c.edca.c, c.edca.d, c.edca.e, c.edca.f, 3);
    }
    Common_SetCoexRegBit(c.coexist11b);
    mcc_SlotTimeStart(s, mcc_Now());
  }
  // The suspended test matters because a slot can be entered while MCC is held; arming the timer
  // then would end the suspension.
  if (started() && !(M().mcc_state & MCC_STATE_SUSPENDED) && !M().timer[0].active)
    CorexTimer_Start(&M().timer[0], mcc_SchedNextSliceMs(), 0, 0, 0, mcc_SchedulerSliceTimerHandler, &M());
}

void mcc_EnableEventScheduler(uint32_t en) { mcc_SchedEnableEventScheduler(en); }
void mcc_EnableDwellTimeScheduler(uint32_t en) { mcc_SchedEnableDwellTimeScheduler(en); }

void mcc_DumpStatus(void) {
  WLAN_LOG(WLAN_MODULE_SLM, 4, "ChannelInfo.validSlotBitmap = 0x%x\n", M().ChannelInfo.validSlotBitmap);
  for (uint8_t s = 0; s < MCC_MAX_SLOTS; ++s) {
    const mccChannelSlot& c = slot(s);
    WLAN_LOG(WLAN_MODULE_SLM, 4, "slotIdx[%d] : valid = %d\n", s, slot_valid(s) ? 1 : 0);
    WLAN_LOG(WLAN_MODULE_SLM, 4, "band = %d, channel = %d\n", c.band, c.channel);
    WLAN_LOG(WLAN_MODULE_SLM, 4, "bssIdxBitmap = 0x%x\n", c.bssIdxBitmap);
    WLAN_LOG(WLAN_MODULE_SLM, 4, "maxChannelDwellTime = %lu\n", static_cast<unsigned long>(c.maxChannelDwellTime));
    WLAN_LOG(WLAN_MODULE_SLM, 4, "suppressUpdateStayTick = %lu\n",
             static_cast<unsigned long>(c.time.suppressUpdateStayTick));
    WLAN_LOG(WLAN_MODULE_SLM, 4, "channelEnteredTick = %lu\n", static_cast<unsigned long>(c.time.channelEnteredTick));
    WLAN_LOG(WLAN_MODULE_SLM, 4, "channelStayTick = %lu\n", static_cast<unsigned long>(c.time.channelStayTick));
  }
  mcc_DumpBeaconStatus();
  const mccCoexInfo& x = M().coexInfo;
  WLAN_LOG(WLAN_MODULE_SLM, 4, "coexInfo.activated = %d\n", x.activated);
  WLAN_LOG(WLAN_MODULE_SLM, 4, "coexInfo.u24GhzSlotIdx = %d\n", x.u24GhzSlotIdx);
  WLAN_LOG(WLAN_MODULE_SLM, 4, "coexInfo.u5GhzSlotIdx = %d\n", x.u5GhzSlotIdx);
  WLAN_LOG(WLAN_MODULE_SLM, 4, "coexInfo.u24GhzDwellTime = %d\n", x.u24GhzDwellTime);
  WLAN_LOG(WLAN_MODULE_SLM, 4, "coexInfo.u5GhzDwellTime = %d\n", x.u5GhzDwellTime);
  WLAN_LOG(WLAN_MODULE_SLM, 4, "mccState = %d\n", M().mcc_state);
  mcc_DumpConfig();
  mcc_DumpMissedBeacons();
}

// --- Schemes, dwell times and credentials ------------------------------------------------------
uint32_t mcc_SetSchedulerScheme(uint8_t scheme) {
  // Repeats so that 255 is replaced by the remembered scheme and then checked like any other.
  // Since remember_scheme never stores 255, the second round settles it.
  for (;;) {
    WLAN_LOG(WLAN_MODULE_SLM, 4, "%s: set to scheme %d (last = %d)\n", __func__, scheme, mccStatic.lastScheme);
    // Nothing is recomputed in this case, so dwell times keep their values when the same scheme is
    // asked for again.
    if (S().scheme == scheme) {
      WLAN_LOG(WLAN_MODULE_SLM, 4, "Already on that scheme\n");
      return 0;
    }
    if (scheme == 255) {
      scheme = mccStatic.lastScheme;
      continue;
    }
    if (scheme > 4) {
      S().scheme = scheme;
      return 1;
    }
    break;
  }
  S().dwellSchedEnabled = 1;
  S().scheme = scheme;
  M().numSwitch = 0;
  remember_scheme(scheme);
  mcc_UpdateAllMaxChannelDwellTime(scheme);
  // Schemes 1, 2 and 4 follow beacon events; 0 and 3 run on dwell time.
  mcc_SchedEnableEventScheduler(scheme == 1 || scheme == 2 || scheme == 4);
  // In scheme 2 the group owner's own TBTT and DTIM events are ignored and the dwell scheduler is
  // off, unless the TDLS off-channel flag is set, in which case both stay in use.
  if (scheme == 2 && !(slmTdlsGetOffChannelFlags() & 1)) {
    const uint8_t g = M().selfBeaconBssIdx;
    if (g < MCC_MAX_BSS) {
      S().bss[g].ev[MCC_EV_TBTT].ignore = 1;
      S().bss[g].ev[MCC_EV_DTIM].ignore = 1;
    }
    S().dwellSchedEnabled = 0;
  }
  for (uint8_t b = 0; b < MCC_MAX_BSS; ++b) mcc_ApplySchemeBcnMissSuppress(b);
  return 0;
}

// Gives the longest stay in us, but is no pure calculation: schemes 1, 2 and 4 also change the
// shared NULL send time and drain settings, and 1 to 4 can change the CTS2SELF mode. With fewer
// than two channels there is no limit to set.
uint32_t mcc_CalcMaxChannelDwellTime(uint8_t s, uint32_t n, uint8_t scheme) {
  if (s >= MCC_MAX_SLOTS) return MCC_NO_TICK;
  uint32_t B = mcc_CfgGetMaxAllowanceChannelTime(s) * 1000u;
  if (n < 2) return MCC_NO_TICK;
  const uint8_t b = mcc_FirstBss(s);
  // The allowance, 100 ms by default, serves until the slot's first BSS has a valid beacon
  // interval.
  if (b < MCC_MAX_BSS && M().bssInfo[b].beaconInfo.valid) B = M().bssInfo[b].beaconInfo.bcnIntervalUs;
  // 254 means the policy this slot was last computed with, so a new credential can be applied
  // without naming a scheme.
  if (scheme == 254) scheme = mccStatic.chanMaxPolicy[s];
  const uint32_t credential = slot(s).credential;
  const uint32_t sw = mcc_CfgGetChannelSwitchTime() * 1000u;
  // With an interval of 102400 and credential 120 this gives 122880; halved for two slots and less
  // a 4 ms switch, the dwell is 57440 us.
  if (scheme == 1 || scheme == 2) B = B * credential / 100;
  uint32_t dwell = B;
  const uint8_t persona = b < MCC_MAX_BSS && bss_valid(b) ? bss_entry(b).halBssPersona : 0;
  switch (scheme) {
    // Longer than a whole beacon interval by 10 time units, so each stay can cover at least one
    // beacon: 112640 us for 102400.
    case 0: dwell = B + 10240; break;
    case 1:
    case 2:
      dwell = B / (scheme == 1 ? n : 2) - sw;
      mcc_CfgSetMaxNullSendTime(9);
      if (mcc_CfgGetEnableAdaptiveRxDrainFeature()) mcc_EnableAdaptiveRxDrainIfAllowed();
      if (b < MCC_MAX_BSS) mcc_SetCts2SelfMode(b, 0);
      break;
    case 3: {
      const mccCoexInfo& x = M().coexInfo;
      // The switch cost comes out of the band's share, so stay and switch together fill it. A slot
      // in neither band keeps the plain interval.
      if (s == x.u24GhzSlotIdx) dwell = x.u24GhzDwellTime - mcc_GetSwitchCost(x.u24GhzSlotIdx);
      else if (s == x.u5GhzSlotIdx) dwell = x.u5GhzDwellTime - mcc_GetSwitchCost(x.u5GhzSlotIdx);
      if (b < MCC_MAX_BSS) mcc_SetCts2SelfMode(b, 0);
      break;
    }
    case 4: {
      for (uint8_t i = 0; i < MCC_MAX_SLOTS; ++i) {
        mcc_CfgSetEnableAdaptiveRxDrain(i, 0);
        mcc_CfgSetRxDrainTime(i, 3);
      }
      mcc_CfgSetMaxNullSendTime(3);
      // Read after the loop, so it is 3000 us. With a 4 ms switch, persona 0 gets B -
      // MCC_CTS2SELF_US + 3000 and personas 2 and 3 get MCC_CTS2SELF_US - 11000. Together that is
      // B - 8000, which leaves room for two switches in each interval.
      const uint32_t drain = mcc_CfgGetRxDrainTime(s) * 1000u;
      if (persona == 0) {
        dwell = B - MCC_CTS2SELF_US + drain;
        if (b < MCC_MAX_BSS) mcc_SetCts2SelfMode(b, 1);
      } else if (persona == 2 || persona == 3) {
        dwell = MCC_CTS2SELF_US - 2 * sw - mcc_CfgGetRxDrainTime(mcc_OtherSlot(s)) * 1000u;
        if (b < MCC_MAX_BSS) mcc_SetCts2SelfMode(b, 0);
      }
      break;
    }
    default: break;
  }
  // Stored for the next call with 254; the early returns above leave the old policy.
  mccStatic.chanMaxPolicy[s] = scheme;
  WLAN_LOG(WLAN_MODULE_SLM, 4, "slotIdx %u bssIdx %u chanMaxPolicy %u maxChannelDwellTime %u credential %u\n", s, b,
           scheme, dwell, credential);
  return dwell;
}

void mcc_UpdateAllMaxChannelDwellTime(uint8_t scheme) {
  for (uint8_t s = 0; s < MCC_MAX_SLOTS; ++s) {
    if (!slot_valid(s)) continue;
    const uint32_t d = mcc_CalcMaxChannelDwellTime(s, mcc_NumValidSlots(), scheme);
    // A computed stay shorter than the slot's minimum channel time, 10000 us by default, is raised
    // to it.
    const uint32_t floor = mcc_CfgGetMinChannelTime(s) * 1000u;
    slot(s).maxChannelDwellTime = d > floor ? d : floor;
  }
}

void mcc_SetMaxChannelDwellTime(uint8_t s, uint32_t us) {
  if (s >= MCC_MAX_SLOTS) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: Invalid slotIdx : %d \n", __func__, s);
    return;
  }
  slot(s).maxChannelDwellTime = us;
}

void mcc_SetCredential(uint8_t s, uint8_t credential) {
  if (s >= MCC_MAX_SLOTS) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: Invalid slotIdx : %d \n", __func__, s);
    return;
  }
  // An unchanged credential returns before the range test and without computing the dwell time
  // again.
  if (slot(s).credential == credential) return;
  if (credential < 20 || credential > 200) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: Invalid credential value : %d \n", __func__, credential);
    return;
  }
  slot(s).credential = credential;
  slot(s).maxChannelDwellTime = mcc_CalcMaxChannelDwellTime(s, mcc_NumValidSlots(), 254);
}

void mcc_SetCredentialPair(uint8_t s, uint8_t credential) {
  if (s >= MCC_MAX_SLOTS) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: Invalid slotIdx : %d \n", __func__, s);
    return;
  }
  // The two credentials always add up to 200: 170 is cut to 150 and the other slot gets 50. At an
  // interval of 102400 over two slots that is 76800 and 25600 us before the switch time, one full
  // interval in total.
  const uint8_t c = credential < 50 ? 50 : credential > 150 ? 150 : credential;
  mcc_SetCredential(s, c);
  mcc_SetCredential(mcc_OtherSlot(s), static_cast<uint8_t>(200 - c));
  M().numSwitch = 0;
}

// 0 lies below the smallest credential that can be set, 20, so it marks an invalid or unused slot.
uint8_t mcc_GetCredential(uint8_t s) {
  if (s >= MCC_MAX_SLOTS) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: Invalid slotIdx : %d \n", __func__, s);
    return 0;
  }
  if (!slot_valid(s)) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: validBitmap %x not set (%d)", __func__, M().ChannelInfo.validSlotBitmap, s);
    return 0;
  }
  return slot(s).credential;
}

// Scheme 0 is the fallback after any change of BSS or beacon, since the event-driven schemes need
// timing that has to be tracked anew.
void mcc_ReEvaluate(void) {
  mcc_CheckTsfChange();
  mcc_CheckBeaconChange();
  mcc_SetSchedulerScheme(0);
}

void mcc_SelectSchemeAfterSync(void) {
  const uint32_t n = mcc_NumValidSlots();
  if (n != 2) return;
  uint32_t synced = 0;
  // Adding a BSS sets valid to 1, which is not enough here; 2 or more counts as synchronised, and
  // both BSSes must reach it.
  for (uint8_t b = 0; b < MCC_MAX_BSS; ++b) synced += M().bssInfo[b].beaconInfo.valid >= 2;
  if (synced < n) return;
  mcc_SchedComputeAdjustFactor();
  // Without a beaconing BSS of its own the device runs scheme 1. With one it is 2, or 3 while
  // coexistence preferences are active.
  if (M().selfBeaconBssIdx >= MCC_MAX_BSS) {
    mcc_SetSchedulerScheme(1);
    return;
  }
  mcc_SetSchedulerScheme(M().coexInfo.activated ? 3 : 2);
  mcc_CheckGoStaBeaconIntervals();
}

void mcc_CheckGoStaBeaconIntervals(void) {
  const uint8_t g = M().selfBeaconBssIdx;
  if (g >= MCC_MAX_BSS || mcc_BssIsPseudoBeaconing(g) || mcc_NumValidSlots() != 2) return;
  const uint8_t o = g ^ 1;
  const mccBeaconInfo& go = M().bssInfo[g].beaconInfo;
  const mccBeaconInfo& other = M().bssInfo[o].beaconInfo;
  if (!other.valid) return;
  // A difference is only logged; the partner's events are ignored either way, until the group
  // owner leaves its slot.
  if (go.bcnIntervalUs != other.bcnIntervalUs)
    WLAN_LOG(WLAN_MODULE_SLM, 3, "Attention! MCC GO+STA Diff BI may not work reliably: GO BI(%d) %d : OTHER BI(%d) %d. \n",
             g, go.bcnIntervalUs, o, other.bcnIntervalUs);
  mcc_IgnoreEventsBssIdx(o, 1);
}

// The scheme changes only when the first BSS enters recovery and when the last leaves. BSS 0 then
// 1 entering gives bitmaps 1 and 3, and just the first step acts; leaving gives 2 and 0, and just
// the last does.
void mcc_RecoverBssEnDis(uint8_t bssIdx, uint8_t en) {
  if (bssIdx >= MCC_MAX_BSS) return;
  const uint8_t prev = M().bcnMissRecoveryBitmap;
  const uint8_t bit = static_cast<uint8_t>(1u << bssIdx);
  M().bcnMissRecoveryBitmap = static_cast<uint8_t>(en ? prev | bit : prev & ~bit);
  const uint8_t cur = M().bcnMissRecoveryBitmap;
  WLAN_LOG(WLAN_MODULE_SLM, 4, "%s: bssIdx %d en %d: prevBitmap 0x%x curBitmap 0x%x", __func__, bssIdx, en, prev, cur);
  if (prev == 0 && cur != 0) {
    WLAN_LOG(WLAN_MODULE_SLM, 4, "-> scheduler scheme to conservative\n");
    mcc_ForceBssIdx(bssIdx, 1);
    mcc_SetSchedulerScheme(0);
  } else if (prev != 0 && cur == 0) {
    WLAN_LOG(WLAN_MODULE_SLM, 4, "-> scheduler scheme to previous\n");
    // Returns to the scheme before recovery, which works because scheme 0 was not remembered.
    mcc_SetSchedulerScheme(255);
  } else {
    WLAN_LOG(WLAN_MODULE_SLM, 4, "-> does nothing\n");
  }
}

void mcc_CoexSchedPrefs(uint32_t share2G, uint32_t share5G, uint32_t count, uint32_t enable) {
  if (!started()) return;
  uint32_t n24 = 0, n5 = 0;
  uint8_t s24 = MCC_NONE, s5 = MCC_NONE;
  for (uint8_t s = 0; s < MCC_MAX_SLOTS; ++s) {
    if (!slot_valid(s)) continue;
    if (slot(s).band == 1) ++n24, s24 = s;
    if (slot(s).band == 2) ++n5, s5 = s;
  }
  WLAN_LOG(WLAN_MODULE_SLM, 4, "%s: input = %d %d %d %d -> 2.4GhzSlotIdx %d/num %d 5GhzSlotIdx %d/num %d\n", __func__,
           share2G, share5G, count, enable, s24, n24, s5, n5);
  // The shares make sense only with one slot in each band; any other layout is treated as a
  // request to switch coexistence off.
  if (enable == 1 && !(n24 == 1 && n5 == 1)) enable = 0;
  mccCoexInfo& x = M().coexInfo;
  const uint8_t g = M().selfBeaconBssIdx;
  uint32_t w = 0;
  if (enable == 1) {
    x.activated = 1;
    x.u24GhzSlotIdx = s24;
    x.u5GhzSlotIdx = s5;
    x.u24GhzDwellTime = share2G;
    if (g >= MCC_MAX_BSS) {
      x.u5GhzDwellTime = share5G;
    } else {
      const uint8_t o = g ^ 1;
      mccBeaconInfo& gi = M().bssInfo[g].beaconInfo;
      const uint32_t gbi = gi.bcnIntervalUs;
      uint32_t t = mcc_SchedGetNextEventTick(o, MCC_EV_TBTT, mcc_Now());
      const uint32_t h = share2G / 2;
      // Moves on to the partner's next beacon, so that taking off half the 2.4 GHz share does not
      // go below zero.
      if (h > t) t += M().bssInfo[o].beaconInfo.bcnIntervalUs;
      const uint32_t lead = (t - h) / 1000;
      // A count of 0 is taken as 1, or the 5 GHz time and the NoA end below would be computed from
      // no interval at all.
      if (count == 0) count = 1;
      x.u5GhzDwellTime = count * gbi - share2G;
      // The group owner stays present for half its interval around its TBTT less
      // half the 2.4 GHz share; the switch time is taken off in us.
      const uint32_t start = gbi / 2 - h - mcc_CfgGetChannelSwitchTime() * 1000u;
      // With an interval of 102400, a 2.4 GHz share of 60000, a 4 ms switch and count 2, start is
      // 51200 - 30000 - 4000 = 17200, end is 102400 + 51200 - 30000 = 123600, and the 5 GHz dwell
      // is 144800 us.
      const uint32_t end = (count - 1) * gbi + gbi / 2 - h;
      mcc_UpdateNoAAttributes(&gi, g, start, end, count);
      w = 2 * (gbi / 1024) + lead;
      WLAN_LOG(WLAN_MODULE_SLM, 4, "%s: t %u h %u lead %u start %u end %u wait %u\n", __func__, t, h, lead, start, end,
               w);
    }
  } else {
    x.activated = 0;
    if (g < MCC_MAX_BSS) {
      mcc_InsertNoA(&M().bssInfo[g].beaconInfo, g, 1);
      // The scheme change waits two beacon intervals, so the new NoA is on the air before the
      // timing changes.
      w = 2 * (M().bssInfo[g].beaconInfo.bcnIntervalUs / 1024);
    }
    x.u24GhzSlotIdx = x.u5GhzSlotIdx = MCC_NONE;
    x.u24GhzDwellTime = x.u5GhzDwellTime = 0;
  }
  // Without a group owner there is no NoA to announce, so the scheme changes at once.
  if (w == 0) mcc_CoexSchedPrefsTimerHandler(&M());
  else CorexTimer_Start(&M().timer[2], w, 0, 0, 0, mcc_CoexSchedPrefsTimerHandler, &M());
}

// Looks at the flag when the timer fires, so the latest request decides. 255 leads back to the
// scheme before coexistence, as 3 is never remembered.
void mcc_CoexSchedPrefsTimerHandler(void*) { mcc_SetSchedulerScheme(M().coexInfo.activated ? 3 : 255); }

void mcc_CoexPrefsReset(void) {
  mccCoexInfo& x = M().coexInfo;
  x.activated = 0;
  x.u24GhzSlotIdx = x.u5GhzSlotIdx = MCC_NONE;
  x.u24GhzDwellTime = x.u5GhzDwellTime = 0;
}

void mcc_FeatureEnable(uint32_t feature, uint32_t enable) {
  WLAN_LOG(WLAN_MODULE_SLM, 4, "feature %u enable %u\n", feature, enable);
  switch (feature) {
    case 0:
      if (enable == 0) {
        mcc_PolicyMakerStop();
        mcc_PolicyMakerSetEnabled(0);
        // Evens out both slots, because the policy maker that may have shifted the credentials no
        // longer corrects them.
        mcc_SetCredentialPair(0, 100);
      } else {
        mcc_PolicyMakerSetEnabled(1);
        mcc_PolicyMakerStart(S().curSlot);
      }
      break;
    case 1:
      for (uint8_t s = 0; s < MCC_MAX_SLOTS; ++s) mcc_CfgSetEnableAdaptiveRxDrain(s, enable ? 1 : 0);
      break;
    case 2:
      mcc_CfgSetEnableCTS2SELFMode(enable ? 1 : 0);
      // Scheme 4 is the one that turns CTS2SELF on for a BSS, so it cannot stay when the feature
      // goes off; scheme 1 takes over.
      if (!enable && S().scheme == 4) mcc_SetSchedulerScheme(1);
      break;
    default: break;
  }
}

// Adaptive drain runs only for a pair of persona 0 and persona 2 or 3. The loop first clears it,
// with the CTS2SELF mode, for each BSS in a slot, so any other pair ends with it off.
void mcc_EnableAdaptiveRxDrainIfAllowed(void) {
  uint8_t staSlot = MCC_NONE, p2pSlot = MCC_NONE;
  for (uint8_t b = 0; b < MCC_MAX_BSS; ++b) {
    const uint8_t s = M().bssInfo[b].slotIdx;
    if (!bss_valid(b) || s == MCC_NONE) continue;
    if (s >= MCC_MAX_SLOTS) {
      WLAN_LOG(WLAN_MODULE_SLM, 2, "%s:invalid slot %d", __func__, s);
      continue;
    }
    mcc_SetCts2SelfMode(b, 0);
    mcc_CfgSetEnableAdaptiveRxDrain(s, 0);
    const uint8_t p = bss_entry(b).halBssPersona;
    if (p == 0) staSlot = s;
    if (p == 2 || p == 3) p2pSlot = s;
  }
  if (staSlot == MCC_NONE || p2pSlot == MCC_NONE) return;
  WLAN_LOG(WLAN_MODULE_SLM, 4, "%s:Enable adaptive RX drain\n", __func__);
  mcc_CfgSetEnableAdaptiveRxDrain(staSlot, 1);
  mcc_CfgSetEnableAdaptiveRxDrain(p2pSlot, 1);
}
