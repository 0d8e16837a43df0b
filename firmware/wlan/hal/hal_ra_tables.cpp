// Rate adaptation's tables and rate programming (see hal_ra_tables.h).
#include "hal_ra_tables.h"

#include <cstdlib>
#include <cstring>

#include "hal_bmu.h"
#include "hal_context.h"
#include "hal_internal.h"
#include "hal_ra.h"
#include "hal_ra_ctx.h"
#include "hal_rate_table.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "hal_tpe.h"
#include "hal_callees.h"
#include "wlan_txpwr_mgr.h"

// Ranks the enabled rate rows by sensitivity and by PHY rate, then uses the ranks to choose
// sampling candidates and retry rates, and finally packs rates into the words of the TPE station
// descriptor. ra_BuildRateRanks has to run first, because the sampling build and the retry search
// both walk gRaHalRateBySens. ra_BuildRetryChains then stores two retries per usable rate in the
// station's entry, and ra_GetRetryRates reads them back when the retry mode is 0 or 4.
// ra_ApplyRate joins the two halves: it fetches the retries for a rate and has ra_ProgramRates
// write all three words of a bandwidth slot.
uint16_t gRaHalRateBySens[HAL_RA_RATES];
// Indexed by sensitivity bucket; each value is a position in gRaHalRateBySens, not a rate, and -1
// marks an empty bucket.
int8_t gRaHalLastRateRankBySensitivity[RA_SENS_BUCKETS];
uint16_t gRaSensRank[HAL_RA_RATES];
uint16_t gRaRateRank[HAL_RA_RATES];
uint16_t gRaSamplingTable[2][HAL_RA_RATES][RA_SAMPLING_SLOTS];
tRaStaCtx gRaStaCtx[RA_NUM_STA_CTX];

namespace {

constexpr uint32_t kNone = HAL_RATE_NONE;
// One slot fewer than the row holds, since slot 0 is taken by the rate itself.
constexpr uint32_t kCandidates = RA_SAMPLING_SLOTS - 1;

// An index past the table reads the kNone row, so the helpers below accept kNone or any other
// number without a bounds check of their own.
const tHalRateEntry& row(uint32_t r) { return gHalRateTable[r < HAL_RATE_ROWS ? r : kNone]; }
uint32_t prop(uint32_t r) { return row(r).property; }
int32_t sens(uint32_t r) { return row(r).sens; }
uint32_t phy(uint32_t r) { return row(r).phyRate; }
uint32_t act(uint32_t r) { return row(r).actTput; }
bool is_ht(uint32_t r) { return prop(r) & HAL_RATE_HT; }
bool is_vht(uint32_t r) { return prop(r) & HAL_RATE_VHT; }
bool is_40(uint32_t r) { return prop(r) & HAL_RATE_40MHZ; }
bool is_80(uint32_t r) { return prop(r) & HAL_RATE_80MHZ; }
bool is_sgi(uint32_t r) { return prop(r) & HAL_RATE_SGI; }
bool is_mimo(uint32_t r) { return prop(r) & HAL_RATE_MIMO; }
bool is_11b(uint32_t r) { return prop(r) & HAL_RATE_11B; }
bool is_mirvek(uint32_t r) { return prop(r) & HAL_RATE_MIRVEK; }
bool is_legacy(uint32_t r) { return !is_ht(r) && !is_vht(r); }

tHalRaInfo& info(uint8_t sta) { return hal_table::g_sta[sta].ra; }

// Sensitivity -20 falls in bucket 0 and 370 in bucket 39. The result is not range-checked here;
// callers do that before indexing.
int32_t bucket_of(int32_t s) { return (s + 20) / 10; }

// The last position of the bucket of sensitivity `s`, stepping down by 10 while the
// bucket is empty; -1 when every bucket below is empty.
int32_t start_position(int32_t s) {
  // Buckets are 10 wide, so the position found can be slightly above the target: s = 35 selects
  // bucket 5, which covers 30 to 39.
  for (; s >= -20; s -= 10) {
    const int32_t b = bucket_of(s);
    if (b >= 0 && b < static_cast<int32_t>(RA_SENS_BUCKETS) && gRaHalLastRateRankBySensitivity[b] >= 0)
      return gRaHalLastRateRankBySensitivity[b];
  }
  return -1;
}

// Whether retry rate q suits rate r.
bool compatible(uint32_t r, uint32_t q, bool strict) {
  if (is_vht(r) != is_vht(q)) return false;
  // Width has to match exactly: 80 MHz pairs with 80, 40 with 40 that is not also 80, and 20 with
  // neither.
  if (is_80(r)) {
    if (!is_80(q)) return false;
  } else if (is_40(r)) {
    if (!is_40(q) || is_80(q)) return false;
  } else if (is_40(q) || is_80(q)) {
    return false;
  }
  if (strict) {
    if (is_40(r) != is_40(q) || is_ht(r) != is_ht(q) || is_mimo(r) != is_mimo(q)) return false;
    // This test works one way only: an HT short-GI rate needs an HT short-GI retry, while a
    // long-GI rate may still retry with short GI.
    if (is_sgi(r) && is_ht(r) && !(is_sgi(q) && is_ht(q))) return false;
  }
  return true;
}

// The usable rate from position `from` down to 0 with the highest rate rank that `accept`
// takes; kNone when none.
template <typename Accept>
uint32_t best_below(uint8_t sta, int32_t from, Accept accept) {
  // Positions limit how sensitive the retry may be, while the rate rank picks the fastest among
  // them. Rate ranks are unique, so there are no ties to settle. Unfilled positions hold kNone and
  // are skipped.
  uint32_t best = kNone;
  for (int32_t p = from; p >= 0; --p) {
    const uint32_t q = gRaHalRateBySens[p];
    if (q >= HAL_RA_RATES || !ra_IsRateUsable(sta, q) || !accept(q)) continue;
    if (best == kNone || gRaRateRank[q] > gRaRateRank[best]) best = q;
  }
  return best;
}

// The floor of -20 keeps a search for a very low target inside bucket 0: -20 less a difference of
// 20 gives -40, which would otherwise end start_position before its first step.
uint32_t clamp_sens(int32_t s) { return static_cast<uint32_t>(s < -20 ? -20 : s); }

}  // namespace

