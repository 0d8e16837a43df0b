// Adaptive frequency hopping of BR/EDR links: the channels the own piconet hops on,
// computed from the host's classification, the slaves' reports and the controller's
// channel assessment; LMP_set_AFH with its instant on the master side, the same
// instant followed on the slave side; the slave's channel classification reports;
// the AFH HCI commands; the excluded range handed to coexistence.
//
// Maps are 10 bytes, bit c of byte c/8 for channel c (bit 79 always clear), the LMP
// layout. Channel-pair classifications are 10 bytes of four 2-bit fields, field k
// for channels 2k and 2k+1: 0 unknown, 1 good, 3 bad.
#pragma once

#include <cstdint>

#include "bt_llm.h"

constexpr uint32_t LLM_AFH_CHANNELS = 79;
constexpr uint32_t LLM_AFH_MIN_CHANNELS = 20;  // the fewest channels a hopping map may use
constexpr uint32_t LLM_AFH_INTERFERERS = 14;
constexpr uint32_t LLM_AFH_BANDS = 20;  // band b: channels 4b..4b+3, the last 76-78

// Per-link AFH states (LLM_AfhLinkState::state) and instant states.
enum : uint8_t { LLM_AFH_OFF = 0, LLM_AFH_ENABLING = 1, LLM_AFH_ON = 2, LLM_AFH_DISABLING = 3, LLM_AFH_CHANGING = 4 };
enum : uint8_t { LLM_AFH_INSTANT_NONE = 0, LLM_AFH_INSTANT_POSTED = 1, LLM_AFH_INSTANT_PASSED = 2,
                 LLM_AFH_INSTANT_CHANGE_PENDING = 3 };
// State machine events: a new map, disable, the instant passed.
enum : uint8_t { LLM_AFH_EV_NEW_MAP = 1, LLM_AFH_EV_DISABLE = 2, LLM_AFH_EV_INSTANT = 3 };
// Reporting flags of a slave-side link.
enum : uint8_t { LLM_AFH_REPORTING = 0x02, LLM_AFH_REPORT_PENDING = 0x04, LLM_AFH_REPORTS_SUSPENDED = 0x10 };
// Assessment states.
enum : uint8_t { LLM_AFH_IDLE = 0, LLM_AFH_EVALUATING = 1, LLM_AFH_DETECTING = 2 };

// The settings the assessment and the map computation read; their defaults and
// the reason for each are in llm_afh.cpp.
struct LLM_AfhSettings {
  uint8_t local_min_half;       // the local classification keeps at least twice this many channels
  uint16_t min_samples;         // samples over all channels a detection needs
  uint8_t keep_history;         // the interferer table survives between detections
  uint16_t lifetime;            // lifetime of a newly found interferer (detections)
  uint16_t lifetime_decay;      // lifetime an entry loses per detection
  uint8_t score_step;           // score an entry loses per detection
  uint8_t score_floor;          // an entry's score never drops below this
  uint8_t bad_threshold;        // bad receptions that make a channel bad
  uint16_t band_minimum;        // bad receptions of a band that make it an interferer
  uint8_t centre_old_weight, centre_new_weight;
  uint8_t block_around_centre;  // class the channels around the centre as blocked
  uint8_t block_width;          // channels either side of the centre
  uint8_t detect_again;         // after a detection: detect again (1) or evaluate (0)
  uint8_t detection_allowed;    // an evaluation over its threshold starts detection
  uint16_t acl_threshold, sco_threshold;  // bad ratio (x400) that starts detection
  uint8_t evaluation_period;    // seconds between evaluations
  uint8_t detection_period;     // seconds between detections
  uint8_t update_period;        // seconds between map re-computations (slave reports)
  uint8_t exclude_channels;     // leave out the three channels below
  uint8_t excluded[3];
  uint8_t report_max_seconds;   // the slaves' longest report interval asked (at least 5 s)
};
extern LLM_AfhSettings LLM_afhSettings;

struct LLM_AfhInterferer {
  uint16_t lifetime;
  uint8_t score, band;
};
// The link manager's AFH context: the host's classification and its reporting
// copy, the map the own piconet hops on, the local classification, the slave's
// report and the assessment classification (pair layout), the per-channel classes
// (0 good, 1 bad, 3 blocked) with the channels the last detection assessed, the
// interferer table (highest score first) and centre estimate (255 none), and the
// assessment state with its two countdowns (seconds).
struct LLM_AfhContext {
  uint8_t host_map[10], host_copy[10], afh_map[10], local_map[10];
  uint8_t report_map[10], assess_map[10];
  uint8_t cls[LLM_AFH_CHANNELS], assessed[10];
  LLM_AfhInterferer interferers[LLM_AFH_INTERFERERS];
  uint8_t interferer_count, centre;
  uint8_t state, countdown, update_countdown, needed, host_mode, result_flag, report_count;
};
extern LLM_AfhContext LLM_afh;
extern const uint8_t LLM_AFH_DEFAULT_MAP[10];

uint32_t LLM_afhUsedChannels(const uint8_t map[10]);

// HCI: the host's classification, the assessment mode (0 or 1; else 0x12) and a
// connection's map in use (the result is the mode: 1 with the map, 0 with zeros).
uint8_t LLM_afhSetHostClassification(const uint8_t map[10]);
uint8_t LLM_afhWriteAssessmentMode(uint8_t mode);
uint8_t LLM_afhReadMap(const LLM_LmRecord* conn, uint8_t out[10]);

// The map computation: true when `out` was replaced (it differs in more than four
// channels from the result).
bool LLM_afhComputeMap(uint8_t out[10], const uint8_t pairs[10], const uint8_t host[10], uint32_t minimum);
void LLM_afhMapUpdate(void);

// Connection set-up (before LMP_setup_complete), the LMP events (60 LMP_set_AFH,
// 16 and 17 the classification request and report), the state machines and the
// instant.
void LLM_afhConnectionSetup(LLM_LmRecord* conn);
uint8_t LLM_afhLmpEvent(LLM_LmRecord* conn, uint8_t event, const uint8_t* pdu);
void LLM_afhMaster(LLM_LmRecord* conn, uint8_t event);
void LLM_afhSlave(LLM_LmRecord* conn, uint8_t event, uint32_t instant);
void LLM_afhInstant(LLM_LmRecord* conn);
// The baseband's notice that a link's AFH instant passed and its map applies.
void LLM_afhInstantPassed(LLM_LinkRecord* link);
void LLM_afhSendReport(LLM_LmRecord* conn);
// A detach: the link's instant job, if still queued, is withdrawn (it names the link).
void LLM_afhWithdrawInstant(LLM_LmRecord* conn);

// The assessment: its need, the interference detection, the evaluation, and the
// one-second tick (reports pending and the countdowns).
void LLM_afhAssessNeed(void);
void LLM_afhDetect(void);
void LLM_afhEvaluate(void);
void LLM_afhTick(void);
