// Writes the data set of the gallery benchmark against the real core: a private home whose
// current vault holds `count` generated pictures (real PNG originals and WebP thumbnails,
// one in four a new version of the one before), already indexed.
//
//   bench_gallery_vault <home> [count]      default count: 20,000
//
// gallery_scroll.mjs runs it when its home is missing; the home is reused after that.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>

#include "generated_vault.h"

using namespace brevonix;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_gallery_vault <home> [count]\n");
        return 2;
    }
    const std::filesystem::path home = argv[1];
    const int count = argc > 2 ? std::atoi(argv[2]) : 20'000;
    if (count <= 0) {
        std::fprintf(stderr, "gallery_vault: the count must be positive\n");
        return 2;
    }
    if (std::filesystem::exists(home / "Vault")) {
        std::fprintf(stderr, "gallery_vault: %s already holds a vault\n", home.c_str());
        return 2;
    }
    try {
        const auto start = std::chrono::steady_clock::now();
        bench::generate_home_with_vault(home, {.count = count, .pictures = true});
        std::printf("gallery_vault: %d assets in %s, %.1f s\n", count, home.c_str(),
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "gallery_vault: %s\n", e.what());
        return 1;
    }
    return 0;
}
