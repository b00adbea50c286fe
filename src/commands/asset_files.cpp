#include "commands/asset_files.h"

#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>

#include "catalogue/extra_meta.h"
#include "common/atomic_write.h"
#include "common/errors.h"
#include "common/ids.h"
#include "common/text.h"
#include "core/core_services.h"
#include "core/dispatcher.h"
#include "core/shared_state.h"
#include "db/open.h"
#include "ingest/asset_text.h"
#include "media/vips_support.h"
#include "models/vault_paths.h"

namespace brevonix::vault {

namespace fs = std::filesystem;
using app::CommandArgs;
using app::CommandContext;
using codec::ojson;

namespace {

bool metadata_readable(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0;
}

// Removes the temporary PNG however the clipboard step ends.
struct TemporaryFile {
    std::optional<fs::path> path;
    ~TemporaryFile() {
        if (!path) return;
        std::error_code ec;
        fs::remove(*path, ec);
    }
};

}  // namespace

void copy_image_to_clipboard(const fs::path& file, platform::Clipboard& clipboard) {
    if (!metadata_readable(file)) throw AppError("Image file not found on disk");
    TemporaryFile temporary;
    fs::path png = file;
    if (text::to_lower(file.extension().string()) != ".png") {
        std::string bytes;
        try {
            media::ensure_vips();
            auto image = media::decode_file(file, media::LoaderSet::kTrusted);
            if (image) bytes = media::encode_png(*image);
        } catch (const std::exception&) {
            bytes.clear();
        }
        if (bytes.empty()) throw AppError("Failed converting image to PNG for clipboard");
        png = fs::temp_directory_path() / fmt::format("braidwick_clipboard_{}.png", new_prefixed_id("clp"));
        try {
            media::write_atomic_impl(png, bytes, true);
        } catch (const std::exception&) {
            throw AppError("Failed converting image to PNG for clipboard");
        }
        temporary.path = png;
    }
    try {
        clipboard.set_png_file(png);
    } catch (const platform::ClipboardStartError& e) {
        throw AppError(fmt::format("Failed writing clipboard: {}", e.what()));
    } catch (const platform::ClipboardToolError& e) {
        throw AppError(e.what());
    }
}

namespace {

bool is_stored_asset_file(SQLite::Database& db, const std::string& rel_path) {
    SQLite::Statement q(db, "SELECT 1 FROM assets WHERE file_rel_path = ?1 LIMIT 1");
    q.bind(1, rel_path);
    return q.executeStep();
}

}  // namespace

std::string export_asset(const fs::path& vault_root, SQLite::Database& db, const std::string& file_abs_path,
                         const std::string& dest_path) {
    const fs::path source(file_abs_path);
    const fs::path dest(dest_path);
    if (!metadata_readable(source)) throw AppError("Source file missing");
    std::error_code ec;
    const fs::path root = fs::canonical(vault_root, ec);
    if (ec) throw AppError(fmt::format("Failed exporting file: {}", ec.message()));
    // Links are resolved first: a name inside the vault that leads out of it exports nothing.
    const fs::path real_source = fs::canonical(source, ec);
    const auto rel = ec ? std::nullopt : vault_relative_text(root, real_source);
    if (!rel || !fs::is_regular_file(real_source, ec) || !is_stored_asset_file(db, *rel))
        throw AppError("Only a stored asset file can be exported");
    // A relative path would be read against whatever folder the process happens to run in.
    if (!dest.is_absolute()) throw AppError("Export destination must be an absolute path");
    const fs::path name = dest.lexically_normal().filename();
    if (name.empty() || name == "." || name == "..") throw AppError("Export destination must name a file");
    // The folder is resolved, the name is not: a link there is replaced by the copy, not followed.
    const fs::path real_dest = fs::weakly_canonical(dest.lexically_normal().parent_path(), ec) / name;
    if (ec || real_dest == root || is_lexically_below(root, real_dest))
        throw AppError("Export destination lies inside the vault");
    fs::create_directories(real_dest.parent_path(), ec);
    if (ec) throw AppError(ec.message());
    try {
        // Written beside the target and renamed over it: a link at the destination is replaced,
        // never followed into the place it names.
        media::copy_file_atomic(real_source, real_dest);
    } catch (const std::exception& e) {
        throw AppError(fmt::format("Failed exporting file: {}", e.what()));
    }
    return dest_path;
}


namespace {

fs::path asset_vault_root(SharedState& state, const char* message = "Vault not configured") {
    return state.read([&](const SharedCoreState& s) {
        if (!s.vault_root) throw AppError(message);
        return *s.vault_root;
    });
}

}  // namespace

void register_asset_file_commands(app::CommandTable& table) {
    table.implement("cmd_update_stage_overlay", [](CommandContext& ctx, const CommandArgs& args) {
        models::StageOverlaySpec overlay;
        try {
            overlay = args.get<models::StageOverlaySpec>("overlay");
        } catch (const codec::DecodeError& e) {
            throw AppError(fmt::format("invalid args `overlay` for command `{}`: {}", ctx.command, e.what()));
        }
        const auto asset_id = args.get<std::string>("assetId");
        const fs::path root = asset_vault_root(ctx.core.state, "请先打开一个翠隼资产库");
        models::StageOverlaySpec stored;
        {
            db::PooledDb lease = db::lease_vault_db(root);
            SQLite::Database& db = *lease;
            stored = update_stage_overlay(root, db, asset_id, std::move(overlay));
        }
        try {
            ctx.core.shell.emit("vault://assets-updated", asset_id);
        } catch (const std::exception&) {
            // the overlay is stored; the interface re-reads it when it next shows the asset
        }
        return codec::to_ordered(stored);
    });
    table.implement("cmd_get_asset_text_content", [](CommandContext& ctx, const CommandArgs& args) {
        const fs::path root = asset_vault_root(ctx.core.state);
        db::PooledDb lease = db::lease_vault_db(root);
        SQLite::Database& db = *lease;
        return ojson(read_asset_text_content(root, db, args.get<std::string>("assetId")));
    });
    table.implement("cmd_copy_image_to_clipboard", [](CommandContext&, const CommandArgs& args) {
        copy_image_to_clipboard(args.get<std::string>("fileAbsPath"), platform::system_clipboard());
        return ojson();
    });
    table.implement("cmd_export_asset", [](CommandContext& ctx, const CommandArgs& args) {
        const fs::path root = asset_vault_root(ctx.core.state);
        db::PooledDb lease = db::lease_vault_db(root);
        return ojson(export_asset(root, *lease, args.get<std::string>("fileAbsPath"), args.get<std::string>("destPath")));
    });
}

}  // namespace brevonix::vault
