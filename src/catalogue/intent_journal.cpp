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

void write_record(const fs::path& path, const std::string& text) { media::write_atomic_impl(path, text, true); }

// The record's text up to its asset list, which comes last: "…,"assets":[".
std::string text_before_assets(IntentRecord record) {
    record.assets.clear();
    std::string text = codec::compact(record);
    const std::string_view tail = "]}";
    if (text.size() >= tail.size() && std::string_view(text).substr(text.size() - tail.size()) == tail)
        text.resize(text.size() - tail.size());
    return text;
}

// The written text with its committed flag set: only the fields before the asset list are
// written again, so that a change of many assets does not serialise the list twice.
std::string committed_text(const std::string& written, const IntentRecord& record) {
    IntentRecord before = record;
    before.committed = false;
    const std::string head = text_before_assets(before);
    if (written.size() < head.size() || written.compare(0, head.size(), head) != 0) return codec::compact(record);
    return text_before_assets(record) + written.substr(head.size());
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
        text_ = codec::compact(record_);
        write_record(path_, text_);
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
        text_ = committed_text(text_, record_);
        write_record(path_, text_);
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
