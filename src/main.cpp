// zenk: terminal multiplexer entry point.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc > 1 && (std::strcmp(argv[1], "-V") == 0 || std::strcmp(argv[1], "--version") == 0)) {
        std::puts("zenk 0.2.0");
        return 0;
    }
    std::puts("zenk 0.2.0: the server is not built yet");
    return 0;
}
