// Temporary until the console lands.
#include <cstdio>
#include <cstdlib>
#include <numcon/console.hpp>
namespace numcon {
int16_t io_result;
void run_error(uint16_t number, std::source_location) {
    std::printf("Runtime error %03u at 0000:0000.\r\n", number & 0xFFu);
    // std::_Exit need not flush stdio buffers, so without this flush the message could be lost
    // when stdout is buffered.
    std::fflush(stdout);
    std::_Exit(number & 0xFF);
}
void prog_halt(uint16_t code) { std::_Exit(code & 0xFF); }
} // namespace numcon