// --- Ranks ----------------------------------------------------------------------------------

void ra_BuildRateRanks(void) {
  // Positions past the ranked rates keep kNone, which tells every walk over this table to skip
  // them.
  for (uint16_t& r : gRaHalRateBySens) r = kNone;
  std::memset(gRaHalLastRateRankBySensitivity, -1, sizeof gRaHalLastRateRankBySensitivity);
  uint16_t bySens[HAL_RA_RATES], byRate[HAL_RA_RATES];
  uint32_t n = 0;
  for (uint32_t r = 0; r < HAL_RA_RATES; ++r) {
    // Rows without a TPE rate and disabled rows get no position, and their entries in the two rank
    // columns are not written.
    if (row(r).tpeRate == HAL_TPE_RATES || (prop(r) & HAL_RATE_DISABLED)) continue;
    bySens[n] = byRate[n] = static_cast<uint16_t>(r);
    ++n;
  }
  // Stable exchange sorts: sensitivity ascending (the faster first on a tie), PHY rate
  // ascending (the less sensitive first on a tie).
  const auto sens_before = [](uint32_t a, uint32_t b) { return sens(a) < sens(b) || (sens(a) == sens(b) && phy(a) > phy(b)); };
  const auto rate_before = [](uint32_t a, uint32_t b) { return phy(a) < phy(b) || (phy(a) == phy(b) && sens(a) < sens(b)); };
  for (uint32_t i = 1; i < n; ++i) {
    for (uint32_t j = i; j > 0 && sens_before(bySens[j], bySens[j - 1]); --j) std::swap(bySens[j], bySens[j - 1]);
    for (uint32_t j = i; j > 0 && rate_before(byRate[j], byRate[j - 1]); --j) std::swap(byRate[j], byRate[j - 1]);
  }
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t r = bySens[i];
    gRaSensRank[r] = static_cast<uint16_t>(i);
    gRaHalRateBySens[i] = static_cast<uint16_t>(r);
    const int32_t b = bucket_of(sens(r));
    // Positions rise with i, so a later rate in the same bucket overwrites the earlier one and the
    // bucket ends up with its last position.
    if (b >= 0 && b < static_cast<int32_t>(RA_SENS_BUCKETS)) gRaHalLastRateRankBySensitivity[b] = static_cast<int8_t>(i);
    gRaRateRank[byRate[i]] = static_cast<uint16_t>(i);
  }
}

