#include "rpc/companion_read_routes.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <optional>

#include "common/encoding.h"
#include "common/errors.h"
#include "common/io_error.h"
#include "common/text.h"
#include "common/unique_fd.h"
#include "core/shared_state.h"
#include "db/open.h"
#include "db/sql_row.h"
#include "ingest/asset_text.h"
#include "models/list_records.h"
#include "models/vault_paths.h"
#include "rpc/request_bodies.h"
#include "search/asset_query.h"

namespace brevonix::rpc {

namespace {

struct AssetFileResp {
    static constexpr std::string_view kRecordName = "AssetFileResp";
    std::string asset_id;
    std::string file_name;
    std::string mime_type;
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
    std::string data_base64;
    template <class F>
    void fields(F& f) {
        f.req("asset_id", asset_id);
        f.req("file_name", file_name);
        f.req("mime_type", mime_type);
        f.opt("width", width);
        f.opt("height", height);
        f.req("data_base64", data_base64);
    }
};

struct AssetTextResp {
    static constexpr std::string_view kRecordName = "AssetTextResp";
    std::string asset_id;
    std::string media_type;
    std::string mime_type;
    std::optional<std::string> file_name;
    std::optional<std::string> code_language;
    std::string content;
    template <class F>
    void fields(F& f) {
        f.req("asset_id", asset_id);
        f.req("media_type", media_type);
        f.req("mime_type", mime_type);
        f.opt("file_name", file_name);
        f.opt("code_language", code_language);
        f.req("content", content);
    }
};

struct RpcAssetSearchResp {
    static constexpr std::string_view kRecordName = "RpcAssetSearchResp";
    std::vector<db::AssetListItem> items;
    std::optional<std::string> conversation_id;
    std::optional<std::string> conversation_title;
    template <class F>
    void fields(F& f) {
        f.req("items", items);
        f.opt("conversation_id", conversation_id);
        f.opt("conversation_title", conversation_title);
    }
};

struct CheckExistingResp {
    static constexpr std::string_view kRecordName = "CheckExistingResp";
    std::map<std::string, std::string> existing;
    std::map<std::string, bool> favorites;
    template <class F>
    void fields(F& f) {
        f.req("existing", existing);
        f.req("favorites", favorites);
    }
};

// The index work of a route: its own failures (the index's, a row's, the vault layer's)
// become `status` with their text; anything else escapes as a failed task (500).
template <class Fn>
auto route_index_work(unsigned status, Fn&& fn) {
    try {
        return fn();
    } catch (const HttpError&) {
        throw;
    } catch (const AppError& e) {
        throw HttpError(status, e.what());
    } catch (const SQLite::Exception& e) {
        throw HttpError(status, e.what());
    } catch (const db::ColumnError& e) {
        throw HttpError(status, e.what());
    }
}

// The answer's name of a stored file: its own last component, when there is one in UTF-8.
std::string answer_file_name(const std::string& asset_id, const std::string& rel_path) {
    std::string name = std::filesystem::path(rel_path).filename().string();
    if (name.empty() || name == "." || name == ".." || !text::is_valid_utf8(name)) name = "asset.png";
    return fmt::format("{}_{}", asset_id, name);
}

[[noreturn]] void refuse_file_read(int err) { throw HttpError(404, fmt::format("Failed reading file: {}", os_error_text(err))); }

// Fills `buf` unless the file ends first; the bytes read.
std::size_t read_file_piece(int fd, char* buf, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, buf + got, size - got);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            refuse_file_read(errno);
        }
        got += static_cast<std::size_t>(n);
    }
    return got;
}

AssetFileResp read_asset_file(const std::filesystem::path& root, const std::string& id) {
    AssetFileResp resp;
    resp.asset_id = id;
    std::string rel;
    route_index_work(404, [&] {
        db::PooledDb db = db::lease_vault_db(root);
        SQLite::Statement q(*db, "SELECT file_rel_path, mime_type, width, height FROM assets WHERE id = ?1");
        q.bind(1, id);
        if (!q.executeStep()) throw HttpError(404, fmt::format("Asset not found: {}", id));
        rel = db::row::text(q, 0);
        resp.mime_type = db::row::text(q, 1);
        resp.width = db::row::opt_u32(q, 2);
        resp.height = db::row::opt_u32(q, 3);
    });
    // The row is outside input: a stored path that leaves the vault is never read.
    auto file = vault::resolve_vault_path(root, rel);
    if (!file) throw HttpError(404, fmt::format("Stored file is outside the vault: {}", rel));
    resp.file_name = answer_file_name(id, rel);
    resp.data_base64 = read_file_as_base64(*file);
    return resp;
}

