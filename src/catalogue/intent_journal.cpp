#include "catalogue/intent_journal.h"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <set>

#include "common/atomic_write.h"
#include "common/errors.h"
#include "common/file_io.h"
#include "common/ids.h"
#include "common/random_hex.h"
#include "db/cache_dir.h"

namespace brevonix::vault {

namespace fs = std::filesystem;

namespace {

// The records of changes this process is still working on: a health check running beside
// them must not finish them.
std::mutex live_mutex;
std::set<std::string>& live_records() {
    static std::set<std::string> names;
    return names;
}

void write_record(const fs::path& path, const IntentRecord& record) {
    media::write_atomic_impl(path, codec::compact(record), true);
}

}  // namespace

fs::path intents_dir(const fs::path& vault_root) { return db::local_cache_dir(vault_root) / "intents"; }

Intent::Intent(const fs::path& vault_root, std::string_view kind, std::vector<IntentAsset> assets, bool forward) {
    record_.created_at = now_ms();
    record_.id = fmt::format("{:013}-{}", record_.created_at, generate_random_hex(8));
    record_.kind = std::string(kind);
    record_.forward = forward;
    record_.assets = std::move(assets);
    path_ = intents_dir(vault_root) / (record_.id + ".json");
    {
        std::lock_guard lock(live_mutex);
        live_records().insert(path_.filename().string());
    }
    try {
        write_record(path_, record_);
    } catch (const std::exception& e) {
        std::lock_guard lock(live_mutex);
        live_records().erase(path_.filename().string());
        throw AppError(fmt::format("无法记录本次修改的意图文件 ({}): {}", path_.string(), e.what()));
    }
}

Intent::~Intent() {
    if (!finished_ && !record_.committed) remove_intent_file(path_);
    std::lock_guard lock(live_mutex);
    live_records().erase(path_.filename().string());
}

void Intent::committed() noexcept {
    record_.committed = true;
    try {
        write_record(path_, record_);
    } catch (const std::exception&) {
        // The pending record is finished back from the sidecars: sound either way.
    }
}

void Intent::done() noexcept {
    remove_intent_file(path_);
    finished_ = true;
}

std::vector<LeftIntent> list_left_intents(const fs::path& vault_root) {
    std::vector<LeftIntent> out;
    std::error_code ec;
    const fs::path dir = intents_dir(vault_root);
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        if (p.extension() != ".json" || !it->is_regular_file(ec)) continue;
        {
            std::lock_guard lock(live_mutex);
            if (live_records().contains(p.filename().string())) continue;
        }
        LeftIntent left{p, std::nullopt};
        try {
            left.record = codec::parse<IntentRecord>(read_file_bytes(p));
        } catch (const std::exception&) {
        }
        out.push_back(std::move(left));
    }
    std::ranges::sort(out, {}, [](const LeftIntent& l) { return l.path.filename().string(); });
    return out;
}

void remove_intent_file(const fs::path& path) noexcept {
    std::error_code ec;
    fs::remove(path, ec);
}

}  // namespace brevonix::vault