// --- Validity -------------------------------------------------------------------------------

bool ra_IsRateValid(uint32_t rate, const uint32_t* supported, const uint32_t* valid, uint32_t maxDataRate,
                    uint32_t minRate) {
  // The range check comes first because the bitmaps are indexed by the rate.
  if (rate >= HAL_RA_RATES || !halRa_BitSet(supported, rate) || !halRa_BitSet(valid, rate)) return false;
  if (prop(rate) & HAL_RATE_DISABLED) return false;
  // PHY rates are in units of 100 kb/s and the maximum is in Mb/s: a maximum of 48 gives 480, so
  // 54 Mb/s (540) is refused.
  if (maxDataRate != 0 && phy(rate) > 10 * maxDataRate) return false;
  // The minimum is compared by speed, not by row number, so a lower row that is just as fast still
  // passes.
  return minRate >= kNone || phy(rate) >= phy(minRate);
}

bool ra_IsRateUsable(uint8_t sta, uint32_t rate) {
  if (sta >= HAL_NUM_STA) return false;
  const tHalRaInfo& ra = info(sta);
  return ra_IsRateValid(rate, ra.supportedRates, ra.validRates, ra.maxDataRate, ra.minRate);
}

// Lowest means the lowest row number set in both bitmaps, not the slowest rate; the maximum data
// rate is not consulted.
uint32_t ra_GetLowestValidRate(const tHalRaInfo& ra) {
  uint32_t lowest = kNone;
  for (uint32_t r = 0; r < HAL_RA_RATES && lowest == kNone; ++r)
    if (halRa_BitSet(ra.supportedRates, r) && halRa_BitSet(ra.validRates, r)) lowest = r;
  if (ra.minRate < kNone && phy(ra.minRate) > phy(lowest)) lowest = ra.minRate;
  // The start rate is compared by row number and wins when it is higher: lowest 8 with start rate
  // 10 gives 10. It is also the answer when the bitmaps share no rate and no minimum took its
  // place.
  if (lowest == kNone || lowest < ra.startRate) lowest = ra.startRate;
  return lowest;
}

uint32_t ra_GetHighestValidRate(const tHalRaInfo& ra) {
  for (uint32_t r = HAL_RA_RATES; r-- > 0;)
    if (halRa_BitSet(ra.supportedRates, r) && halRa_BitSet(ra.validRates, r)) return r;
  return kNone;
}

uint32_t ra_SetMaxDataRate(uint8_t sta, uint32_t kbps) {
  if (sta >= HAL_NUM_STA || !(info(sta).raFlags & HAL_RA_ACTIVE)) return 25;
  tHalRaInfo& ra = info(sta);
  // Zero lifts the cap before the range test, so it is accepted whatever rates the station has.
  if (kbps == 0) {
    ra.maxDataRate = 0;
    return 0;
  }
  const uint32_t lowest = ra_GetLowestValidRate(ra), highest = ra_GetHighestValidRate(ra);
  // Adding 1 absorbs a cap given one short of a round number: 53999 and 54000 both give 540 units
  // and a stored 54. A refused cap leaves the previous one in force.
  const uint32_t units = (kbps + 1) / 100;
  if (lowest >= kNone || highest >= kNone || units < phy(lowest) || units > phy(highest)) return 5;
  ra.maxDataRate = static_cast<uint16_t>((kbps + 1) / 1000);
  return 0;
}

uint32_t ra_SetStaMaxRate(uint8_t sta, uint32_t kbps) { return ra_SetMaxDataRate(sta, kbps); }

// --- Sampling table -------------------------------------------------------------------------

