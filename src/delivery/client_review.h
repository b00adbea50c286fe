#pragma once
// A client's review of an offline proposal gallery filed back into the vault: each decision
// sets the asset's workflow status, each comment joins its notes, as one undoable change.
#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/json_codec.h"
#include "models/undo_history.h"

namespace brevonix::delivery {

struct ClientReviewReceiptItem {
    static constexpr std::string_view kRecordName = "ClientReviewReceiptItem";
    std::string asset_id;
    std::string decision;
    std::optional<std::string> comment;
    std::optional<std::string> title;

    template <class F>
    void fields(F& f) {
        f.req("asset_id", asset_id);
        f.req("decision", decision);
        f.opt("comment", comment);
        f.opt("title", title);
    }
};

struct ApplyClientReviewResult {
    static constexpr std::string_view kRecordName = "ApplyClientReviewResult";
    std::uint64_t updated_count = 0;
    std::uint64_t approved_count = 0;
    std::uint64_t revision_count = 0;
    std::uint64_t rejected_count = 0;
    std::vector<std::string> missing_ids;
    vault::UndoStateView undo_state;

    template <class F>
    void fields(F& f) {
        f.req("updated_count", updated_count);
        f.req("approved_count", approved_count);
        f.req("revision_count", revision_count);
        f.req("rejected_count", rejected_count);
        f.req("missing_ids", missing_ids);
        f.req("undo_state", undo_state);
    }
};

struct ClientReviewApplied {
    std::uint64_t updated_count = 0;
    std::uint64_t approved_count = 0;
    std::uint64_t revision_count = 0;
    std::uint64_t rejected_count = 0;
    std::vector<std::string> missing_ids;
    std::optional<vault::UndoEntry> entry;  // when at least one asset changed
};

// Never fails as a whole: unknown assets are listed, unknown decision words and empty ids
// skipped, an asset whose write fails neither counted as updated nor undoable. The changes
// are one catalogue change (index, then sidecars). Throws SidecarWriteError (carrying the
// entry) when the index committed but sidecars stayed behind.
ClientReviewApplied apply_client_review_receipt_with_undo(const std::filesystem::path& vault_root, SQLite::Database& db,
                                                          const std::vector<ClientReviewReceiptItem>& items);

}  // namespace brevonix::delivery