// The record written with `data_base64` last, its text appended without another copy of the
// whole JSON value.
std::string file_answer_text(AssetFileResp resp) {
    std::string data = std::move(resp.data_base64);
    resp.data_base64.clear();
    std::string out = codec::compact(resp);
    // The record ends with `"data_base64":""}`; base64 needs no escaping.
    out.resize(out.size() - 2);
    out.reserve(out.size() + data.size() + 2);
    out += data;
    out += "\"}";
    return out;
}

AssetTextResp read_asset_text(const std::filesystem::path& root, const std::string& id) {
    return route_index_work(404, [&] {
        db::PooledDb db = db::lease_vault_db(root);
        AssetTextResp resp;
        resp.asset_id = id;
        {
            SQLite::Statement q(*db,
                                "SELECT COALESCE(NULLIF(media_type, ''), 'image'), mime_type, file_name, code_language "
                                "FROM assets WHERE id = ?1");
            q.bind(1, id);
            if (!q.executeStep()) throw HttpError(404, fmt::format("Asset not found: {}", id));
            resp.media_type = db::row::text(q, 0);
            resp.mime_type = db::row::text(q, 1);
            resp.file_name = db::row::opt_text(q, 2);
            resp.code_language = db::row::opt_text(q, 3);
        }
        resp.content = vault::read_asset_text_content(root, *db, id);
        return resp;
    });
}

struct SearchConversation {
    std::string id;
    std::optional<std::string> title;
};

// The vault conversation a search is narrowed to; none when no row matches.
std::optional<SearchConversation> find_search_conversation(SQLite::Database& db, std::string_view provider,
                                                   std::string_view external_conv_id) {
    const bool by_provider = !provider.empty();
    SQLite::Statement q(db, by_provider ? "SELECT id, title FROM conversations WHERE provider = ?1 AND "
                                          "external_conv_id = ?2"
                                        : "SELECT id, title FROM conversations WHERE external_conv_id = ?1 "
                                          "ORDER BY last_captured_at DESC LIMIT 1");
    if (by_provider) {
        q.bind(1, std::string(provider));
        q.bind(2, std::string(external_conv_id));
    } else {
        q.bind(1, std::string(external_conv_id));
    }
    if (!q.executeStep()) return std::nullopt;
    return SearchConversation{db::row::text(q, 0), db::row::opt_text(q, 1)};
}

RpcAssetSearchResp search_assets(const VaultContext& vc, const RpcAssetSearchBody& body) {
    return route_index_work(400, [&] {
        db::PooledDb db = db::lease_vault_db(vc.vault_root);
        RpcAssetSearchResp resp;
        std::optional<SearchConversation> conversation;
        const std::string_view conv_id = body.external_conv_id ? text::trim(*body.external_conv_id) : "";
        if (!conv_id.empty()) {
            const std::string_view provider = body.provider ? text::trim(*body.provider) : "";
            conversation = find_search_conversation(*db, provider, conv_id);
            // A conversation that is not in the vault narrows to nothing, never to everything.
            if (!conversation) return resp;
        }
        db::AssetFilterQuery filter;
        filter.search = body.search;
        filter.media_type = body.media_type;
        filter.project_id = body.project_id;
        filter.category_id = body.category_id;
        filter.tag = body.tag;
        filter.aspect = body.aspect;
        filter.color_family = body.color_family;
        filter.sort_by = body.sort_by;
        filter.favorites_only = body.favorites_only;
        filter.has_psd_only = body.has_psd_only;
        filter.min_rating = body.min_rating;
        filter.offset = body.offset;
        filter.archived_only = false;
        if (conversation) {
            filter.conversation_id = conversation->id;
            filter.collapse_lineage = false;
        } else {
            filter.provider = body.provider;
            filter.collapse_lineage = body.collapse_lineage;
        }
        filter.limit = body.limit ? std::min(*body.limit, kSearchMaxLimit) : kSearchDefaultLimit;
        resp.items = db::query_assets_page(*db, filter, vc.port, vc.extension_media_key).items;
        if (conversation) {
            resp.conversation_id = std::move(conversation->id);
            resp.conversation_title = std::move(conversation->title);
        }
        return resp;
    });
}