uint32_t ra_BuildSamplingTable(uint8_t bss, uint8_t sta, uint32_t limit) {
  if (bss >= 2 || sta >= HAL_NUM_STA || !(info(sta).raFlags & HAL_RA_ACTIVE)) return 25;
  tHalMacContext* pMac = halGetMacContext();
  const tHalRaGlobalInfo& g = pMac->hal.raGlobal;
  // The caller's limit overrides the global setting; zero selects the global one.
  const uint32_t L = limit ? limit : g.higherSensSampleRates;
  for (uint32_t r = 0; r < HAL_RA_RATES; ++r) {
    uint16_t* out = gRaSamplingTable[bss][r];
    // The row is emptied before the usability check, so a rate the station can no longer use does
    // not keep old candidates.
    for (uint32_t s = 0; s < RA_SAMPLING_SLOTS; ++s) out[s] = kNone;
    if (!ra_IsRateUsable(sta, r)) continue;
    uint16_t kept[kCandidates];
    uint32_t n = 0, crossings = 0, slower = 0, cutoff = kCandidates;
    // Candidates are visited from the lowest sensitivity up, so when the row fills, the higher
    // ones are the ones left out.
    for (uint32_t p = 0; p < HAL_RA_RATES && n < kCandidates; ++p) {
      const uint32_t q = gRaHalRateBySens[p];
      if (q >= HAL_RA_RATES || q == r || !ra_IsRateUsable(sta, q)) continue;
      if (is_11b(q) && !is_11b(r) && n > 0 && phy(q) < phy(kept[n - 1])) continue;
      // Positive when the candidate has a higher sensitivity value than r. The next checks drop
      // candidates too far away on either side, and lower ones that are too close to r.
      const int32_t d = sens(q) - sens(r);
      if (std::abs(d) > g.betterRateMaxSensDiff) continue;
      if (d < 0 && -d < g.lowerRateMinSensDiff) continue;
      // A candidate with a higher sensitivity value must be at least 10% faster to be worth
      // trying: for a PHY rate of 540 it needs 594. Mirvek rows are exempt.
      if (d > 0 && !is_mirvek(q) && phy(q) < phy(r) + phy(r) / 10) continue;
      if (is_ht(r) && is_vht(q)) continue;
      if (is_vht(r) && is_ht(q)) continue;
      if (is_ht(r) && row(r).ieMcsIdx != 0 && is_legacy(q)) continue;
      if (is_vht(r) && is_mirvek(q) && !(is_vht(q) && is_80(q) == is_80(r))) continue;
      // For rows 0 to 3 all of rows 0 to 7 are excluded; for every other rate only rows 0 to 3
      // are, so 4 to 7 stay eligible.
      if (r < 4 ? q <= 7 : q <= 3) continue;
      if (is_mirvek(r) && is_mirvek(q)) continue;
      if (is_ht(r) && is_40(r) && is_mirvek(q) && !(is_ht(q) && is_40(q))) continue;
      if (is_ht(r) && !is_40(r) && is_mirvek(q) && is_ht(q) && is_40(q)) continue;
      if (!is_vht(r) && is_vht(q) && (is_40(q) || is_80(q))) continue;
      // Candidates across the VHT boundary are rationed. A VHT rate takes at most five non-VHT
      // ones, of which at most two are no faster than itself; a non-VHT rate takes at most five
      // VHT ones, all faster.
      if (is_vht(r) && !is_vht(q)) {
        if (crossings >= 5) continue;
        const bool notFaster = phy(q) <= phy(r);
        if (notFaster && slower >= 2) continue;
        ++crossings;
        if (notFaster) ++slower;
      } else if (!is_vht(r) && is_vht(q)) {
        if (phy(q) <= phy(r) || crossings >= 5) continue;
        ++crossings;
      }
      // The first faster candidate with a higher sensitivity value fixes the cutoff; later ones
      // have a larger n and cannot lower it. Found at index 4 with L = 3, it gives a cutoff of 7,
      // so indexes 4 to 6 survive and the rest are dropped.
      if (d > 0 && phy(q) > phy(r) && n + L < cutoff) cutoff = n + L;
      kept[n++] = static_cast<uint16_t>(q);
    }
    if (cutoff < n) n = cutoff;
    // Compaction: slot 0 = r, then the candidates without repeats.
    out[0] = static_cast<uint16_t>(r);
    uint32_t m = 1;
    for (uint32_t i = 0; i < n; ++i) {
      const uint16_t q = kept[i];
      if (q == kNone || q == r || q == out[m - 1]) continue;
      out[m++] = q;
    }
    // The slower candidates from the fastest down, then the faster ones.
    uint32_t k = 1;
    while (k < m && act(out[k]) <= act(r)) ++k;
    // Reverses only the leading slower run: r, A, B, C, D with D faster than r becomes r, C, B, A,
    // D.
    for (uint32_t a = 1, b = k - 1; a < b; ++a, --b) std::swap(out[a], out[b]);
    // The legacy filter above removes OFDM candidates for a non-zero HT MCS, so MCS 7 gets row 15
    // (54 Mb/s OFDM) put into its first free slot. Slots 1 to 18 are searched; a full row stays as
    // it is.
    if (is_ht(r) && row(r).ieMcsIdx == 7) {
      for (uint32_t s = 1; s < kCandidates; ++s) {
        if (out[s] == kNone) {
          out[s] = 15;
          break;
        }
      }
    }
  }
  return 0;
}

