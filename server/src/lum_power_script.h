// Power actions: the operator's scripts beside the executable, then the system's command.
#pragma once

#include <string>
#include <vector>

// Runs a program (no shell involved) and returns its exit status; tests replace it.
using lum_power_runner_fn = int (*)(const std::vector<std::string>& argv);
void lum_power_set_runner(lum_power_runner_fn runner);
int lum_power_run(const std::vector<std::string>& argv);

// Tries scripts/<name>.sh, then scripts/linux/<name>.sh; 0 when one exited 0, else the status
// of the second attempt.
int lum_run_power_script(const char* name);
