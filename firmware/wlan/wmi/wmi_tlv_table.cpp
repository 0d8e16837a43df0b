// The expected-TLV tables of the WMI commands and events and the name functions.
#include <array>
#include <cstddef>

#include "wmi_tlv.h"

namespace {

// One word per expected TLV: a single structure of its size (header included), a
// variable-size array of its element size, or a fixed array of n elements.
constexpr uint32_t S(uint32_t tag, uint32_t size) { return tag | size << 12 | WMITLV_ARR_SIZE_INVALID << 21; }
// Bit 30 marks the variable size, and the array-size field holds the invalid mark that check_array
// insists on for such arrays. V(18, 16) gives 0x7fc10012. Nothing is masked, so an elem above 511
// would spill into the array-size field.
constexpr uint32_t V(uint32_t tag, uint32_t elem) {
  return tag | elem << 12 | WMITLV_ARR_SIZE_INVALID << 21 | 1u << 30;
}
// Leaves bit 30 clear and stores a real element count, which must stay below 510 to be neither the
// invalid mark nor too wide for its 9 bits. F(16, 8, 4) gives 0x01004010 and stands for 32 bytes
// of value.
constexpr uint32_t F(uint32_t tag, uint32_t count, uint32_t elem) { return tag | elem << 12 | count << 21; }

// Source form of one table entry. It exists only for building: build flattens it into a header
// word and count TLV words, so the unused slots of tlv never reach the tables.
struct Row {
  uint32_t id;
  // Written by hand and must agree with the initialisers beside it. Too small a count drops the
  // last TLVs, too large a one adds zero words as expected TLVs; either changes the total that the
  // word assertions below compare.
  uint32_t count;
  // Seven is the most any row uses, by command 0x13001; a longer entry needs a larger array here.
  // The order of the words is the order in which the stream must carry the TLVs.
  uint32_t tlv[7];
};

// The ids whose TLVs the handlers read, ascending.
constexpr Row kCmdRows[] = {
    {0x1, 3, {S(74, 32), S(75, 164), V(18, 16)}},
    {0x3001, 5, {S(77, 88), V(16, 4), V(19, 36), V(19, 8), V(17, 1)}},
    {0x3002, 1, {S(78, 20)}},
    {0x3003, 2, {S(79, 12), V(18, 28)}},
    {0x3004, 2, {S(176, 12), V(16, 4)}},
    {0x3005, 1, {S(184, 28)}},
    {0x4001, 1, {S(81, 28)}},
    {0x4002, 1, {S(80, 28)}},
    {0x4003, 1, {S(82, 16)}},
    {0x4004, 1, {S(165, 12)}},
    {0x4005, 1, {S(166, 8)}},
    {0x4006, 5, {S(83, 12), S(84, 28), S(84, 28), S(84, 28), S(84, 28)}},
    {0x4007, 2, {S(167, 12), V(17, 1)}},
    {0x4008, 2, {S(168, 12), V(17, 1)}},
    {0x4009, 1, {S(169, 264)}},
    {0x400a, 1, {S(85, 24)}},
    {0x400b, 1, {S(170, 12)}},
    {0x400c, 1, {S(171, 12)}},
    {0x5001, 1, {S(86, 24)}},
    {0x5002, 1, {S(87, 8)}},
    {0x5003, 3, {S(88, 76), S(80, 28), V(18, 20)}},
    {0x5004, 3, {S(88, 76), S(80, 28), V(18, 20)}},
    {0x5005, 1, {S(92, 20)}},
    {0x5006, 1, {S(93, 8)}},
    {0x5007, 1, {S(94, 8)}},
    {0x5008, 1, {S(95, 16)}},
    {0x5009, 2, {S(96, 96), V(17, 1)}},
    {0x6001, 1, {S(97, 20)}},
    {0x6002, 1, {S(98, 16)}},
    {0x6003, 1, {S(99, 20)}},
    {0x6004, 1, {S(100, 24)}},
    {0x6005, 4, {S(101, 80), V(17, 1), V(17, 1), S(102, 20)}},
    {0x6006, 1, {S(155, 20)}},
    {0x6007, 1, {S(156, 12)}},
    {0x6008, 1, {S(173, 32)}},
    {0x7001, 2, {S(157, 20), V(17, 1)}},
    {0x7002, 1, {S(158, 24)}},
    {0x7003, 3, {S(103, 16), S(105, 12), V(17, 1)}},
    {0x7006, 2, {S(159, 28), V(17, 1)}},
    {0x7007, 3, {S(104, 12), S(105, 12), V(17, 1)}},
    {0x8001, 1, {S(160, 16)}},
    {0x8002, 1, {S(161, 24)}},
    {0x8004, 1, {S(162, 28)}},
    {0x8005, 1, {S(163, 24)}},
    {0x9001, 1, {S(108, 12)}},
    {0x9002, 1, {S(109, 16)}},
    {0xa001, 1, {S(177, 8)}},
    {0xa002, 1, {S(178, 8)}},
    {0xb001, 6, {S(111, 12), S(77, 88), V(18, 72), V(18, 44), V(18, 100), V(18, 52)}},
    {0xb002, 1, {S(112, 16)}},
    {0xb003, 1, {S(113, 16)}},
    {0xb004, 1, {S(114, 16)}},
    {0xb005, 2, {S(174, 12), S(175, 64)}},
    {0xd003, 2, {S(90, 12), V(17, 1)}},
    {0xe001, 1, {S(130, 24)}},
    {0x10001, 1, {S(132, 8)}},
    {0x10002, 1, {S(133, 12)}},
    {0x10003, 1, {S(134, 8)}},
    {0x10004, 1, {S(135, 12)}},
    {0x11001, 1, {S(115, 12)}},
    {0x11002, 1, {S(116, 8)}},
    {0x12001, 2, {S(117, 8), F(16, 8, 4)}},
    {0x12002, 1, {S(118, 8)}},
    {0x13001, 7, {S(179, 16), V(18, 316), V(18, 20), V(18, 44), V(18, 12), V(16, 4), F(16, 1, 4)}},
    {0x13002, 1, {S(136, 16)}},
    {0x13003, 1, {S(137, 16)}},
    {0x13004, 1, {S(119, 8)}},
    {0x13005, 1, {S(120, 8)}},
    {0x14001, 1, {V(17, 1)}},
    {0x16001, 1, {S(143, 20)}},
    {0x16002, 2, {S(220, 12), V(18, 32)}},
    {0x17001, 3, {S(123, 12), F(18, 2, 80), F(18, 2, 24)}},
    {0x18001, 3, {S(144, 60), V(18, 76), V(16, 4)}},
    {0x19001, 1, {S(91, 52)}},
    {0x1c001, 1, {S(106, 40)}},
    {0x1c002, 1, {S(107, 24)}},
    {0x1c003, 1, {S(110, 16)}},
    {0x1c004, 2, {S(121, 20), V(18, 24)}},
    {0x1c005, 2, {S(127, 20), S(128, 20)}},
    {0x1c006, 2, {S(210, 12), V(18, 16)}},
    {0x1d001, 1, {S(149, 8)}},
    {0x1d002, 1, {V(17, 1)}},
    {0x1d003, 2, {S(190, 12), F(16, 16, 4)}},
    {0x1d004, 1, {V(17, 1)}},
    {0x1d005, 2, {S(126, 8), V(17, 1)}},
    {0x28001, 2, {S(257, 8), V(17, 1)}},
    {0x2a001, 3, {S(269, 56), V(17, 1), V(17, 1)}},
    {0x2a002, 1, {S(270, 8)}},
};
// Event ids are a number space of their own: 0x1 is in both tables with different TLVs. A tag need
// not be unique to an id either, as 0x18001 and 0x18002 both expect tag 191. Keep the rows
// ascending so that the merge yields an ascending table.
constexpr Row kEvtRows[] = {
    {0x1, 4, {S(32, 108), S(33, 40), F(16, 32, 4), V(18, 20)}},
    {0x2, 1, {S(35, 40)}},
    {0x3001, 1, {S(36, 28)}},
    {0x4002, 1, {S(38, 28)}},
    {0x4003, 2, {S(39, 20), V(17, 1)}},
    {0x5001, 1, {S(40, 28)}},
    {0x5002, 1, {S(41, 8)}},
    {0x5003, 1, {S(42, 28)}},
    {0x5004, 1, {S(206, 12)}},
    {0x6001, 1, {S(43, 16)}},
    {0x7001, 2, {S(44, 44), V(17, 1)}},
    {0x7002, 3, {S(67, 8), V(18, 36), V(18, 88)}},
    {0x7003, 2, {S(45, 8), F(16, 16, 4)}},
    {0x8001, 1, {S(46, 24)}},
    {0x8002, 1, {S(47, 24)}},
    {0x8003, 2, {S(211, 16), V(18, 76)}},
    {0x8004, 1, {S(264, 12)}},
    {0xb001, 1, {S(48, 16)}},
    {0x13001, 5, {S(49, 20), V(18, 16), V(17, 1), V(18, 16), V(18, 64)}},
    {0x14001, 1, {V(17, 1)}},
    {0x14003, 1, {V(17, 1)}},
    {0x18001, 1, {S(191, 8)}},
    {0x18002, 1, {S(191, 8)}},
    {0x19001, 1, {S(59, 64)}},
    {0x1d001, 1, {S(54, 8)}},
    {0x1d003, 1, {V(17, 1)}},
    {0x1d004, 2, {S(70, 28), V(17, 1)}},
    {0x1d005, 1, {V(17, 1)}},
    {0x1d007, 1, {V(17, 1)}},
    {0x1d008, 2, {S(64, 32), V(18, 40)}},
    {0x1d009, 2, {S(55, 8), V(17, 1)}},
    {0x28001, 2, {S(258, 8), V(17, 1)}},
};

// Ids that only need an entry (commands without a handler, events nobody sends):
// the entry decides which refusal they meet. Each gets one 8-byte structure of a
// tag of its own (base + position in the list; WMI_SEND_SINGLEAMSDU_CMDID's is 164)
// and the first 32 of each list also a variable byte array.
constexpr uint32_t kCmdOpenIds[] = {
    0x400d, 0x400f, 0x4010, 0x500a, 0x500b, 0x500c, 0x500d, 0x500e, 0x500f, 0x5010, 0x5011,
    0x6009, 0x600a, 0x8006, 0xa003, 0xa004, 0xb006, 0xb007, 0xb008, 0xb009, 0xd005, 0xd009,
    0x13006, 0x13007, 0x13008, 0x13009, 0x1300a, 0x1300b, 0x1300c, 0x1300d, 0x14002, 0x15001,
    0x15002, 0x16003, 0x16004, 0x16005, 0x16006, 0x17002, 0x17003, 0x1a001, 0x1a002, 0x1b001,
    0x1b002, 0x1b003, 0x1b004, 0x1d006, 0x1d007, 0x1d008, 0x1d009, 0x1d00a, 0x1d00b, 0x1d00c,
    0x1e001, 0x1e002, 0x1e003, 0x1f001, 0x1f002, 0x1f003, 0x20001, 0x20002, 0x21001, 0x21002,
    0x21003, 0x22001, 0x22002, 0x23001, 0x23002, 0x23003, 0x23004, 0x23005, 0x24001, 0x24002,
    0x24003, 0x25001, 0x25002, 0x26001, 0x26002, 0x26003, 0x27001, 0x29001, 0x29002, 0x2b001,
    0x2b002, 0x2b003, 0x2c001, 0x2c002, 0x2c003, 0x2c004, 0x2c005, 0x2c006, 0x2c007, 0x2c008,
    0x2d001
};
// An id's position here decides its tag and whether it gets the byte array, so inserting one in
// the middle changes the expectations of all that follow. An id must not also be in kEvtRows: the
// merge would emit this list's entry first, and the lookup, which stops at the first match, would
// never reach the detailed one.
constexpr uint32_t kEvtOpenIds[] = {
    0x4001, 0x4005, 0x4006, 0x4007, 0x4008, 0x6002, 0x6003, 0x6004, 0x6005, 0x7004, 0x7005,
    0xb003, 0xd002, 0x13002, 0x16001, 0x16002, 0x16003, 0x16004, 0x19002, 0x1a001, 0x1b001,
    0x1d002, 0x1d006, 0x1d00a, 0x1d00b, 0x1d00c, 0x1d00d, 0x1d00e, 0x1d00f, 0x1d010, 0x1d011,
    0x1e001, 0x1e002, 0x1e003, 0x1e004, 0x20001, 0x26001, 0x26002, 0x27001, 0x27002, 0x27003,
    0x2b001, 0x2b002, 0x2b003, 0x2c001, 0x2c002, 0x2c003, 0x2c004, 0x2c005, 0x2c006, 0x2c007
};
// The 93 command ids take the tags 600 to 692, short of the event base. Tags made this way must
// also stay clear of 16 to 31, which WmiTlvIsArrayTag treats as arrays.
constexpr uint32_t kCmdOpenTagBase = 600;
// The 51 event ids take the tags 700 to 750, well inside the 12-bit tag field.
constexpr uint32_t kEvtOpenTagBase = 700;
// Used by both open_row and words, which must agree on it for the tables to be filled exactly.
// Among the events, 0x1e001 at position 31 is the last with a byte array, and 0x1e002 at position
// 32 has the structure alone.
constexpr uint32_t kOpenWithByteArray = 32;
constexpr uint32_t kSingleAmsduCmd = 0x8006;
// Replaces the computed tag, which would be 613 at position 13 of the command list. The id keeps
// its place in the count, so its neighbours still get 612 and 614.
constexpr uint32_t kSingleAmsduTag = 164;

// index is the position in the open list, not in the merged table. For 0x400d, the first command
// id, the result is a structure with tag 600 and a variable byte array; for 0x15002 at position 32
// it is only a structure with tag 632.
constexpr Row open_row(uint32_t id, size_t index, uint32_t tag_base) {
  // The size of 8 includes the TLV header, so the strict check wants a value length of 4.
  Row r{id, 1, {S(id == kSingleAmsduCmd ? kSingleAmsduTag : tag_base + static_cast<uint32_t>(index), 8)}};
  // The new row is complete before it is assigned, so reading r.tlv[0] in its own replacement is
  // fine. The special tag of kSingleAmsduCmd is carried over this way too.
  if (index < kOpenWithByteArray) r = {id, 2, {r.tlv[0], V(WMITLV_TAG_ARRAY_BYTE, 1)}};
  return r;
}

// Both lists merged in ascending id order, each entry a header word and its TLV words.
template <size_t Words, size_t NG, size_t NO>
constexpr std::array<uint32_t, Words> build(const Row (&given)[NG], const uint32_t (&open)[NO], uint32_t tag_base) {
  // Starts as all zeros, so a Words larger than needed would leave zero words at the end, which
  // the lookup would walk as entries for id 0 without TLVs. The word assertions below rule that
  // out.
  std::array<uint32_t, Words> t{};
  // w is the next free word of the output, while g and o are the next unused positions in the
  // given and open lists.
  size_t w = 0, g = 0, o = 0;
  while (g < NG || o < NO) {
    // The order of the tests keeps both reads in range: open[o] is reached only while o is below
    // NO, and given[g] only while g is below NG. Once one list is used up, the rest of the other
    // follows unchanged.
    bool take_given = o == NO || (g < NG && given[g].id < open[o]);
    Row r = take_given ? given[g] : open_row(open[o], o, tag_base);
    // Advances only after the row has been made, because open_row derives the tag from the current
    // o.
    take_given ? ++g : ++o;
    // The count goes into the top byte, where the lookup reads it to find the next header. Command
    // 0x3003 with 2 TLVs becomes 0x02003003. An id above 24 bits would run into the count.
    t[w++] = r.id | r.count << 24;
    for (uint32_t i = 0; i < r.count; ++i) t[w++] = r.tlv[i];
  }
  return t;
}

// Computes the table length the way build fills it, without building it, so the sizes fixed in the
// header can be checked at compile time.
template <size_t NG, size_t NO>
constexpr size_t words(const Row (&given)[NG], const uint32_t (&)[NO]) {
  // One header word for each entry of either list.
  size_t w = NG + NO;
  for (const Row& r : given) w += r.count;
  // Mirrors open_row: two TLV words for the first 32 ids and one for the rest. Changing what
  // open_row emits means changing this as well.
  for (size_t i = 0; i < NO; ++i) w += i < kOpenWithByteArray ? 2 : 1;
  return w;
}

// Adding or removing an id in either list means updating the constants in the header, or the build
// stops here.
static_assert(std::size(kCmdRows) + std::size(kCmdOpenIds) == WMI_CMD_TLV_TABLE_ENTRIES, "command entries");
static_assert(std::size(kEvtRows) + std::size(kEvtOpenIds) == WMI_EVT_TLV_TABLE_ENTRIES, "event entries");
static_assert(words(kCmdRows, kCmdOpenIds) == WMI_CMD_TLV_TABLE_WORDS, "command table words");
// For the events, 83 headers, 49 words from the detailed rows, 64 for the first 32 open ids and 19
// for the others make 215. The same constant sizes the array and bounds the lookup's walk, so the
// two cannot drift apart.
static_assert(words(kEvtRows, kEvtOpenIds) == WMI_EVT_TLV_TABLE_WORDS, "event table words");


// Serves the traces only. Names and table entries are independent: command 0x7004 has a name but
// no entry, and 0x400d an entry but no name, so neither list can be used to tell whether the other
// knows an id.
struct Name {
  uint32_t id;
  const char* name;
};
// The three initialisation requests must stay in front, because WLANWMI_GetCmdName skips exactly
// the first three elements when it looks up an ordinary command.
constexpr Name kCmdNames[] = {
    {0x10000000, "FW_NV_DOWNLOAD_REQ"},
    {0x10000001, "FW_CFG_DOWNLOAD_REQ"},
    {0x10000002, "FW_WLAN_HAL_STOP_REQ"},
    {0x1, "WMI_INIT_CMDID"},
    {0x3001, "WMI_START_SCAN_CMDID"},
    {0x3002, "WMI_STOP_SCAN_CMDID"},
    {0x3003, "WMI_SCAN_CHAN_LIST_CMDID"},
    {0x3004, "WMI_SCAN_SCH_PRIO_TBL_CMDID"},
    {0x3005, "WMI_SCAN_UPDATE_REQUEST_CMDID"},
    {0x4001, "WMI_PDEV_SET_REGDOMAIN_CMDID"},
    {0x4002, "WMI_PDEV_SET_CHANNEL_CMDID"},
    {0x4003, "WMI_PDEV_SET_PARAM_CMDID"},
    {0x4004, "WMI_PDEV_PKTLOG_ENABLE_CMDID"},
    {0x4005, "WMI_PDEV_PKTLOG_DISABLE_CMDID"},
    {0x4006, "WMI_PDEV_SET_WMM_PARAMS_CMDID"},
    {0x4007, "WMI_PDEV_SET_HT_CAP_IE_CMDID"},
    {0x4008, "WMI_PDEV_SET_VHT_CAP_IE_CMDID"},
    {0x4009, "WMI_PDEV_SET_DSCP_TID_MAP_CMDID"},
    {0x400a, "WMI_PDEV_SET_QUIET_MODE_CMDID"},
    {0x400b, "WMI_PDEV_GREEN_AP_PS_ENABLE_CMDID"},
    {0x400c, "WMI_PDEV_GET_TPC_CONFIG_CMDID"},
    {0x5001, "WMI_VDEV_CREATE_CMDID"},
    {0x5002, "WMI_VDEV_DELETE_CMDID"},
    {0x5003, "WMI_VDEV_START_REQUEST_CMDID"},
    {0x5004, "WMI_VDEV_RESTART_REQUEST_CMDID"},
    {0x5005, "WMI_VDEV_UP_CMDID"},
    {0x5006, "WMI_VDEV_STOP_CMDID"},
    {0x5007, "WMI_VDEV_DOWN_CMDID"},
    {0x5008, "WMI_VDEV_SET_PARAM_CMDID"},
    {0x5009, "WMI_VDEV_INSTALL_KEY_CMDID"},
    {0x6001, "WMI_PEER_CREATE_CMDID"},
    {0x6002, "WMI_PEER_DELETE_CMDID"},
    {0x6003, "WMI_PEER_FLUSH_TIDS_CMDID"},
    {0x6004, "WMI_PEER_SET_PARAM_CMDID"},
    {0x6005, "WMI_PEER_ASSOC_CMDID"},
    {0x6006, "WMI_PEER_ADD_WDS_ENTRY_CMDID"},
    {0x6007, "WMI_PEER_REMOVE_WDS_ENTRY_CMDID"},
    {0x6008, "WMI_PEER_MCAST_GROUP_CMDID"},
    {0x7001, "WMI_BCN_TX_CMDID"},
    {0x7002, "WMI_PDEV_SEND_BCN_CMDID"},
    {0x7003, "WMI_BCN_TMPL_CMDID"},
    {0x7004, "WMI_BCN_FILTER_RX_CMDID"},
    {0x7005, "WMI_PRB_REQ_FILTER_RX_CMDID"},
    {0x7006, "WMI_MGMT_TX_CMDID"},
    {0x7007, "WMI_PRB_TMPL_CMDID"},
    {0x8001, "WMI_ADDBA_CLEAR_RESP_CMDID"},
    {0x8002, "WMI_ADDBA_SEND_CMDID"},
    {0x8003, "WMI_ADDBA_STATUS_CMDID"},
    {0x8004, "WMI_DELBA_SEND_CMDID"},
    {0x8005, "WMI_ADDBA_SET_RESP_CMDID"},
    {0x8006, "WMI_SEND_SINGLEAMSDU_CMDID"},
    {0x9001, "WMI_STA_POWERSAVE_MODE_CMDID"},
    {0x9002, "WMI_STA_POWERSAVE_PARAM_CMDID"},
    {0x9003, "WMI_STA_MIMO_PS_MODE_CMDID"},
    {0xa001, "WMI_PDEV_DFS_ENABLE_CMDID"},
    {0xa002, "WMI_PDEV_DFS_DISABLE_CMDID"},
    {0xb001, "WMI_ROAM_SCAN_MODE"},
    {0xb002, "WMI_ROAM_SCAN_RSSI_THRESHOLD"},
    {0xb003, "WMI_ROAM_SCAN_PERIOD"},
    {0xb004, "WMI_ROAM_SCAN_RSSI_CHANGE_THRESHOLD"},
    {0xb005, "WMI_ROAM_AP_PROFILE"},
    {0xc001, "WMI_OFL_SCAN_ADD_AP_PROFILE"},
    {0xc002, "WMI_OFL_SCAN_REMOVE_AP_PROFILE"},
    {0xc003, "WMI_OFL_SCAN_PERIOD"},
    {0xd001, "WMI_P2P_DEV_SET_DEVICE_INFO"},
    {0xd002, "WMI_P2P_DEV_SET_DISCOVERABILITY"},
    {0xd003, "WMI_P2P_GO_SET_BEACON_IE"},
    {0xd004, "WMI_P2P_GO_SET_PROBE_RESP_IE"},
    {0xe001, "WMI_AP_PS_PEER_PARAM_CMDID"},
    {0xe002, "WMI_AP_PS_PEER_UAPSD_COEX_CMDID"},
    {0xf001, "WMI_PEER_RATE_RETRY_SCHED_CMDID"},
    {0x10001, "WMI_WLAN_PROFILE_TRIGGER_CMDID"},
    {0x10002, "WMI_WLAN_PROFILE_SET_HIST_INTVL_CMDID"},
    {0x10003, "WMI_WLAN_PROFILE_GET_PROFILE_DATA_CMDID"},
    {0x10004, "WMI_WLAN_PROFILE_ENABLE_PROFILE_ID_CMDID"},
    {0x10005, "WMI_WLAN_PROFILE_LIST_PROFILE_ID_CMDID"},
    {0x11001, "WMI_PDEV_SUSPEND_CMDID"},
    {0x11002, "WMI_PDEV_RESUME_CMDID"},
    {0x12001, "WMI_ADD_BCN_FILTER_CMDID"},
    {0x12002, "WMI_RMV_BCN_FILTER_CMDID"},
    {0x13001, "WMI_WOW_ADD_WAKE_PATTERN_CMDID"},
    {0x13002, "WMI_WOW_DEL_WAKE_PATTERN_CMDID"},
    {0x13003, "WMI_WOW_ENABLE_DISABLE_WAKE_EVENT_CMDID"},
    {0x13004, "WMI_WOW_ENABLE_CMDID"},
    {0x13005, "WMI_WOW_HOSTWAKEUP_FROM_SLEEP_CMDID"},
    {0x14001, "WMI_RTT_MEASREQ_CMDID"},
    {0x15001, "WMI_VDEV_SPECTRAL_SCAN_CONFIGURE_CMDID"},
    {0x15002, "WMI_VDEV_SPECTRAL_SCAN_ENABLE_CMDID"},
    {0x16001, "WMI_REQUEST_STATS_CMDID"},
    {0x17001, "WMI_SET_ARP_NS_OFFLOAD_CMDID"},
    {0x18001, "WMI_NETWORK_LIST_OFFLOAD_CONFIG_CMDID"},
    {0x1c001, "WMI_PEER_TID_ADDBA_CMDID"},
    {0x1c002, "WMI_PEER_TID_DELBA_CMDID"},
    {0x1c005, "WMI_STA_KEEPALIVE_CMDID"},
    {0x1c006, "WMI_BA_REQ_SSN_CMDID"},
    {0x1d001, "WMI_ECHO_CMDID"},
    {0x1d002, "WMI_PDEV_UTF_CMDID"},
    {0x1d003, "WMI_DBGLOG_CFG_CMDID"},
    {0x1d004, "WMI_PDEV_QVIT_CMDID"},
    {0x1d005, "WMI_PDEV_FTM_INTG_CMDID"},
};
// Searched from the start with no special leading elements. As with the commands, the names do not
// follow the table: 0xb002 is named without an entry, while 0x4005 has an entry and prints as
// UNKNOWN.
constexpr Name kEvtNames[] = {
    {0x1, "WMI_SERVICE_READY_EVENTID"},
    {0x2, "WMI_READY_EVENTID"},
    {0x3001, "WMI_SCAN_EVENTID"},
    {0x4001, "WMI_PDEV_TPC_CONFIG_EVENTID"},
    {0x4002, "WMI_CHAN_INFO_EVENTID"},
    {0x4003, "WMI_PHYERR_EVENTID"},
    {0x5001, "WMI_VDEV_START_RESP_EVENTID"},
    {0x5002, "WMI_VDEV_STOPPED_EVENTID"},
    {0x5003, "WMI_VDEV_INSTALL_KEY_COMPLETE_EVENTID"},
    {0x6001, "WMI_PEER_STA_KICKOUT_EVENTID"},
    {0x7001, "WMI_MGMT_RX_EVENTID"},
    {0x7002, "WMI_HOST_SWBA_EVENTID"},
    {0x7003, "WMI_TBTTOFFSET_UPDATE_EVENTID"},
    {0x8001, "WMI_TX_DELBA_COMPLETE_EVENTID"},
    {0x8002, "WMI_TX_ADDBA_COMPLETE_EVENTID"},
    {0x8003, "WMI_BA_RSP_SSN_EVENTID"},
    {0x8004, "WMI_AGGR_STATE_TRIG_EVENTID"},
    {0xb001, "WMI_ROAM_EVENTID"},
    {0xb002, "WMI_PROFILE_MATCH"},
    {0x13001, "WMI_WOW_WAKEUP_HOST_EVENTID"},
    {0x18001, "WMI_NLO_MATCH_EVENTID"},
    {0x18002, "WMI_NLO_SCAN_COMPLETE_EVENTID"},
    {0x1d001, "WMI_ECHO_EVENTID"},
    {0x1d002, "WMI_PDEV_UTF_EVENTID"},
    {0x1d003, "WMI_DEBUG_MESG_EVENTID"},
    {0x1d004, "WMI_UPDATE_STATS_EVENTID"},
    {0x1d005, "WMI_DEBUG_PRINT_EVENTID"},
    {0x1d006, "WMI_DCS_INTERFERENCE_EVENTID"},
    {0x1d007, "WMI_PDEV_QVIT_EVENTID"},
    {0x1d008, "WMI_WLAN_PROFILE_DATA_EVENTID"},
    {0x1d009, "WMI_PDEV_FTM_INTG_EVENTID"},
    {0x28001, "WMI_NAN_EVENTID"},
};
// A new command name has to raise this number. The three in front are included in it, which makes
// the ordinary search cover 97.
static_assert(std::size(kCmdNames) == 100, "97 command names and the three initialisation requests");
static_assert(std::size(kEvtNames) == 32, "event names");

// Returns the first match, or a fixed string instead of null, so the result can go straight into a
// format. The strings are literals: callers must not free them and may keep the pointer. The scan
// is linear and does not rely on the order of the list.
const char* find_name(const Name* names, size_t count, uint32_t id) {
  for (size_t i = 0; i < count; ++i)
    if (names[i].id == id) return names[i].name;
  return "UNKNOWN";
}

}  // namespace

