#include "platform/self_updater.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fmt/format.h>
#include <random>

#include "common/http_client.h"
#include "common/io_error.h"
#include "common/json_codec.h"
#include "common/random_hex.h"
#include "common/text.h"
#include "common/unique_fd.h"
#include "common/web_url.h"
#include "platform/minisign.h"
#include "platform/update_package.h"

namespace brevonix::platform {

namespace {

namespace fs = std::filesystem;

bool version_all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::uint64_t version_number_of(std::string_view s, std::string_view whole) {
    if (!version_all_digits(s) || (s.size() > 1 && s.front() == '0'))
        throw UpdaterError(fmt::format("\"{}\" is not a semantic version", whole));
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (ec != std::errc() || end != s.data() + s.size())
        throw UpdaterError(fmt::format("\"{}\" is not a semantic version", whole));
    return n;
}

std::vector<std::string> version_identifiers_of(std::string_view s, std::string_view whole, bool numbers_strict) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= s.size()) {
        const auto dot = s.find('.', start);
        const std::string_view id =
            s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        const bool ok = !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
        });
        if (!ok || (numbers_strict && version_all_digits(id) && id.size() > 1 && id.front() == '0'))
            throw UpdaterError(fmt::format("\"{}\" is not a semantic version", whole));
        out.emplace_back(id);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return out;
}

int compare_version_identifier(const std::string& a, const std::string& b) {
    const bool na = version_all_digits(a), nb = version_all_digits(b);
    if (na && nb) {
        if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
        return a < b ? -1 : (a > b ? 1 : 0);
    }
    if (na != nb) return na ? -1 : 1;
    return a < b ? -1 : (a > b ? 1 : 0);
}

