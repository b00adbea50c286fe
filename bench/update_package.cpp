// Update packages: the signature check of a large package, and the download of one through the
// updater with the resident memory sampled while it streams.
//
//   bench_update_package [megabytes]      default: 200
//
// The package is random bytes written to a file in the temporary folder and signed in both
// minisign forms with a key made here. Figures: verify_file for the pre-hashed ("ED") and the
// legacy ("Ed") form; then the download from a loopback HTTPS server (its copy of the package
// is in this process's memory before the sampling starts), hashed while it arrives, with the
// peak resident memory above the start. Targets: the check of a 200 MB package under 1 s, and
// the download's resident memory flat (a few MiB, not the package's size).
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/minisign.h"
#include "platform/self_updater.h"
#include "support/rss_sampler.h"
#include "support/tls_test_server.h"
#include "support/update_signing.h"

using namespace brevonix;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

}  // namespace

int main(int argc, char** argv) {
    const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200;
    char tmpl[] = "/tmp/brevonix-bench-update-XXXXXX";
    if (!::mkdtemp(tmpl)) return 1;
    const fs::path dir = tmpl;
    std::string bytes(megabytes << 20, '\0');
    std::mt19937_64 rng(42);
    for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
        const auto v = rng();
        std::memcpy(bytes.data() + i, &v, 8);
    }
    const fs::path file = dir / "package.tar.gz";
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));

    testing::MinisignTestKey key;
    const auto pk = platform::minisign::parse_public_key(key.public_key_base64());
    for (bool prehashed : {true, false}) {
        const auto sig = platform::minisign::parse_signature(key.sign_base64(bytes, prehashed));
        double best = 1e18;
        for (int i = 0; i < 3; ++i) {
            const auto t = Clock::now();
            platform::minisign::verify_file(pk, sig, file);
            best = std::min(best, ms_since(t));
        }
        std::printf("verify_file %s %zu MB: %.0f ms (best of 3)\n", prehashed ? "ED (BLAKE2b-512)" : "Ed (whole bytes)",
                    megabytes, best);
    }

    // The download: streamed to a file, hashed as it arrives; nothing is installed (the check
    // fails on purpose after the download, with a signature of other bytes).
    {
        testing::TlsTestServer server(dir);
        // Sent in slices of the one copy, so that the server adds no package-sized buffer.
        server.on("/pkg", [&bytes](const testing::TlsTestServer::Send& send) {
            send("HTTP/1.1 200 OK\r\nContent-Type: application/gzip\r\nContent-Length: " +
                 std::to_string(bytes.size()) + "\r\nConnection: close\r\n\r\n");
            for (std::size_t at = 0; at < bytes.size(); at += 1 << 20)
                if (!send(bytes.substr(at, 1 << 20))) return;
        });
        platform::SelfUpdaterConfig config;
        config.endpoints = {server.url("/latest.json")};
        config.public_key = key.public_key_base64();
        config.current_version = "1.0.0";
        config.install_dir = dir / "app";
        config.ca_file = server.ca_file().string();
        config.max_package_bytes = bytes.size() + 1;
        fs::create_directories(*config.install_dir);
        platform::AvailableUpdate update;
        update.version = "2.0.0";
        update.download_url = server.url("/pkg");
        update.signature = key.sign_base64("other bytes");
        std::uint64_t received = 0;
        testing::RssSampler rss;
        const auto t = Clock::now();
        try {
            platform::SelfUpdater(config).download_and_install(
                update, [&](std::uint64_t n, std::optional<std::uint64_t>) { received += n; }, {});
        } catch (const platform::UpdaterError&) {
            // the signature of other bytes
        }
        const double ms = ms_since(t);
        std::printf("download %zu MB over loopback TLS: %.0f ms, %llu bytes, peak resident +%ld KiB\n", megabytes, ms,
                    static_cast<unsigned long long>(received), rss.stop());
    }
    fs::remove_all(dir);
    return 0;
}