// --- Retry chains ---------------------------------------------------------------------------

void ra_ComputeRetryRates(uint8_t sta, uint32_t r, uint16_t* retry1, uint16_t* retry2) {
  const tHalRaGlobalInfo& g = halGetMacContext()->hal.raGlobal;
  const tHalRaInfo& ra = info(sta);
  // Strict matching also keeps the retry to the same HT and MIMO class. It is tried first and
  // relaxed when no rate satisfies it.
  const bool strict = halRate_Modulation(prop(r)) != 0 && ra.raStaKind != HAL_RA_KIND_IBSS_BSS;
  const int32_t s1 = static_cast<int32_t>(clamp_sens(sens(r) - g.retry1SensitivityDiff));
  const int32_t s2 = static_cast<int32_t>(clamp_sens(sens(r) - g.retry2SensitivityDiff));
  const uint32_t lowest = ra_GetLowestValidRate(ra);
  const int32_t p1 = start_position(s1);
  uint32_t first = p1 >= 0 ? best_below(sta, p1, [&](uint32_t q) { return compatible(r, q, strict); }) : kNone;
  if (first == kNone && strict && p1 >= 0)
    first = best_below(sta, p1, [&](uint32_t q) { return compatible(r, q, false); });
  if (first == kNone) first = lowest;
  uint32_t second = first;
  // When both targets are equal, for instance both clamped to -20, the second retry simply repeats
  // the first.
  if (s2 < s1) {
    const int32_t p2 = start_position(s2);
    const auto pick = [&](bool st) {
      return best_below(sta, p2, [&](uint32_t q) {
        // The second retry is judged against the first, not against r, and must be slower than it.
        // Between non-VHT rates, rows with negative sensitivity are passed over, though the
        // fallback to the lowest rate can still return one.
        if (phy(q) >= phy(first) || !compatible(first, q, st)) return false;
        return is_vht(first) || is_vht(q) || sens(q) >= 0;
      });
    };
    second = p2 >= 0 ? pick(strict) : kNone;
    if (second == kNone && strict && p2 >= 0) second = pick(false);
    if (second == kNone) second = lowest;
  }
  *retry1 = static_cast<uint16_t>(first);
  *retry2 = static_cast<uint16_t>(second);
}

// The chains reflect the ranks, bitmaps and rate limits at the time of the call, so a change to
// any of these needs a rebuild. Entries of unusable rates are left untouched.
void ra_BuildRetryChains(uint8_t sta) {
  if (sta >= HAL_NUM_STA || !(info(sta).raFlags & HAL_RA_ACTIVE)) return;
  tHalRaInfo& ra = info(sta);
  for (uint32_t r = 0; r < HAL_RA_RATES; ++r) {
    if (!ra_IsRateUsable(sta, r)) continue;
    ra_ComputeRetryRates(sta, r, &ra.retry1ByRate[r], &ra.retry2ByRate[r]);
  }
}

void ra_GetRetryRates(uint8_t sta, uint32_t rate, uint16_t* retry1, uint16_t* retry2) {
  if (rate >= kNone || sta >= HAL_NUM_STA) {
    *retry1 = *retry2 = kNone;
    return;
  }
  const tHalRaInfo& ra = info(sta);
  const tRaStaCtx& c = gRaStaCtx[sta];
  uint32_t a, b;
  // Modes 0 and 4 use the stored chain, 2 repeats the rate itself, 3 takes the two rates set in
  // the station context, and other modes fall back to the lowest valid rate.
  switch (c.retryMode) {
    case 0:
    case 4:
      a = rate < HAL_RA_RATES ? ra.retry1ByRate[rate] : rate;
      b = rate < HAL_RA_RATES ? ra.retry2ByRate[rate] : rate;
      break;
    case 2: a = b = rate; break;
    case 3:
      a = c.retryRate2;
      b = c.retryRate3;
      break;
    default: a = b = ra_GetLowestValidRate(ra);
  }
  // A first retry slower than the minimum replaces both; otherwise only the second is raised.
  // Retries 10 and 9 become 11 and 11 with minimum 11, but 10 and 10 with minimum 10.
  if (ra.minRate < kNone) {
    if (phy(a) < phy(ra.minRate))
      a = b = ra.minRate;
    else if (phy(b) < phy(ra.minRate))
      b = ra.minRate;
  }
  *retry1 = static_cast<uint16_t>(a);
  *retry2 = static_cast<uint16_t>(b);
}