int compare_version_identifier_lists(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (int c = compare_version_identifier(a[i], b[i])) return c;
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

int date_two_digits(std::string_view s, std::size_t at, std::string_view whole) {
    if (at + 2 > s.size() || !version_all_digits(s.substr(at, 2)))
        throw UpdaterError(fmt::format("\"{}\" is not an RFC 3339 date-time", whole));
    return (s[at] - '0') * 10 + (s[at + 1] - '0');
}

std::string url_scheme_lower(std::string_view url) {
    std::string out(url.substr(0, url.find(':')));
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

http_client::Request updater_request(const SelfUpdaterConfig& config, std::string url) {
    http_client::Request r;
    r.url = std::move(url);
    r.https_only = true;
    r.max_redirects = 5;
    r.ca_file = config.ca_file;
    r.proxy = http_client::ProxyUse::kFromEnvironment;
    r.user_agent = "Brevonix/" + config.current_version;
    r.cancel = config.cancel;
    return r;
}

std::string updater_http_fault_text(const std::string& url, const http_client::HttpFailure& e) {
    return fmt::format("the request to {} failed: {}", url, e.detail());
}

const codec::ojson* manifest_member(const codec::ojson& obj, const char* key) {
    auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

std::string manifest_text(const codec::ojson& obj, const char* key, const char* where) {
    const auto* v = manifest_member(obj, key);
    if (!v || !v->is_string()) throw UpdaterError(fmt::format("the update manifest has no text `{}`{}", key, where));
    return v->get<std::string>();
}

AvailableUpdate read_update_manifest(std::string_view body, const SelfUpdaterConfig& config,
                                     const SemanticVersion& running, bool& newer) {
    codec::ojson doc;
    try {
        codec::DuplicateIndex dups;
        doc = codec::parse_text(body, &dups);
    } catch (const std::exception& e) {
        throw UpdaterError(std::string("the update manifest is not JSON: ") + e.what());
    }
    if (!doc.is_object()) throw UpdaterError("the update manifest is not a JSON object");
    AvailableUpdate u;
    u.version = manifest_text(doc, "version", "");
    const SemanticVersion offered = parse_semantic_version(u.version);
    if (const auto* notes = manifest_member(doc, "notes"); notes && !notes->is_null()) {
        if (!notes->is_string()) throw UpdaterError("the update manifest's `notes` is not text");
        u.notes = notes->get<std::string>();
    }
    if (const auto* date = manifest_member(doc, "pub_date"); date && !date->is_null()) {
        if (!date->is_string()) throw UpdaterError("the update manifest's `pub_date` is not text");
        u.pub_date = parse_rfc3339(date->get<std::string>());
    }
    newer = compare_versions(offered, running) > 0;
    if (!newer) return u;
    if (const auto* platforms = manifest_member(doc, "platforms"); platforms && !platforms->is_null()) {
        if (!platforms->is_object()) throw UpdaterError("the update manifest's `platforms` is not an object");
        const std::string typed = config.platform + "-" + std::string(kUpdaterPackageType);
        const auto* entry = manifest_member(*platforms, typed.c_str());
        if (!entry) entry = manifest_member(*platforms, config.platform.c_str());
        if (!entry || !entry->is_object())
            throw UpdaterError(fmt::format("the update manifest offers no package for {}", config.platform));
        const std::string where = fmt::format(" for {}", config.platform);
        u.download_url = manifest_text(*entry, "url", where.c_str());
        u.signature = manifest_text(*entry, "signature", where.c_str());
    } else {
        u.download_url = manifest_text(doc, "url", "");
        u.signature = manifest_text(doc, "signature", "");
    }
    return u;
}

// A temporary file that is gone from the folder as soon as it is open: a crash leaves nothing.
UniqueFd anonymous_download_file(const fs::path& folder) {
    UniqueFd fd(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (fd) return fd;
    std::string pattern = (folder / (".bw_tmp_update_" + generate_random_hex(8) + "_XXXXXX")).string();
    fd.reset(::mkostemp(pattern.data(), O_CLOEXEC));
    if (!fd) throw UpdaterError("cannot make a file for the download: " + os_error_text(errno));
    ::unlink(pattern.c_str());
    return fd;
}

}  // namespace

SemanticVersion parse_semantic_version(std::string_view text) {
    SemanticVersion v;
    std::string_view rest = text;
    if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
        v.build = version_identifiers_of(rest.substr(plus + 1), text, false);
        rest = rest.substr(0, plus);
    }
    if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
        v.pre = version_identifiers_of(rest.substr(dash + 1), text, true);
        rest = rest.substr(0, dash);
    }
    const auto d1 = rest.find('.');
    const auto d2 = d1 == std::string_view::npos ? d1 : rest.find('.', d1 + 1);
    if (d2 == std::string_view::npos) throw UpdaterError(fmt::format("\"{}\" is not a semantic version", text));
    v.major = version_number_of(rest.substr(0, d1), text);
    v.minor = version_number_of(rest.substr(d1 + 1, d2 - d1 - 1), text);
    v.patch = version_number_of(rest.substr(d2 + 1), text);
    return v;
}

int compare_versions(const SemanticVersion& a, const SemanticVersion& b) {
    if (a.major != b.major) return a.major < b.major ? -1 : 1;
    if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
    if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
    if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? 1 : -1;
    if (int c = compare_version_identifier_lists(a.pre, b.pre)) return c;
    if (a.build.empty() != b.build.empty()) return a.build.empty() ? -1 : 1;
    return compare_version_identifier_lists(a.build, b.build);
}

ManifestDate parse_rfc3339(std::string_view s) {
    const auto bad = [&] { return UpdaterError(fmt::format("\"{}\" is not an RFC 3339 date-time", s)); };
    if (s.size() < 20 || !version_all_digits(s.substr(0, 4)) || s[4] != '-' || s[7] != '-' || s[13] != ':' ||
        s[16] != ':')
        throw bad();
    if (s[10] != 'T' && s[10] != 't' && s[10] != ' ') throw bad();
    ManifestDate d;
    d.year = std::stoi(std::string(s.substr(0, 4)));
    d.month = date_two_digits(s, 5, s);
    d.day = date_two_digits(s, 8, s);
    d.hour = date_two_digits(s, 11, s);
    d.minute = date_two_digits(s, 14, s);
    d.second = date_two_digits(s, 17, s);
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (d.year % 4 == 0 && d.year % 100 != 0) || d.year % 400 == 0;
    if (d.month < 1 || d.month > 12) throw bad();
    const int days = kDays[d.month - 1] + (d.month == 2 && leap ? 1 : 0);
    if (d.day < 1 || d.day > days || d.hour > 23 || d.minute > 59 || d.second > 60) throw bad();
    std::size_t at = 19;
    if (at < s.size() && s[at] == '.') {
        const auto start = ++at;
        while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
        if (at == start) throw bad();
        d.fraction = std::string(s.substr(start, at - start));
    }
    if (at >= s.size()) throw bad();
    if (s[at] == 'Z' || s[at] == 'z') {
        if (at + 1 != s.size()) throw bad();
    } else if (s[at] == '+' || s[at] == '-') {
        if (at + 6 != s.size() || s[at + 3] != ':') throw bad();
        const int oh = date_two_digits(s, at + 1, s), om = date_two_digits(s, at + 4, s);
        if (oh > 23 || om > 59) throw bad();
        d.offset_seconds = (s[at] == '-' ? -1 : 1) * (oh * 3600 + om * 60);
    } else {
        throw bad();
    }
    return d;
}

std::string updater_platform_name() {
#if defined(__x86_64__)
    return "linux-x86_64";
#elif defined(__aarch64__)
    return "linux-aarch64";
#elif defined(__i386__)
    return "linux-i686";
#elif defined(__arm__)
    return "linux-armv7";
#elif defined(__riscv) && __riscv_xlen == 64
    return "linux-riscv64";
#else
#error "no updater platform name for this architecture"
#endif
}

fs::path running_program_folder() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) throw UpdaterError("cannot find the running program: " + ec.message());
    return exe.parent_path();
}

