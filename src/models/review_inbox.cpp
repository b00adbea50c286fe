#include "models/review_inbox.h"

#include <algorithm>
#include <system_error>

#include "common/atomic_write.h"
#include "common/errors.h"
#include "common/file_io.h"
#include "common/ids.h"
#include "common/io_error.h"

namespace brevonix::models {

namespace fs = std::filesystem;

fs::path review_inbox_dir(const fs::path& config_dir) { return config_dir / kReviewInboxFolder; }

bool is_review_item_file(const fs::path& path) { return path.extension() == ".json"; }

void write_review_inbox_item(const fs::path& config_dir, const ReviewInboxItem& item) {
    if (item.id.empty() || vault::sanitize_sidecar_id(item.id) != item.id) {
        throw AppError("Invalid review inbox item id: " + item.id);
    }
    media::write_atomic_impl(review_inbox_dir(config_dir) / (item.id + ".json"), codec::pretty(item), true);
}

std::vector<StoredReviewItem> read_review_inbox(const fs::path& config_dir) {
    return read_review_inbox_in(review_inbox_dir(config_dir));
}

std::vector<StoredReviewItem> read_review_inbox_in(const fs::path& inbox_dir) {
    std::vector<fs::path> files;
    std::error_code ec;
    fs::directory_iterator it(inbox_dir, ec);
    if (ec) return {};
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (is_review_item_file(it->path())) files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    std::vector<StoredReviewItem> items;
    for (auto& file : files) {
        try {
            auto item = codec::parse<ReviewInboxItem>(read_file_bytes(file));
            items.push_back(StoredReviewItem{std::move(file), std::move(item)});
        } catch (const IoError&) {
        } catch (const codec::DecodeError&) {
            // Not an item this version can read; it stays on disk untouched.
        }
    }
    return items;
}

namespace {
void newest_first(std::vector<StoredReviewItem>& items) {
    std::stable_sort(items.begin(), items.end(),
                     [](const auto& a, const auto& b) { return a.item.created_at > b.item.created_at; });
}
}  // namespace

std::vector<ReviewInboxItem> list_review_inbox(std::vector<StoredReviewItem> stored, bool include_resolved) {
    if (!include_resolved) std::erase_if(stored, [](const auto& s) { return s.item.resolved(); });
    newest_first(stored);
    std::vector<ReviewInboxItem> out;
    out.reserve(stored.size());
    for (auto& s : stored) out.push_back(std::move(s.item));
    return out;
}

std::size_t prune_resolved_review_items(const fs::path& config_dir) {
    return prune_resolved_review_items_in(review_inbox_dir(config_dir));
}

std::size_t prune_resolved_review_items_in(const fs::path& inbox_dir) {
    auto stored = read_review_inbox_in(inbox_dir);
    std::erase_if(stored, [](const auto& s) { return !s.item.resolved(); });
    if (stored.size() <= kKeptResolvedReviewItems) return 0;
    newest_first(stored);
    std::size_t removed = 0;
    for (std::size_t i = kKeptResolvedReviewItems; i < stored.size(); ++i) {
        std::error_code ec;
        if (fs::remove(stored[i].file, ec)) ++removed;
    }
    return removed;
}

}  // namespace brevonix::models
