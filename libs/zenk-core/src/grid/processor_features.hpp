// What the processor offers the vector kernels of the grid and the screen,
// asked once per process.
#pragma once

namespace zenk::core::detail {

// Whether the processor runs AVX2; on other machines than x86-64, false.
inline bool processor_has_avx2() {
#if defined(__x86_64__)
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
#else
    return false;
#endif
}

}  // namespace zenk::core::detail
