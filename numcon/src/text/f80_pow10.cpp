// SPDX-License-Identifier: MIT
#include "text/f80_pow10.hpp"

namespace numcon::detail {

const Float80 f80_pow10_binary[10] = {
    {0xBEBC200000000000, 0x4019}, // 1e8
    {0x8E1BC9BF04000000, 0x4034}, // 1e16
    {0x9DC5ADA82B70B59E, 0x4069}, // 1e32
    {0xC2781F49FFCFA6D5, 0x40D3}, // 1e64
    {0x93BA47C980E98CE0, 0x41A8}, // 1e128
    {0xAA7EEBFB9DF9DE8E, 0x4351}, // 1e256
    {0xE319A0AEA60E91C7, 0x46A3}, // 1e512
    {0xC976758681750C17, 0x4D48}, // 1e1024
    {0x9E8B3B5DC53D5DE5, 0x5A92}, // 1e2048
    {0xC46052028A20979B, 0x7525}, // 1e4096
};

} // namespace numcon::detail