// --- Rate words -----------------------------------------------------------------------------

uint32_t ra_TpeRateForSta(uint8_t, uint32_t halRate) { return halRate_HalRate2TpeRate(halRate); }

uint32_t ra_GetMaxTxPwrIdxForSta(uint8_t sta, uint32_t rate, uint8_t* powerIdx) {
  tHalMacContext* pMac = halGetMacContext();
  const uint8_t bss = sta < HAL_NUM_STA ? hal_table::g_sta[sta].bssIdx : 2;
  uint8_t idx = 0;
  const uint32_t status = wlanTxPwrMgr_GetMaxTxPwrIdxForRate(pMac, bss, rate, &idx);
  if (bss < HAL_NUM_BSSID) {
    // The top five bits of operFlags hold the BSS's power index cap, with 0 meaning no cap. A cap
    // of 9 lowers an index of 21 to 9.
    const uint8_t cap = static_cast<uint8_t>(hal_table::g_bss[bss].operFlags >> 27);
    if (cap != 0 && idx > cap) idx = cap;
  }
  *powerIdx = idx;
  return status;
}

uint32_t ra_BuildRateWord(uint8_t sta, uint32_t, uint32_t rate, uint32_t) {
  if (rate >= HAL_RA_RATES) return HAL_TPE_RATES;
  tHalMacContext* pMac = halGetMacContext();
  uint8_t power = 0;
  ra_GetMaxTxPwrIdxForSta(sta, rate, &power);
  uint32_t quarter = 0;
  const uint8_t density = sta < HAL_NUM_STA ? info(sta).maxAmpduDensity : 0;
  if (is_ht(rate) || is_vht(rate)) halTpe_GetStaRateQuarter(pMac, rate, &quarter, density);
  // Bits 0 to 8 hold the TPE rate, 14 to 18 the power index and 19 to 25 the quarter value; the
  // masks keep an oversized value out of its neighbours. Row 277 yields TPE rate 31 with bit 29
  // set.
  uint32_t word = (ra_TpeRateForSta(sta, rate) & 0x1FF) | (power & 0x1Fu) << 14 | (quarter & 0x7Fu) << 19;
  if (is_mirvek(rate)) word |= 1u << 29;
  return word;
}

uint32_t ra_RateWordOffset(uint32_t slot, uint32_t position) {
  // Slot 2 lies apart from the other three. Positions are 4 bytes apart, so slot 1, position 2 is
  // at 0x24 + 8 = 0x2c.
  static constexpr uint32_t kSlotBase[4] = {0x18, 0x24, 0x7c, 0x30};
  return kSlotBase[slot & 3] + 4 * (position % 3);
}

uint32_t ra_ProgramRates(uint8_t sta, uint32_t slot, uint32_t rate1, uint32_t rate2, uint32_t rate3) {
  if (sta >= HAL_NUM_STA || slot > 3) return 25;
  tHalMacContext* pMac = halGetMacContext();
  const uint32_t rates[3] = {rate1, rate2, rate3};
  const bool vsta = sta >= 16;
  // Stations from 16 up are written under the power-save lock. The loop has no early return, so
  // the lock is always released.
  if (vsta) PwrSaveUtility_EnterLock();
  uint32_t status = 0;
  for (uint32_t pos = 0; pos < 3; ++pos) {
    // An out-of-range rate, kNone included, leaves the word already in the descriptor unchanged.
    if (rates[pos] >= HAL_RA_RATES) continue;
    uint8_t w[4];
    hal_bytes::st32(w, ra_BuildRateWord(sta, slot, rates[pos], pos));
    // Statuses are OR-ed, so one failure shows in the result while the remaining positions are
    // still written.
    status |= halTpe_WriteStaDescPart(pMac, sta, ra_RateWordOffset(slot, pos), w, 4);
  }
  if (vsta) PwrSaveUtility_ExitLock();
  return status;
}