// A const object at namespace scope would normally be local to its file; the extern declaration in
// the header is what makes it visible to the lookup, so the include must stay.
const std::array<uint32_t, WMI_CMD_TLV_TABLE_WORDS> WmiTlvCmdAttrTable =
    build<WMI_CMD_TLV_TABLE_WORDS>(kCmdRows, kCmdOpenIds, kCmdOpenTagBase);
// Built with its own tag base. Swapping in the command base would still compile, with every word
// count unchanged, but streams carrying the 700-based tags would then be refused.
const std::array<uint32_t, WMI_EVT_TLV_TABLE_WORDS> WmiTlvEvtAttrTable =
    build<WMI_EVT_TLV_TABLE_WORDS>(kEvtRows, kEvtOpenIds, kEvtOpenTagBase);

// Takes the whole word because the initialisation requests differ from commands only above bit 23.
// Masked first, 0x10000001 would become 0x1 and be reported as WMI_INIT_CMDID.
const char* WLANWMI_GetCmdName(uint32_t word) {
  // The initialisation requests are whole words; a command is named by its 24-bit id.
  if (word >> 28 == 1 && (word & 0x0fffffff) <= 2) return find_name(kCmdNames, std::size(kCmdNames), word);
  // The top byte is dropped, so 0x05003001 is named like 0x3001. A word such as 0x10000003, just
  // past the three requests, also ends up here, is reduced to 0x3 and comes back as UNKNOWN.
  return find_name(kCmdNames + 3, std::size(kCmdNames) - 3, word & 0xffffff);
}
// Compares the id unmasked, unlike the command lookup: any bit set above the 24-bit id makes the
// result UNKNOWN.
const char* WLANWMI_GetEventName(uint32_t id) { return find_name(kEvtNames, std::size(kEvtNames), id); }
