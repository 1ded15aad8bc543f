// AddressSanitizer settings built into this test binary (the environment's
// ASAN_OPTIONS still override them).
//
// intercept_tls_get_addr=0: the leak check at exit must not scan a made-up
// range. The API tests load libcurl, and with it libgnutls, whose destructor
// touches its thread-local state on the main thread for the first time at
// exit, so the C library then allocates that thread's block with malloc.
// The runtime's __tls_get_addr hook guesses the extent of such a block: one
// that starts 16 bytes past a page boundary is taken for an old C library's
// memalign'd block with a {start, size} header in front. Here those 16 bytes
// are the sanitizer's own chunk header, so once in a while (about one exit in
// fifty under load) the leak check scans a garbage range and crashes after
// every test has passed. Any other block gets no range from the hook at all,
// and the leak check reaches these blocks anyway: it counts every chunk the
// dynamic loader allocates as reachable and scans it.
#if defined(__SANITIZE_ADDRESS__)
#define CORVANE_TESTS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVANE_TESTS_ASAN 1
#endif
#endif

#ifdef CORVANE_TESTS_ASAN
extern "C" __attribute__((used, visibility("default"))) const char* __asan_default_options() {
    return "intercept_tls_get_addr=0";
}
#undef CORVANE_TESTS_ASAN
#endif
