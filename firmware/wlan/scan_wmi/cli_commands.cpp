// The console's command tables: 36 one-word commands and the two-word table's
// placeholder entry. "dumpcounters" runs the sixteen-counter dump; the two
// template commands "sendbeacon" and "sendpr" come last, after "halstop".
#include "cli.h"
#include "phy_unit_test.h"
#include "wlan_hal_unit_tests.h"

namespace {

void cmdSendProbeReq(uint32_t, char**, const uint32_t*) { slmTestSendProbeReq(); }
void cmdRegWq16(uint32_t, char**, const uint32_t*) { slmTestIsrWq16Register(); }
void cmdSendLoopback(uint32_t, char**, const uint32_t*) { slmTestSendTestLoopbackFrame(); }

constexpr char kHelpUsage[] =
    "help [all|command]\r\n  all : This displays all help messages\r\n  command : This displays help on specific command\r\n";

}  // namespace

const cliCommand cliCommandTable[] = {
    {"help", cliCmdHelp, "Shows help on commands", kHelpUsage},
    {"history", cliCmdHistory, "Shows history of CLI commands", nullptr},
    {"halstart", cliHalTestStart, "HAL Start", nullptr},
    {"initscan", cliHalTestInitScan, "Init Scan", nullptr},
    {"startscan", cliHalTestStartScan, "Start Scan", nullptr},
    {"endscan", cliHalTestEndScan, "End Scan", nullptr},
    {"finishscan", cliHalTestFinishScan, "Finish Scan", nullptr},
    {"haljoin", cliHalTestJoin, "Hal Join", nullptr},
    {"configbss", cliHalTestConfigBss, "Config Bss", nullptr},
    {"postassoc", cliHalTestPostAssoc, "Post Assoc", nullptr},
    {"dumpreg", cliHalTestDumpReg, "Dump Register", nullptr},
    {"dumpcounters", cliHalTestDumpCounters, "Dump HW counters", nullptr},
    {"writereg", cliHalTestWriteReg, "Write Register", nullptr},
    {"dumprateindex", cliHalTestDumpRateIndex, "Dump Rate Index", nullptr},
    {"dumpratetable", cliHalTestDumpRateTable, "Dump rate Table", nullptr},
    {"configloopback", cliHalTestConfigLoopback, "Config Loopback", nullptr},
    {"dumpmtuparams", cliHalTestDumpMtuParams, "Dump MTU Params", nullptr},
    {"setbsskey", cliHalTestSetBssKey, "setbsskey", nullptr},
    {"setstakey", cliHalTestSetStaKey, "setstakey", nullptr},
    {"rmvbsskey", cliHalTestRmvBssKey, "rmvbsskey", nullptr},
    {"rmvstakey", cliHalTestRmvStaKey, "rmvstakey", nullptr},
    {"updatecfg", cliHalTestUpdateCfg, "updatecfg", nullptr},
    {"sendProbeReq", cmdSendProbeReq, "sends a probe request frame via BD", "sends a probe request frame via BD"},
    {"regWQ16", cmdRegWq16, "register WQ 16 interrupt handler", "register WQ 16 interrupt handler"},
    {"sendloopbackframe", cmdSendLoopback, "sends a loopback frame via BD", "sends a loopback frame via BD"},
    {"phyRead", cliPhyTestRead, "phyRead", nullptr},
    {"phyWrite", cliPhyTestWrite, "phyWrite", nullptr},
    {"phyStart", cliPhyTestStart, "Start the phy", nullptr},
    {"phySetChannel", cliPhyTestSetChannel, "syntax: phySetChannel <channelno> <cbsate> <calrequired> ", nullptr},
    {"phyRunUnitTest", cliPhyTestRunUnitTest, "syntax: phyUnitTest <unit_test no> ", nullptr},
    {"rfread", cliPhyTestRfRead, "rfread", nullptr},
    {"rfwrite", cliPhyTestRfWrite, "rfwrite", nullptr},
    {"halDump", cliHalTestDump, "HAL Dump Command", nullptr},
    {"halstop", cliHalTestStop, "halstop", nullptr},
    {"sendbeacon", cliHalTestSendBeacon, "sendbeacon", nullptr},
    {"sendpr", cliHalTestSendProbeRsp, "slmsapinit", nullptr},
};
const uint32_t cliCommandCount = sizeof cliCommandTable / sizeof cliCommandTable[0];
static_assert(sizeof cliCommandTable / sizeof cliCommandTable[0] == 36, "the console has 36 commands");

const cliCommand2 cliCommand2Table[] = {{"dummy", "dummy", nullptr, nullptr}};
const uint32_t cliCommand2Count = 1;
