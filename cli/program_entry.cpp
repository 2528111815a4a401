// SPDX-License-Identifier: MIT
//
// The entry point of the project's console programs: --help and --version are
// answered here, before the program's own main routine (program_main) runs and
// before anything of it happens, so they work without a terminal and leave one
// as it was.
#include "info_options.hpp"

int main(int argc, char** argv) {
    const numcon_cli::ProgramInfo& info = numcon_cli::program_info;
    if (int status = numcon_cli::answer_info_options(argc, argv, info.name, info.help); status >= 0)
        return status;
    return program_main();
}