void ra_SetBwEnables(uint8_t sta, uint32_t enable40, uint32_t enable80) {
  if (sta < HAL_NUM_STA) gRaStaCtx[sta].bwEnables = static_cast<uint8_t>((enable40 ? 1 : 0) | (enable80 ? 2 : 0));
}

void ra_ApplyRate(uint8_t sta, uint32_t r) {
  if (sta >= HAL_NUM_STA || r >= HAL_RA_RATES) return;
  const tHalRaInfo& ra = info(sta);
  const bool fixed = ra.rateAdaptMode == 0;
  uint16_t a = 0, b = 0;
  const auto program = [&](uint32_t slot, uint32_t rate) {
    ra_GetRetryRates(sta, rate, &a, &b);
    ra_ProgramRates(sta, slot, rate, a, b);
  };
  // The 20 MHz twin of a 40 MHz VHT rate (MCS 8 and 9 have none of their own row).
  const auto vht20 = [](uint32_t x) -> uint32_t {
    if (x == 99 || x == 100) return 74;
    if (x == 111 || x == 112) return 86;
    return x - 24;
  };
  const auto usable_or = [&](uint32_t twin, uint32_t fallback) {
    return twin < HAL_RA_RATES && ra_IsRateUsable(sta, twin) ? twin : fallback;
  };
  // Cleared first, so a rate that reaches the final branch ends with both wider bandwidths off.
  ra_SetBwEnables(sta, 0, 0);
  if (r >= 114 && r <= 136) {
    program(2, r);
    ra_SetBwEnables(sta, 1, 1);
    if (fixed) {
      program(1, r);
      program(0, r);
    } else {
      // The 40 MHz twin lies 24 rows down, and the 20 MHz one is derived from it: 123 gives 99,
      // then 74. An unusable twin falls back to the next wider choice.
      const uint32_t t40 = usable_or(r - 24, r);
      program(1, t40);
      program(0, usable_or(vht20(r - 24), t40));
    }
  } else if (r >= 87 && r <= 113) {
    program(1, r);
    ra_SetBwEnables(sta, 1, 0);
    program(0, fixed ? r : usable_or(vht20(r), r));
  } else if (r >= 40 && r <= 63) {
    program(1, r);
    ra_SetBwEnables(sta, 1, 0);
    if (fixed) {
      program(0, r);
    } else {
      // Rows 40 to 55 have a 20 MHz twin 24 rows down; 56 to 63 have none, and slot 0 then keeps
      // its old words. An unusable short-GI twin gives way to the row 8 below it: 55 tries 31,
      // then 23.
      uint32_t twin = r > 55 ? kNone : r - 24;
      if (twin != kNone && !ra_IsRateUsable(sta, twin) && is_ht(twin) && is_sgi(twin)) twin = r - 32;
      if (twin != kNone) program(0, twin);
    }
  } else {
    uint32_t rr = r;
    ra_GetRetryRates(sta, r, &a, &b);
    uint32_t t[3] = {rr, a, b};
    // Rows 0 to 7 come as preamble pairs 4 apart, so the station's preamble decides bit 2 for the
    // rate and both retries: row 1 becomes 5 with short preamble, and 5 becomes 1 without.
    const bool sp = ra.raFlags & HAL_RA_SHORT_PREAMBLE;
    for (uint32_t& x : t)
      if (x < 8) x = sp ? (x | 4) : (x & 3);
    ra_ProgramRates(sta, 0, t[0], t[1], t[2]);
  }
}

// The count is the low four bits of descriptor byte 13; a station out of range yields 0.
uint32_t ra_GetMaxRetries(uint8_t sta) {
  uint8_t b = 0;
  if (sta < HAL_NUM_STA) halTpe_ReadStaDescPart(halGetMacContext(), sta, 13, &b, 1);
  return b & 0x0F;
}

void ra_AddTxPktCount(uint32_t rate, uint32_t count) {
  // Rates beyond the counter table are ignored rather than counted elsewhere.
  if (rate < HAL_RATE_POWER_ROWS && count != 0) gRaTpeRateTxPktCount[rate] += count;
}
