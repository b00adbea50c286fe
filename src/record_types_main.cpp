// brevonix-record-types [OUTPUT]
// Writes the interface's record types (ui/src/bridge/records.generated.ts) to OUTPUT, or to
// standard output without one. Exits 2 on a malformed command line, 1 when the file cannot
// be written.
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

#include "app/record_schema.h"
#include "common/atomic_write.h"

int main(int argc, char** argv) {
    if (argc > 2) {
        std::fputs("usage: brevonix-record-types [OUTPUT]\n", stderr);
        return 2;
    }
    try {
        const std::string text = brevonix::app::record_schema::bridge_records_typescript();
        if (argc == 2) {
            // A failed run leaves the committed file as it was rather than half written.
            brevonix::media::write_atomic_impl(argv[1], text, false);
        } else {
            std::cout << text;
            std::cout.flush();
            if (!std::cout) return 1;
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "brevonix-record-types: %s\n", e.what());
        return 1;
    }
}
