// What the processor offers the vector kernels of the grid and the screen,
// asked once per process, the first time a kernel runs.
#pragma once

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace zenk::core::detail {

// Whether the processor runs AVX2 and the system keeps its registers; on
// other machines than x86-64, false. Asked here rather than through the
// compiler's __builtin_cpu_supports, whose support routine asks the
// processor at the start of every process, every command-line client
// included (on a virtual machine each question is a trap to the host).
inline bool processor_has_avx2() {
#if defined(__x86_64__)
    static const bool has = [] {
        unsigned a = 0, b = 0, c = 0, d = 0;
        if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0) return false;
        unsigned low = 0, high = 0;
        __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
        if ((low & 0x6) != 0x6) return false;  // the XMM and YMM state saved by the system
        return __get_cpuid_count(7, 0, &a, &b, &c, &d) != 0 && (b & bit_AVX2) != 0;
    }();
    return has;
#else
    return false;
#endif
}

}  // namespace zenk::core::detail
