// The start-up table: the eight groups in order, and the name registry sorted by
// byte value for the binary search of the lookups.
#include "boot_crash_debug.h"
#include "busywait.h"
#include "clock.h"
#include "pmic.h"
#include "dalsys.h"
#include "diag.h"
#include "dog.h"
#include "err.h"
#include "err_crash_log.h"
#include "f3_trace.h"
#include "gpioint.h"
#include "icbarb.h"
#include "image_links.h"
#include "hxp_fw.h"
#include "hxp_ping_svc.h"
#include "image_version.h"
#include "ipc_router.h"
#include "wlan_hxp_cmc_client.h"
#include "npa.h"
#include "rpmclient.h"
#include "sleep.h"
#include "prng.h"
#include "rcinit.h"
#include "smd.h"
#include "smem.h"
#include "smem_log.h"
#include "smp2p.h"
#include "smsm.h"
#include "sys_m.h"
#include "timer.h"
#include "tracer.h"
#include "ubsp.h"
#include "ulog.h"

namespace {

void rcinit_dalsys_init() { DALSYS_InitMod(nullptr); }
// The table is laid out, then this image's own entry written.
void rcinit_image_vers_init() {
  if (image_version_init() == 0) image_version_set(IMAGE_INDEX_PYXA);
}
void rcinit_apttests_init() {
  if (apttests_init) apttests_init();
}
void rcinit_daltf_init() {
  if (daltf_diag_init) daltf_diag_init();
}

#define RCINIT_TASK_ENTRY(fn) reinterpret_cast<rcinit_entry_type>(fn)

ORU_TCB tcb_rcinit;
rcinit_handle handle_rcinit = {RCINIT_TASK_ORU, &tcb_rcinit};
rcinit_info info_rcinit = {"rcinit", nullptr, 187, &handle_rcinit, 2048, RCINIT_STACK_NONE, RCINIT_CPU_ALL};
rcinit_info info_timer_init = {"timer_init", timer_init, 0, nullptr, 0, RCINIT_STACK_NONE, RCINIT_CPU_ALL};
rcinit_info info_dalsys = {"dalsys", rcinit_dalsys_init, 0, nullptr, 0, RCINIT_STACK_NONE, RCINIT_CPU_ALL};
rcinit_info info_smem = {"smem", smem_init, 0, nullptr, 0, RCINIT_STACK_NONE, RCINIT_CPU_ALL};
rcinit_info info_image_vers = {"image_vers", rcinit_image_vers_init, 0, nullptr, 0, RCINIT_STACK_NONE, RCINIT_CPU_ALL};
rcinit_info info_image_uuid = {"image_uuid", image_uuid_init, 0, nullptr, 0, RCINIT_STACK_NONE, RCINIT_CPU_ALL};
rcinit_info info_npa = {"npa", npa_init, 0, nullptr, 0, RCINIT_STACK_NONE, RCINIT_CPU_ALL};
rcinit_info info_npa_timer_init = {"npa_timer_init", npa_timer_init, 0, nullptr, 0, RCINIT_STACK_NONE, RCINIT_CPU_ALL};
rcinit_info info_smsm = {"smsm", smsm_init, 0, nullptr, 0, RCINIT_STACK_NONE, RCINIT_CPU_ALL};
rcinit_info info_gpioint = {"GPIOInt", GPIOInt_Init, 0, nullptr, 0, RCINIT_STACK_NONE, RCINIT_CPU_ALL};
rcinit_info info_stackprotect = {"stackprotect", stack_protect_init, 0, nullptr, 0, RCINIT_STACK_NONE, RCINIT_CPU_ALL};
rcinit_info info_smd = {"smd", smd_init, 0, nullptr, 0, RCINIT_STACK_NONE, RCINIT_CPU_ALL};
rcinit_info info_rpm = {"rpm", rpmclient_init, 0, nullptr, 0, RCINIT_STACK_NONE, RCINIT_CPU_ALL};
rcinit_info info_pm = {"pm", pm_init, 0, nullptr, 0, RCINIT_STACK_NONE, RCINIT_CPU_ALL};
ORU_TCB tcb_sys_m_smsm;
rcinit_handle handle_sys_m_smsm = {RCINIT_TASK_ORU, &tcb_sys_m_smsm};
rcinit_info info_sys_m_smsm = {"sys_m_smsm", RCINIT_TASK_ENTRY(sys_m_smsm_task), 221, &handle_sys_m_smsm, 4096, RCINIT_STACK_NONE, RCINIT_CPU_ALL};
rcinit_info info_prng_mutex_init = {"prng_mutex_init", PrngEL_mutex_init, 0, nullptr, 0, RCINIT_STACK_NONE, RCINIT_CPU_ALL};
rcinit_info info_smem_log = {"smem_log", smem_log_init, 0, nullptr, 0, RCINIT_STACK_NONE, RCINIT_CPU_ALL};
rcinit_info info_ipc_router = {"ipc_router", ipc_router_start, 0, nullptr, 0, RCINIT_STACK_NONE, RCINIT_CPU_ALL};
rcinit_info info_hxp_fw = {"hxp_fw", hxp_fw_init, 0, nullptr, 0, RCINIT_STACK_NONE, RCINIT_CPU_ALL};
rcinit_info info_kdss = {"kdss", kdss_init, 0, nullptr, 0, RCINIT_STACK_NONE, RCINIT_CPU_ALL};
rcinit_info info_tracer_simple = {"tracer_simple", tracer_simple_init, 0, nullptr, 0, RCINIT_STACK_NONE, RCINIT_CPU_ALL};
ORU_TCB tcb_sys_m;
rcinit_handle handle_sys_m = {RCINIT_TASK_ORU, &tcb_sys_m};
rcinit_info info_sys_m = {"sys_m", RCINIT_TASK_ENTRY(sys_m_task), 221, &handle_sys_m, 4096, RCINIT_STACK_NONE, RCINIT_CPU_ALL};
rcinit_info info_icbarb = {"icbarb", icbarb_init, 0, nullptr, 0, RCINIT_STACK_NONE, RCINIT_CPU_ALL};
ORU_TCB tcb_dog;
rcinit_handle handle_dog = {RCINIT_TASK_ORU, &tcb_dog};
rcinit_info info_dog = {"dog", RCINIT_TASK_ENTRY(dog_task), 240, &handle_dog, 4096, RCINIT_STACK_NONE, RCINIT_CPU_ALL};
ORU_TCB tcb_timer;
rcinit_handle handle_timer = {RCINIT_TASK_ORU, &tcb_timer};
rcinit_info info_timer = {"timer", nullptr, 238, &handle_timer, 4096, RCINIT_STACK_NONE, RCINIT_CPU_ALL};
rcinit_info info_busywait = {"busywait", busywait_init, 0, nullptr, 0, RCINIT_STACK_NONE, RCINIT_CPU_ALL};
rcinit_info info_smp2p = {"smp2p", smp2p_init, 0, nullptr, 0, RCINIT_STACK_NONE, RCINIT_CPU_ALL};
rcinit_info info_sys_m_smsm_init = {"sys_m_smsm_init", sys_m_smsm_init, 0, nullptr, 0, RCINIT_STACK_NONE, RCINIT_CPU_ALL};
rcinit_info info_clocks = {"Clocks", Clocks, 0, nullptr, 0, RCINIT_STACK_NONE, RCINIT_CPU_ALL};
rcinit_info info_dog_init = {"dog_init", dog_init, 0, nullptr, 0, RCINIT_STACK_NONE, RCINIT_CPU_ALL};
rcinit_info info_spm = {"spm", spm_init, 0, nullptr, 0, RCINIT_STACK_NONE, RCINIT_CPU_ALL};
rcinit_info info_err_init = {"err_init", err_init, 0, nullptr, 0, RCINIT_STACK_NONE, RCINIT_CPU_ALL};
rcinit_info info_kdss_err = {"kdss_err", kdss_err_init, 0, nullptr, 0, RCINIT_STACK_NONE, RCINIT_CPU_ALL};
rcinit_info info_err_ubsp_init = {"err_ubsp_init", err_ubsp_init, 0, nullptr, 0, RCINIT_STACK_NONE, RCINIT_CPU_ALL};
rcinit_info info_err_ubsp_inject_crash_init = {"err_ubsp_inject_crash_init", err_ubsp_inject_crash_init, 0, nullptr, 0, RCINIT_STACK_NONE, RCINIT_CPU_ALL};
rcinit_info info_sleep_init = {"sleep_init", sleep_init, 0, nullptr, 0, RCINIT_STACK_NONE, RCINIT_CPU_ALL};
rcinit_info info_diag_f3_trace_devcfg = {"diag_f3_trace_devcfg", f3_trace_read_devcfg, 0, nullptr, 0, RCINIT_STACK_NONE, RCINIT_CPU_ALL};
rcinit_info info_diag_f3_trace = {"diag_f3_trace", f3_trace_start, 0, nullptr, 0, RCINIT_STACK_NONE, RCINIT_CPU_ALL};
ORU_TCB tcb_sleep;
rcinit_handle handle_sleep = {RCINIT_TASK_ORU, &tcb_sleep};
rcinit_info info_sleep = {"sleep", RCINIT_TASK_ENTRY(sleep_task), 1, &handle_sleep, 8192, RCINIT_STACK_NONE, RCINIT_CPU_ALL};
rcinit_info info_hxp_fw_service = {"hxp_fw_service", hxp_fw_service_init, 0, nullptr, 0, RCINIT_STACK_NONE, RCINIT_CPU_ALL};
rcinit_info info_kdss_ctrl = {"kdss_ctrl", kdss_ctrl_init, 0, nullptr, 0, RCINIT_STACK_NONE, RCINIT_CPU_ALL};
ORU_TCB tcb_diag;
rcinit_handle handle_diag = {RCINIT_TASK_ORU, &tcb_diag};
rcinit_info info_diag = {"diag", RCINIT_TASK_ENTRY(diag_task), 133, &handle_diag, 16384, RCINIT_STACK_NONE, RCINIT_CPU_ALL};
rcinit_info info_apttests = {"apttests", rcinit_apttests_init, 0, nullptr, 0, RCINIT_STACK_NONE, RCINIT_CPU_ALL};
rcinit_info info_err_inject_crash_init = {"err_inject_crash_init", err_inject_crash_init, 0, nullptr, 0, RCINIT_STACK_NONE, RCINIT_CPU_ALL};
rcinit_info info_daltf = {"daltf", rcinit_daltf_init, 0, nullptr, 0, RCINIT_STACK_NONE, RCINIT_CPU_ALL};
rcinit_info info_wlan_hxp_cmc_client = {"wlan_hxp_cmc_client", hxp_cmc_start, 0, nullptr, 0, RCINIT_STACK_NONE, RCINIT_CPU_ALL};
rcinit_info info_sys_m_init = {"sys_m_init", sys_m_init, 0, nullptr, 0, RCINIT_STACK_NONE, RCINIT_CPU_ALL};
rcinit_info info_hwevent_init = {"hwevent_init", hwevent_init, 0, nullptr, 0, RCINIT_STACK_NONE, RCINIT_CPU_ALL};
rcinit_info info_ulog_backend = {"ulog_backend", ulog_backend_init, 0, nullptr, 0, RCINIT_STACK_NONE, RCINIT_CPU_ALL};
ORU_TCB tcb_boot_debug;
rcinit_handle handle_boot_debug = {RCINIT_TASK_ORU, &tcb_boot_debug};
rcinit_info info_boot_debug = {"boot_debug", RCINIT_TASK_ENTRY(boot_debug_task), 19, &handle_boot_debug, 2048, RCINIT_STACK_NONE, RCINIT_CPU_ALL};
ORU_TCB tcb_tmc;
rcinit_handle handle_tmc = {RCINIT_TASK_ORU, &tcb_tmc};
rcinit_info info_tmc = {"tmc", RCINIT_TASK_ENTRY(tmc_task), 186, &handle_tmc, 2048, RCINIT_STACK_NONE, RCINIT_CPU_ALL};
const rcinit_info* const group_0[] = {&info_rcinit, &info_timer_init, &info_dalsys, &info_smem, &info_image_vers, &info_image_uuid, &info_npa, &info_npa_timer_init, &info_smsm, &info_gpioint, &info_stackprotect, &info_smd, &info_rpm, &info_pm, &info_sys_m_smsm, &info_prng_mutex_init, &info_smem_log, &info_ipc_router, &info_hxp_fw, &info_kdss, &info_tracer_simple, &info_sys_m, &info_icbarb, &info_dog, &info_timer, &info_busywait, &info_smp2p, &info_sys_m_smsm_init, &info_clocks, &info_dog_init, &info_spm, nullptr};
const rcinit_info* const group_1[] = {&info_err_init, &info_kdss_err, &info_err_ubsp_init, &info_err_ubsp_inject_crash_init, &info_sleep_init, &info_diag_f3_trace_devcfg, &info_diag_f3_trace, &info_sleep, &info_hxp_fw_service, &info_kdss_ctrl, &info_diag, &info_apttests, &info_err_inject_crash_init, &info_daltf, &info_wlan_hxp_cmc_client, &info_sys_m_init, nullptr};
const rcinit_info* const group_2[] = {&info_hwevent_init, &info_ulog_backend, nullptr};
const rcinit_info* const group_3[] = {nullptr};
const rcinit_info* const group_4[] = {nullptr};
const rcinit_info* const group_5[] = {nullptr};
const rcinit_info* const group_6[] = {&info_boot_debug, &info_tmc, nullptr};
const rcinit_info* const group_7[] = {nullptr};

const rcinit_info* const* const kGroups[RCINIT_GROUPS + 1] = {
    group_0, group_1, group_2, group_3, group_4, group_5, group_6, group_7, nullptr};

const rcinit_name_map kRegistry[] = {
    {"Clocks", &info_clocks},
    {"GPIOInt", &info_gpioint},
    {"apttests", &info_apttests},
    {"boot_debug", &info_boot_debug},
    {"busywait", &info_busywait},
    {"dalsys", &info_dalsys},
    {"daltf", &info_daltf},
    {"diag", &info_diag},
    {"diag_f3_trace", &info_diag_f3_trace},
    {"diag_f3_trace_devcfg", &info_diag_f3_trace_devcfg},
    {"dog", &info_dog},
    {"dog_init", &info_dog_init},
    {"err_init", &info_err_init},
    {"err_inject_crash_init", &info_err_inject_crash_init},
    {"err_ubsp_init", &info_err_ubsp_init},
    {"err_ubsp_inject_crash_init", &info_err_ubsp_inject_crash_init},
    {"hwevent_init", &info_hwevent_init},
    {"hxp_fw", &info_hxp_fw},
    {"hxp_fw_service", &info_hxp_fw_service},
    {"icbarb", &info_icbarb},
    {"image_uuid", &info_image_uuid},
    {"image_vers", &info_image_vers},
    {"ipc_router", &info_ipc_router},
    {"kdss", &info_kdss},
    {"kdss_ctrl", &info_kdss_ctrl},
    {"kdss_err", &info_kdss_err},
    {"npa", &info_npa},
    {"npa_timer_init", &info_npa_timer_init},
    {"pm", &info_pm},
    {"prng_mutex_init", &info_prng_mutex_init},
    {"rcinit", &info_rcinit},
    {"rpm", &info_rpm},
    {"sleep", &info_sleep},
    {"sleep_init", &info_sleep_init},
    {"smd", &info_smd},
    {"smem", &info_smem},
    {"smem_log", &info_smem_log},
    {"smp2p", &info_smp2p},
    {"smsm", &info_smsm},
    {"spm", &info_spm},
    {"stackprotect", &info_stackprotect},
    {"sys_m", &info_sys_m},
    {"sys_m_init", &info_sys_m_init},
    {"sys_m_smsm", &info_sys_m_smsm},
    {"sys_m_smsm_init", &info_sys_m_smsm_init},
    {"timer", &info_timer},
    {"timer_init", &info_timer_init},
    {"tmc", &info_tmc},
    {"tracer_simple", &info_tracer_simple},
    {"ulog_backend", &info_ulog_backend},
    {"wlan_hxp_cmc_client", &info_wlan_hxp_cmc_client},
    {nullptr, nullptr},
};

}  // namespace

const rcinit_table_type rcinit_image_table = {kGroups, kRegistry,
                                              sizeof kRegistry / sizeof kRegistry[0]};
