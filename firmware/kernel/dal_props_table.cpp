// The firmware's device configuration: one property table per device. Drivers
// add their device's table here and list it in gDalPropDevices.
#include "clock_props.h"
#include "dal_props_build.h"
#include "dal_props_pmic.h"

namespace {

// Device 0: the system layer's global settings, the fallback of every lookup.
const uint32_t kTargetCfg[] = {32, 0x00010000};  // chip family, chip version
const DalPropDef kSystemLayerProps[] = {
    DalPropU32("NumSysWorkLoops", 0),
    DalPropU32("DalEnv", 0x20000001),
    DalPropWords("TargetCfg", kTargetCfg),
    DalPropU32("GlbCtxtHWMutexNumber", 9),
};

// Device 0x0200009b names the system timer's device id.
const DalPropDef kTimerConfigProps[] = {
    DalPropU32("SystemTimer", 0x02000151),
};

// The "SystemTimer" device: the KTIMER frame it reads.
const DalPropDef kSystemTimerProps[] = {
    DalPropU32("KTIMER_BASE", 0xfb000000),
    DalPropU32("DEFAULT_FREQUENCY", 19200000),
    DalPropU32("KTIMER_AC_OFFSET", 0x211000),
    DalPropU32("KTIMER_OFFSET", 0x212000),
    DalPropU32("KTIMER_FRAME", 0),
};

// Shared-memory channels, state bits and point-to-point state: the hosts whose
// interrupts are configured (bit per host; one byte per host).
const DalPropDef kSmdProps[] = {
    DalPropU32("smd_intr_enabled", 0x57),
};
const uint8_t kSmsmIntrEnabled[] = {1, 1, 1, 0, 1};
const DalPropDef kSmsmProps[] = {
    DalPropBytes("smsm_intr_enabled", kSmsmIntrEnabled),
};
const uint8_t kSmp2pIntrEnabled[] = {1, 1, 1, 0, 1, 0, 1};
const DalPropDef kSmp2pProps[] = {
    DalPropBytes("smp2p_intr_enabled", kSmp2pIntrEnabled),
};

// Inter-processor interrupts: this processor and the outgoing-interrupt register.
const DalPropDef kIpcIntProps[] = {
    DalPropU32("SourceProc", 9),
    DalPropU32("IPCINT_PHYSICAL_ADDRESS", 0xFB000000),
    DalPropU32("IPCINT_OFFSET", 0x21C064),
};

// Chip information: the hardware revision and chip version registers and their
// fields; the chip id used when the part number is not in the driver's table.
const DalPropDef kChipInfoProps[] = {
    DalPropU32("HWREVNUM_PHYS_ADDR", 0xFD500000),
    DalPropU32("HWREVNUM_OFFSET", 0x12028),
    DalPropU32("PARTNUM_BMSK", 0x0FFFF000),
    DalPropU32("PARTNUM_SHFT", 12),
    DalPropU32("VERSION_ID_BMSK", 0xF0000000),
    DalPropU32("VERSION_ID_SHFT", 28),
    DalPropU32("SOC_HW_VERSION_PHYS_ADDR", 0xFD480000),
    DalPropU32("SOC_HW_VERSION_OFFSET", 0x28000),
    DalPropU32("MAJOR_VERSION_BMSK", 0xFF00),
    DalPropU32("MAJOR_VERSION_SHFT", 8),
    DalPropU32("MINOR_VERSION_BMSK", 0xFF),
    DalPropU32("MINOR_VERSION_SHFT", 0),
    DalPropU32("ChipIdOverride", 126),
};

// The subsystem platform: the subsystem's register space and the foundry strap.
const DalPropDef kSlvsPlatformProps[] = {
    DalPropU32("SLVS_BASE_ADDR", 0xFB000000),
    DalPropU32("FOUNDRY_ADDR", 0xFC4B8000),
    DalPropU32("FOUNDRY_OFFSET", 0xB4),
};

// GPIO interrupts: the pin controller and its two direct-connect lines
// {owning pin (0xFFFF free), line, main-controller interrupt}.
const uint32_t kGpioDirectMap[] = {0xFFFF, 0, 53, 0xFFFF, 1, 168};
const DalPropDef kGpioIntProps[] = {
    DalPropU32("PROCESSOR", 5),
    DalPropString("XO_SHUTDOWN_RSRC", "/xo/cxo"),
    DalPropU32("GPIOINT_PHYSICAL_ADDRESS", 0xFD500000),
    DalPropU32("INTERRUPT_PLATFORM", 1),
    DalPropU32("NUMBER_OF_DIRECT_CONNECT_INTERRUPTS", 2),
    DalPropU32("SUMMARY_INTR_ID", 52),
    DalPropWords("DIRECT_CONNECT_CONFIG_MAP", kGpioDirectMap),
};

// The message RAM trace: on, with arguments, time stamps and every level.
// Crash injection at start-up (off; a delay below 60 s is raised to 60).
const DalPropDef kTmsErrProps[] = {
    DalPropU32("eic_crash_enable", 0),
    DalPropU32("eic_crash_type", 0),
    DalPropU32("eic_crash_delay", 60),
};

const DalPropDef kF3TraceProps[] = {
    DalPropU32("diag_f3_trace_control", 0x01),
    DalPropU32("diag_f3_trace_detail", 0xff),
};

// The test framework (DalTF): its diag command codes per processor, this
// processor's slot and name, and the sample tests.
const uint32_t kDalTfDiagPorts[] = {0x700, 0x701, 0x702};
const DalPropDef kDalTfProps[] = {
    DalPropString("proc_name", "KVT"),
    DalPropWords("diag_ports", kDalTfDiagPorts),
    DalPropU32("instance", 2),
    DalPropU32("sample_tests", 1),
    DalPropU32("msg_enable", 1),
    DalPropU32("msg_to_hostdiag", 1),
};

// The suite list: a suite is registered at start-up when its flag reads 1.
const DalPropDef kTfSuitesProps[] = {
    DalPropU32("hwengines_tests", 1),       DalPropU32("buses_tests", 1),
    DalPropU32("kernel_dal_tests", 1),      DalPropU32("mproc_tests", 1),
    DalPropU32("power_tests", 1),           DalPropU32("systemdrivers_tests", 1),
    DalPropU32("sanity_tests", 1),          DalPropU32("storage_efs_tests", 1),
    DalPropU32("storage_flash_tests", 1),   DalPropU32("storage_sdcc_tests", 1),
    DalPropU32("services_tests", 1),        DalPropU32("systemfeatures_tests", 1),
    DalPropU32("pmic_tests", 1),            DalPropU32("kdss_tests", 1),
    DalPropU32("security_assurance_tests", 1), DalPropU32("stability_tests", 1),
    DalPropU32("kernel_vosko_tests", 1),    DalPropU32("kernel_l4_tests", 1),
};

// The clock device (0x02000145). Sources: the crystal, the 24 MHz reference and the
// subsystem PLL (960 MHz from the 24 MHz reference: L 40).
const ClockSourceConfigType kClockSources[] = {
    // id input ref pre post  L  M  N  out options  frequency     voltage
    {1,   0,    0,  0,  0,    0, 0, 0, 0,  0,       19200000,     3},
    {3,   0,    0,  0,  0,    0, 0, 0, 0,  0,       24000000,     3},
    {19,  3,    0,  1,  1,    40, 0, 1, 4, 8,       960000000,    3},
    {0,   0,    0,  0,  0,    0, 0, 0, 0,  0,       0,            0},
};
// Plans: {Hz, source, half-unit divider, M, N, D, voltage, min. chip version, chip id, spare}.
const ClockMuxConfigType kClockPhyPlan[] = {
    {19200000, 1, 1, 0, 0, 0, 3, 0, 0, 0},   {32000000, 19, 60, 0, 0, 0, 3, 0, 0, 0},
    {60000000, 19, 32, 0, 0, 0, 3, 0, 0, 0},  {80000000, 19, 24, 0, 0, 0, 3, 0, 0, 0},
    {120000000, 19, 16, 0, 0, 0, 3, 0, 0, 0}, {160000000, 19, 12, 0, 0, 0, 3, 0, 0, 0},
    {240000000, 19, 8, 0, 0, 0, 4, 0, 0, 0},  {320000000, 19, 6, 0, 0, 0, 4, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};
const ClockMuxConfigType kClockBt32Plan[] = {{32000000, 19, 60, 0, 0, 0, 3, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
// The radios' 19.2 MHz comes from the crystal, as the PHY plan's 19.2 MHz row does: the
// PLL (960 MHz) would need a divider of 50, beyond the generator's 16, and its row of
// half-unit divider 20 ran the clock at 96 MHz while the driver reported 19.2 MHz.
const ClockMuxConfigType kClockBtFm19Plan[] = {{19200000, 1, 1, 0, 0, 0, 3, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
const ClockLogType kClockLogDefaults = {4096, 0x12};
const ClockFlagInitType kClockInitFlags[] = {
    {1, {"slvs_common_cpu_clk"}, 0x200},
    {1, {"slvs_common_bt_fm_19m_clk"}, 0x200},
    {1, {"slvs_common_bt_32m_clk"}, 0x200},
    {0, {nullptr}, 0},
};
enum ClockStructs : uint32_t { kSources = 1, kPhyPlan, kBt32Plan, kBtFm19Plan, kLogDefaults, kInitFlags };
enum PmicStructs : uint32_t { kPamA = 7, kLdosA, kSmpsA, kLdosB, kSmpsB, kSleepSet, kGpioCommon, kGpioRegs };
const DalPropDef kClockProps[] = {
    DalPropStruct("ClockSources", kSources),
    DalPropStruct("slvs_wlan_phy_main1_fast_clk", kPhyPlan),
    DalPropStruct("wlan_phy_main1_tx_clk", kPhyPlan),
    DalPropStruct("slvs_wlan_phy_dac_clk", kPhyPlan),
    DalPropStruct("slvs_wlan_rfif_clk", kPhyPlan),
    DalPropStruct("slvs_common_bt_32m_clk", kBt32Plan),
    DalPropStruct("slvs_common_bt_fm_19m_clk", kBtFm19Plan),
    DalPropStruct("ClockLogDefaults", kLogDefaults),
    DalPropStruct("ClockInitFlags", kInitFlags),
};

// The SPMI bus: the arbiter's region and this processor's channel.
const DalPropDef kSpmiProps[] = {
    DalPropString("core_base_name", "PMIC_ARB"),
    DalPropU32("this_owner_number", 5),
    DalPropU32("logging_level", 2),
};

// The PMIC configurations, chosen by the model of the first chip found
// (dal_props_pmic.cpp holds their tables).
const DalPropDef kPwrxAProps[] = {
    DalPropStruct("PAM_Node_Rsr", kPamA),
    DalPropU32("PAM_Num", 11),
    DalPropStruct("RemoteLDORsrc", kLdosA),
    DalPropStruct("RemoteSMPSRsrc", kSmpsA),
    DalPropStruct("SleepSetCfg", kSleepSet),
    DalPropStruct("GPIOCommonConfig_V6_VariantCommon", kGpioCommon),
    DalPropStruct("GPIORegConfig_V6_VariantCommon", kGpioRegs),
};
const DalPropDef kPwrxBProps[] = {
    DalPropU32("PAM_Num", 0),
    DalPropStruct("RemoteLDORsrc", kLdosB),
    DalPropStruct("RemoteSMPSRsrc", kSmpsB),
    DalPropStruct("SleepSetCfg", kSleepSet),
    DalPropStruct("GPIOCommonConfig_V6_VariantCommon", kGpioCommon),
    DalPropStruct("GPIORegConfig_V6_VariantCommon", kGpioRegs),
};

// Pin multiplexing: the pin controller, its pin registers, the pin count and the
// port rows {id, register offset, mask, enabled value, disabled value}, of which
// this target has none (only the terminator).
const uint32_t kTlmmPorts[] = {0xFFFFFFFFu, 0, 0, 0, 0};
const DalPropDef kTlmmProps[] = {
    DalPropU32("tlmm_base", 0xFD500000),
    DalPropU32("tlmm_offset", 0x10000),
    DalPropU32("tlmm_total_gpio", 146),
    DalPropWords("tlmm_ports", kTlmmPorts),
};

// Debug trace (the addresses of the trace macrocell, its stimulus ports, the funnels
// and the hardware-event mux are this board's): the macrocell and its claim tag, the
// stimulus-port ranges (32 plain ports, 16 for DMA clients), the two funnels with
// the macrocell on port 7 of the first and port 0 of the second, and the hardware
// events' configured writes and allowed range.
const DalPropDef kStmProps[] = {
    DalPropU32("stm_claim_tag", 0x2),
    DalPropU32("stm_phys_addr", 0xFC321000),
};
const DalPropDef kStmPortProps[] = {
    DalPropU32("stm_sp_base_addr", 0xFA000000), DalPropU32("stm_base_port", 0),
    DalPropU32("stm_num_ports", 32),            DalPropU32("stm_base_port_dma", 32),
    DalPropU32("stm_num_ports_dma", 16),
};
const uint32_t kFunnelAddrs[] = {0xFC31F000, 0xFC320000};
const uint32_t kFunnelStmPorts[] = {7, 0, 0, 1};  // {funnel port, funnel index}
const DalPropDef kFunnelProps[] = {
    DalPropU32("num_tfunnels", 2),
    DalPropWords("tfunnel_phys_addrs", kFunnelAddrs),
    DalPropWords("port_stm", kFunnelStmPorts),
};
const uint32_t kHwEventConfig[] = {0xFC31A000, 0x1, 0xFC31A004, 0x0};  // {address, value}
const uint32_t kHwEventRanges[] = {0xFC31A000, 0xFC31AFFF};            // {low, high}
const DalPropDef kHwEventProps[] = {
    DalPropWords("hwevent_config", kHwEventConfig),
    DalPropU32("hwevent_config_size", 2),
    DalPropWords("hwevent_addr_check", kHwEventRanges),
    DalPropU32("hwevent_addr_check_size", 1),
};

// Test string devices with known properties, which the device-configuration tests
// look up by name: two property sets, the name devices (digits, letters, the
// punctuation characters, one letter and a 40-character name), and "HelmN" and
// "Hello", which share one name hash and tell apart by their values' lengths.
const uint32_t kTestS16[] = {0, 5, 10, 12, 13, 40, 20000, 20000, 512, 3623, 859, 365, 1325, 4567, 95123, 8565};
const uint8_t kTestBytes14[] = {0x23, 0x24, 0x25, 0x26, 0x15, 0x08, 0x10, 0x23, 0x24, 0x25, 0x26, 0x15, 0x08, 0x10};
const DalPropDef kTestDevProps[] = {
    DalPropWords("test_Name1", kTestS16),
    DalPropBytes("test_Name2", kTestBytes14),
    DalPropString("test_Name3", "kvt_test1"),
    DalPropU32("test_Name4", 16),
};
const uint32_t kTestCase2Words[] = {0, 5, 10};
const uint8_t kTestCase2Bytes[] = {0x23, 0x24, 0x25};
const DalPropDef kTestCase2Props[] = {
    DalPropWords("test_Name1", kTestCase2Words),
    DalPropBytes("test_Name2", kTestCase2Bytes),
    DalPropString("test_Name3", "kvt_tst2"),
    DalPropU32("test_Name4", 16),
};
const DalPropDef kNameDevProps[] = {DalPropWords("ADC_INPUT_I_BATTERY", kTestS16)};
const DalPropDef kShortLongProps[] = {DalPropWords("test_ADC_INPUT_I_BATTERY", kTestS16)};
const uint32_t kHello33[] = {0, 5, 10, 12, 13, 40, 0, 5, 10, 12, 13, 40, 11, 12, 13, 45, 45,
                             1, 0, 2, 3, 1,  5, 6, 8, 9,  2,  2,  32, 15, 14, 12, 13};
const DalPropDef kHelloProps[] = {DalPropWords("ADC_INPUT_I_BATTERY", kHello33)};

}  // namespace

const DalPropDeviceDef gDalPropDevices[] = {
    DalPropDevice(0, kSystemLayerProps),
    DalPropDevice(0x0200009b, kTimerConfigProps),
    DalPropNamedDevice("SystemTimer", kSystemTimerProps),
    DalPropNamedDevice("/core/mproc/smd", kSmdProps),
    DalPropNamedDevice("/core/mproc/smsm", kSmsmProps),
    DalPropNamedDevice("/core/mproc/smp2p", kSmp2pProps),
    DalPropDevice(0x02000099, kIpcIntProps),
    DalPropDevice(0x020000AB, kGpioIntProps),
    DalPropNamedDevice("diag_f3_trace", kF3TraceProps),
    DalPropNamedDevice("tms_err", kTmsErrProps),
    DalPropDevice(0x0200008c, kDalTfProps),
    DalPropDevice(0x020000bd, kTfSuitesProps),
    DalPropDevice(0x0200006F, kChipInfoProps),
    DalPropNamedDevice("/core/systemdrivers/SLVSPlatform", kSlvsPlatformProps),
    DalPropDevice(0x02000145, kClockProps),
    DalPropNamedDevice("DALDEVICEID_SPMI_DEVICE", kSpmiProps),
    DalPropNamedDevice("/Keltro/pwrx_a", kPwrxAProps),
    DalPropNamedDevice("/Keltro/pwrx_b", kPwrxBProps),
    DalPropDevice(0x02000020, kTlmmProps),
    DalPropDevice(0x0200002B, kTlmmProps),
    DalPropDevice(0x0200014D, kStmProps),
    DalPropDevice(0x0200014E, kStmPortProps),
    DalPropDevice(0x0200014F, kFunnelProps),
    DalPropNamedDevice("DALDEVICEID_HWEVENT", kHwEventProps),
    DalPropNamedDevice("Test", kTestDevProps),
    DalPropNamedDevice("Testcase2_inputs", kTestCase2Props),
    DalPropNamedDevice("012345678", kNameDevProps),
    DalPropNamedDevice("abcdefghijklmnopqrstuvwxyz", kNameDevProps),
    DalPropNamedDevice("ABCDEFGHIJKLMNOPQRSTUVWXYZ", kNameDevProps),
    DalPropNamedDevice("%!#$*+-./:;=?@[]^_`{|}~", kNameDevProps),
    DalPropNamedDevice("A", kShortLongProps),
    DalPropNamedDevice("ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMN", kShortLongProps),
    DalPropNamedDevice("HelmN", kNameDevProps),
    DalPropNamedDevice("Hello", kHelloProps),
};
const uint32_t gDalPropDeviceCount = sizeof gDalPropDevices / sizeof gDalPropDevices[0];

// Driver structures that structure-pointer properties index.
const void* const gDalPropStructPtrs[] = {nullptr,          kClockSources,     kClockPhyPlan,   kClockBt32Plan,
                                          kClockBtFm19Plan, &kClockLogDefaults, kClockInitFlags,
                                          pm_pwrx_a_clients, &pm_pwrx_a_ldos,   &pm_pwrx_a_smps, &pm_pwrx_b_ldos,
                                          &pm_pwrx_b_smps,   &pm_sleep_set,     &pm_gpio_common, &pm_gpio_regs};