SelfUpdaterBuilder& SelfUpdaterBuilder::endpoints(std::vector<std::string> urls) {
    for (const auto& url : urls) {
        const auto parsed = web_url::parse(url);
        if (!parsed) throw UpdaterError(fmt::format("\"{}\" is not a URL: {}", url, web_url::parse_fault(url)));
        if (parsed->scheme != "https")
            throw UpdaterError(
                fmt::format("the update endpoint {} is not https; only https endpoints are allowed", url));
    }
    config_.endpoints = std::move(urls);
    return *this;
}

SelfUpdater SelfUpdaterBuilder::build() const {
    if (config_.endpoints.empty()) throw UpdaterError("no update endpoint is configured");
    try {
        (void)minisign::parse_public_key(config_.public_key);
    } catch (const minisign::MinisignError& e) {
        throw UpdaterError(std::string("the update signing key cannot be read: ") + e.what());
    }
    (void)parse_semantic_version(config_.current_version);
    return SelfUpdater(config_);
}

std::optional<AvailableUpdate> SelfUpdater::check() const {
    const SemanticVersion running = parse_semantic_version(config_.current_version);
    std::string last_error = "no update endpoint is configured";
    const http_client::Client client;
    for (const auto& endpoint : config_.endpoints) {
        auto request = updater_request(config_, endpoint);
        request.headers = {"Accept: application/json"};
        request.total_time_limit = config_.manifest_time_limit;
        request.max_body_bytes = config_.max_manifest_bytes;
        http_client::Response response;
        try {
            response = client.send(request);
        } catch (const http_client::HttpFailure& e) {
            last_error = updater_http_fault_text(endpoint, e);
            // A cancelled check asks no further endpoint.
            if (config_.cancel && config_.cancel->load()) break;
            continue;
        }
        if (response.head.status < 200 || response.head.status > 299) {
            last_error = fmt::format("the update endpoint {} answered with status {}", endpoint, response.head.status);
            continue;
        }
        bool newer = false;
        AvailableUpdate update = read_update_manifest(response.body, config_, running, newer);
        if (!newer) return std::nullopt;
        return update;
    }
    throw UpdaterError(last_error);
}

