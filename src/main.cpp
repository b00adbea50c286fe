#include <cstdio>
#include <cstring>

#include "app/embedded_assets.h"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("brevonix %s\n", BREVONIX_VERSION);
            return 0;
        }
    }
    // The window shell and the core's start-up arrive with the application core; until then
    // the program reports what it carries and exits.
    std::printf("brevonix %s (%zu interface files embedded)\n", BREVONIX_VERSION,
                brevonix::app::embedded_assets().size());
    return 0;
}