// Misses and unreadable rows are left out; a failure of the index as a whole leaves both
// maps empty. Never fails.
CheckExistingResp look_up_existing(const std::filesystem::path& root, const CheckExistingBody& body) noexcept {
    CheckExistingResp resp;
    try {
        db::PooledDb db = db::lease_vault_db(root);
        SQLite::Statement q(*db, "SELECT id, is_favorite FROM assets WHERE provider = ?1 AND external_file_id = ?2");
        const std::size_t n = std::min(body.external_file_ids.size(), kCheckExistingMaxIds);
        for (std::size_t i = 0; i < n; ++i) {
            const std::string& file_id = body.external_file_ids[i];
            try {
                q.reset();
                q.bind(1, body.provider);
                q.bind(2, file_id);
                if (!q.executeStep()) continue;
                std::string asset_id = db::row::text(q, 0);
                const bool favorite = db::row::i64(q, 1) != 0;
                resp.favorites[asset_id] = favorite;
                resp.existing[file_id] = std::move(asset_id);
            } catch (const SQLite::Exception&) {
            } catch (const db::ColumnError&) {
            }
        }
        q.reset();
    } catch (const std::exception&) {
        // An index that cannot be opened answers as an empty vault would: nothing is known.
        return {};
    }
    return resp;
}

}  // namespace

std::string read_file_as_base64(const std::filesystem::path& file, std::uint64_t max_bytes) {
    // Non-blocking, so that a pipe put in the file's place cannot hold the worker.
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) refuse_file_read(errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) refuse_file_read(errno);
    if (S_ISDIR(st.st_mode)) refuse_file_read(EISDIR);
    if (!S_ISREG(st.st_mode)) refuse_file_read(EINVAL);
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size > max_bytes)
        throw HttpError(413, fmt::format("Stored file is too large to send inline ({} bytes, at most {})", size, max_bytes));
    std::string out;
    out.reserve(static_cast<std::size_t>((size + 2) / 3 * 4));
    // A multiple of three bytes per piece: the pieces' encodings join into the whole's.
    std::string buf(3 * 65536, '\0');
    std::uint64_t total = 0;
    for (;;) {
        const std::size_t got = read_file_piece(fd.get(), buf.data(), buf.size());
        total += got;
        // A file that grew while being read is still bounded.
        if (total > max_bytes)
            throw HttpError(413,
                            fmt::format("Stored file is too large to send inline ({} bytes, at most {})", total, max_bytes));
        out += encoding::base64_encode(std::string_view(buf.data(), got));
        if (got < buf.size()) break;
    }
    return out;
}

HttpResponse handle_get_asset_file(const RpcContext& ctx, const RouteRequest& req) {
    const std::string id = req.param("id");
    ensure_safe_id(id);
    const VaultContext vc = auth_vault_context(req.http, ctx);
    return run_blocking([root = vc.vault_root, id] {
        return HttpResponse::json(200, file_answer_text(read_asset_file(root, id)));
    });
}

HttpResponse handle_get_asset_text(const RpcContext& ctx, const RouteRequest& req) {
    const std::string id = req.param("id");
    ensure_safe_id(id);
    const VaultContext vc = auth_vault_context(req.http, ctx);
    return run_blocking([root = vc.vault_root, id] {
        return HttpResponse::json(200, codec::compact(read_asset_text(root, id)));
    });
}

HttpResponse handle_search_assets(const RpcContext& ctx, const RouteRequest& req) {
    RpcAssetSearchBody body = read_json_body<RpcAssetSearchBody>(req);
    const VaultContext vc = auth_vault_context(req.http, ctx);
    return run_blocking([vc, body = std::move(body)] {
        return HttpResponse::json(200, codec::compact(search_assets(vc, body)));
    });
}

HttpResponse handle_check_existing(const RpcContext& ctx, const RouteRequest& req) {
    CheckExistingBody body = read_json_body<CheckExistingBody>(req);
    auto root = ctx.state->read([&](const SharedCoreState& s) {
        verify_extension_auth_identity(req.http, s);
        return s.vault_root;
    });
    if (!root) return HttpResponse::json(200, codec::compact(CheckExistingResp{}));
    return run_blocking([root = std::move(*root), body = std::move(body)] {
        return HttpResponse::json(200, codec::compact(look_up_existing(root, body)));
    });
}

}  // namespace brevonix::rpc
