// The PMIC configurations' tables, listed in the property directory.
#pragma once

#include "pmic_props.h"

extern const uint32_t pm_pwrx_a_client_count;
extern const pm_client_resource_desc pm_pwrx_a_clients[];
extern const pm_remote_list pm_pwrx_a_ldos, pm_pwrx_a_smps, pm_pwrx_b_ldos, pm_pwrx_b_smps;
extern const pm_sleep_set_list pm_sleep_set;
extern const pm_gpio_common_config pm_gpio_common;
extern const pm_gpio_reg_config pm_gpio_regs;
