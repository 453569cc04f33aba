// Runs the operator's power scripts with /bin/sh, never through a command line.
#include "lum_power_script.h"

#include "platform/lum_platform.h"

namespace {

lum_power_runner_fn g_runner = lum_platform_run;

std::string executable_dir() {
    auto exe = lum_platform_executable_path();
    if (!exe)
        return ".";
    size_t cut = exe->find_last_of("/\\");
    if (cut == std::string::npos)
        return *exe;
    return exe->substr(0, cut);
}

} // namespace

void lum_power_set_runner(lum_power_runner_fn runner) {
    g_runner = runner != nullptr ? runner : lum_platform_run;
}

int lum_power_run(const std::vector<std::string>& argv) {
    return g_runner(argv);
}

int lum_run_power_script(const char* name) {
    const std::string dir = executable_dir();
    // The path is an argument of its own: spaces or quotes in it are never interpreted.
    int status = lum_power_run({"/bin/sh", dir + "/scripts/" + name + ".sh"});
    if (status == 0)
        return 0;
    return lum_power_run({"/bin/sh", dir + "/scripts/linux/" + name + ".sh"});
}
