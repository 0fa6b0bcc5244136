// qvprint: plays the graphics engine and the spooler for the driver module.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0) {
        std::puts("usage: qvprint [--store DIR] COMMAND ...");
        return argc < 2 ? 1 : 0;
    }
    std::fprintf(stderr, "qvprint: unknown command '%s'\n", argv[1]);
    return 1;
}
