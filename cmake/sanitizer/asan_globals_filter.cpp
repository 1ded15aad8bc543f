// Start-up of the sanitized programs: AddressSanitizer registers every
// instrumented global when a program starts and unregisters it at exit,
// poisoning the red zones around it. GCC also instruments the records the
// undefined-behaviour checks keep for each check site ("*.Lubsan_data…",
// "*.Lubsan_type…"): in zenk they are 98% of the 900,000 globals, and
// registering them took most of the start-up of a short command. Only the
// sanitizer runtime reads those records, so their red zones guard nothing of
// ours. The linker routes both calls here (--wrap); every other global is
// passed on, in the order and in the place the compiler laid it out.
//
// Built without sanitizers: this file must not register globals itself.
#include <cstddef>
#include <cstdint>

namespace {

// AddressSanitizer's descriptor of one global, as GCC emits it.
struct AsanGlobal {
    std::uintptr_t beg;
    std::uintptr_t size;
    std::uintptr_t size_with_redzone;
    const char* name;
    const char* module_name;
    std::uintptr_t has_dynamic_init;
    void* location;
    std::uintptr_t odr_indicator;
};
static_assert(sizeof(AsanGlobal) == 8 * sizeof(void*));

constexpr char kCheckRecordPrefix[] = "*.Lubsan_";

// Compared by hand: the runtime intercepts strncmp and checks its arguments,
// which took longer than the comparison.
bool is_check_record(const AsanGlobal& global) {
    if (global.name == nullptr) return false;
    for (std::size_t i = 0; i + 1 < sizeof kCheckRecordPrefix; ++i) {
        if (global.name[i] != kCheckRecordPrefix[i]) return false;
    }
    return true;
}

// Passes each run of consecutive globals that are not check records, in
// place: the runtime keeps pointers to the descriptors it was given.
template <class Pass>
void for_each_kept_run(AsanGlobal* globals, std::size_t count, Pass pass) {
    std::size_t i = 0;
    while (i < count) {
        while (i < count && is_check_record(globals[i])) ++i;
        std::size_t start = i;
        while (i < count && !is_check_record(globals[i])) ++i;
        if (i > start) pass(globals + start, i - start);
    }
}

}  // namespace

extern "C" {

void __real___asan_register_globals(AsanGlobal* globals, std::size_t count);
void __real___asan_unregister_globals(AsanGlobal* globals, std::size_t count);

void __wrap___asan_register_globals(AsanGlobal* globals, std::size_t count) {
    for_each_kept_run(globals, count, __real___asan_register_globals);
}

void __wrap___asan_unregister_globals(AsanGlobal* globals, std::size_t count) {
    for_each_kept_run(globals, count, __real___asan_unregister_globals);
}

}  // extern "C"