void SelfUpdater::download_and_install(const AvailableUpdate& update, const ChunkReceived& on_chunk,
                                       const DownloadFinished& on_finished) const {
    minisign::PublicKey key;
    minisign::Signature sig;
    try {
        key = minisign::parse_public_key(config_.public_key);
        sig = minisign::parse_signature(update.signature);
    } catch (const minisign::MinisignError& e) {
        throw UpdaterError(std::string("the package's signature cannot be read: ") + e.what());
    }
    if (url_scheme_lower(update.download_url) != "https")
        throw UpdaterError(fmt::format("the package address {} is not https", update.download_url));
    const fs::path program = config_.install_dir ? *config_.install_dir : running_program_folder();
    const fs::path parent = program.parent_path();

    UniqueFd file = anonymous_download_file(parent);
    minisign::Blake2b512 digest;
    std::optional<std::uint64_t> announced;
    auto request = updater_request(config_, update.download_url);
    request.total_time_limit = config_.download_time_limit;
    request.low_speed_bytes = 1;
    request.low_speed_time = std::chrono::seconds(60);
    request.max_body_bytes = config_.max_package_bytes;
    request.on_head = [&](const http_client::ResponseHead& head) {
        announced.reset();
        // A redirect is followed; an error page is not taken for the package.
        if (head.status >= 300 && head.status < 400) return true;
        if (head.status < 200 || head.status > 299) return false;
        if (auto len = head.header("content-length")) {
            std::uint64_t n = 0;
            const auto [end, ec] = std::from_chars(len->data(), len->data() + len->size(), n);
            if (ec == std::errc() && end == len->data() + len->size()) announced = n;
        }
        return true;
    };
    int write_errno = 0;
    request.on_body = [&](std::string_view chunk) {
        const char* p = chunk.data();
        std::size_t n = chunk.size();
        while (n > 0) {
            const ssize_t w = ::write(file.get(), p, n);
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) {
                write_errno = errno;
                return false;
            }
            p += w;
            n -= static_cast<std::size_t>(w);
        }
        if (sig.prehashed) digest.update(chunk);
        if (on_chunk) on_chunk(chunk.size(), announced);
        return true;
    };
    http_client::Response response;
    try {
        response = http_client::Client().send(request);
    } catch (const http_client::HttpFailure& e) {
        if (write_errno) throw UpdaterError("cannot write the download: " + os_error_text(write_errno));
        throw UpdaterError(updater_http_fault_text(update.download_url, e));
    }
    if (response.head.status < 200 || response.head.status > 299)
        throw UpdaterError(fmt::format("the package download answered with status {}", response.head.status));
    if (on_finished) on_finished();

    try {
        if (sig.prehashed) {
            const auto hashed = digest.finish();
            minisign::verify(key, sig, {}, &hashed);
        } else {
            minisign::verify_file(key, sig, fmt::format("/proc/self/fd/{}", file.get()));
        }
    } catch (const minisign::MinisignError& e) {
        throw UpdaterError(std::string("the package's signature check failed: ") + e.what());
    }

    // Unpacked beside the program, on its file system, so that the swap is one rename.
    const fs::path staged = parent / (".bw_tmp_update_" + generate_random_hex(8));
    if (::mkdir(staged.c_str(), 0755) != 0)
        throw UpdaterError("cannot make a folder beside " + program.string() + ": " + os_error_text(errno));
    try {
        unpack_update_tarball(file.get(), staged);
        const std::string program_name = config_.program_file_name.empty()
                                             ? fs::read_symlink("/proc/self/exe").filename().string()
                                             : config_.program_file_name;
        struct stat st {};
        if (::lstat((staged / program_name).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            throw UpdaterError("the package does not hold the program " + program_name);
        ::chmod(staged.c_str(), 0755);
        swap_in_program_folder(staged, program);
    } catch (...) {
        std::error_code ec;
        fs::remove_all(staged, ec);
        throw;
    }
}

}  // namespace brevonix::platform
