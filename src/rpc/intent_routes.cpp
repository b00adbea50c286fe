#include "rpc/intent_routes.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "common/encoding.h"
#include "common/ids.h"
#include "common/text.h"
#include "common/unique_fd.h"
#include "core/shared_state.h"
#include "db/open.h"
#include "db/remix_intents.h"
#include "models/vault_paths.h"

namespace brevonix::rpc {

namespace fs = std::filesystem;

namespace {

// Runs one step of the index work; the failures of the index and of SQLite leave with their
// text as the step's answer. Anything else (out of memory) fails the task itself.
template <class Fn>
decltype(auto) index_step(Fn&& fn) {
    try {
        return fn();
    } catch (const IntentStepError&) {
        throw;
    } catch (const std::runtime_error& e) {
        throw IntentStepError(e.what());
    }
}

std::string json_string(std::string_view s) { return codec::dump_compact(codec::json(text::from_utf8_lossy(s))); }

// Reads up to `n` bytes, fewer only at the end of the file; none on a read error.
std::optional<std::size_t> read_full(int fd, char* buf, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::read(fd, buf + got, n - got);
        if (r == 0) break;
        if (r < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        got += static_cast<std::size_t>(r);
    }
    return got;
}

// Appends the whole regular file in standard base64 to `out`, read and encoded a slice at a
// time so that its bytes are never held beside their text. False, with `out` as it was, when
// the file cannot be read or holds more than `budget` bytes.
bool append_file_base64(const fs::path& file, std::uint64_t budget, std::string& out, std::uint64_t& size) {
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return false;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (static_cast<std::uint64_t>(st.st_size) > budget) return false;
    const std::size_t mark = out.size();
    out.reserve(mark + (static_cast<std::size_t>(st.st_size) + 2) / 3 * 4);
    constexpr std::size_t kSlice = 3 * 65536;  // a multiple of 3: slices encode without padding
    std::vector<char> buf(kSlice);
    std::uint64_t total = 0;
    while (true) {
        auto got = read_full(fd.get(), buf.data(), kSlice);
        if (!got || (total += *got) > budget) {
            out.resize(mark);
            return false;
        }
        out += encoding::base64_encode(std::string_view(buf.data(), *got));
        if (*got < kSlice) break;
    }
    size = total;
    return true;
}

// The stored file's own name: the path's last component when it is valid UTF-8.
std::string stored_file_name(std::string_view rel_path) {
    std::string name = fs::path(std::string(rel_path)).filename().string();
    if (name.empty() || !text::is_valid_utf8(name)) return "asset.png";
    return name;
}

struct FileList {
    std::string json;  // the items written so far, comma separated
    std::uint64_t budget_left = 0;
};

// Adds the asset's file as one item, or nothing when its row or its file is not there.
void add_file(SQLite::Database& db, const fs::path& vault_root, const std::string& asset_id, std::string_view role,
              FileList& files) {
    std::string rel, mime;
    bool found = index_step([&] {
        SQLite::Statement q(db, "SELECT file_rel_path, mime_type FROM assets WHERE id = ?1");
        q.bind(1, asset_id);
        if (!q.executeStep()) return false;
        rel = q.getColumn(0).getString();
        mime = q.getColumn(1).getString();
        return true;
    });
    if (!found) return;
    // An index row is outside input: a stored path that leaves the vault is never read.
    auto file = vault::resolve_vault_path(vault_root, rel);
    if (!file) return;

    std::string item = files.json.empty() ? "{" : ",{";
    item += "\"asset_id\":" + json_string(asset_id);
    item += ",\"role\":" + json_string(role);
    item += ",\"file_name\":" + json_string(asset_id + "_" + stored_file_name(rel));
    item += ",\"mime_type\":" + json_string(mime);
    item += ",\"data_base64\":\"";
    const std::size_t mark = files.json.size();
    files.json += item;
    std::uint64_t size = 0;
    if (!append_file_base64(*file, files.budget_left, files.json, size)) {
        files.json.resize(mark);
        return;
    }
    files.json += "\"}";
    files.budget_left -= size;
}

}  // namespace

CreateIntentResp create_intent(const fs::path& vault_root, const CreateIntentBody& body, std::int64_t now_ms) {
    auto db = index_step([&] { return db::open_vault_db(vault_root); });
    CreateIntentResp resp;
    if (body.primary_asset_id) {
        std::string id(text::trim(*body.primary_asset_id));
        if (!id.empty() && index_step([&] { return db::asset_exists(db, id); })) resp.primary_asset_id = id;
    }
    for (const auto& entry : body.ref_asset_ids.value_or(std::vector<std::string>{})) {
        std::string id(text::trim(entry));
        if (id.empty() || id == resp.primary_asset_id) continue;
        if (std::find(resp.ref_asset_ids.begin(), resp.ref_asset_ids.end(), id) != resp.ref_asset_ids.end()) continue;
        if (index_step([&] { return db::asset_exists(db, id); })) resp.ref_asset_ids.push_back(std::move(id));
    }
    if (!resp.primary_asset_id && resp.ref_asset_ids.empty()) throw IntentStepError(kNoValidIntentAsset);

    db::NewRemixIntent intent;
    intent.id = vault::new_prefixed_id("int");
    const bool named = body.target_provider && !text::trim(*body.target_provider).empty();
    intent.target_provider = named ? *body.target_provider : std::string(db::kDefaultIntentProvider);
    intent.primary_asset_id = resp.primary_asset_id;
    intent.ref_asset_ids = resp.ref_asset_ids;
    intent.draft_prompt = body.draft_prompt;
    intent.created_at = now_ms;
    intent.expires_at = now_ms + kHttpIntentLifetimeMs;
    index_step([&] { db::insert_remix_intent(db, intent); });
    resp.intent_id = intent.id;
    return resp;
}

std::string read_intent_payload(const fs::path& vault_root, const std::string& id, std::int64_t now_ms,
                                std::uint64_t file_budget) {
    auto db = index_step([&] { return db::open_vault_db(vault_root); });
    auto intent = index_step([&] { return db::find_live_remix_intent(db, id, now_ms); });
    if (!intent) throw IntentStepError(kIntentGone);

    FileList files{{}, file_budget};
    if (intent->primary_asset_id) add_file(db, vault_root, *intent->primary_asset_id, "primary", files);
    for (const auto& ref : intent->ref_asset_ids) add_file(db, vault_root, ref, "reference", files);

    std::string out = "{\"intent_id\":" + json_string(id);
    out += ",\"target_provider\":" + json_string(intent->target_provider);
    out += ",\"draft_prompt\":" + (intent->draft_prompt ? json_string(*intent->draft_prompt) : std::string("null"));
    out += ",\"files\":[";
    out += files.json;
    out += "]}";
    return out;
}

HttpResponse handle_create_intent(const RpcContext& ctx, const RouteRequest& req) {
    CreateIntentBody body = read_json_body<CreateIntentBody>(req);
    const VaultContext vault = auth_vault_context(req.http, ctx);
    return run_blocking([root = vault.vault_root, body = std::move(body)] {
        try {
            return HttpResponse::json(200, codec::compact(create_intent(root, body, vault::now_ms())));
        } catch (const IntentStepError& e) {
            throw HttpError(400, e.what());
        }
    });
}

HttpResponse handle_get_intent(const RpcContext& ctx, const RouteRequest& req) {
    const std::string id = req.param("id");
    ensure_safe_id(id);
    const fs::path root = ctx.state->read([&](const SharedCoreState& s) {
        verify_extension_auth_identity(req.http, s);
        if (!s.vault_root) throw HttpError(412, "Vault not ready");
        return *s.vault_root;
    });
    return run_blocking([root, id] {
        try {
            return HttpResponse::json(200, read_intent_payload(root, id, vault::now_ms()));
        } catch (const IntentStepError& e) {
            throw HttpError(404, e.what());
        }
    });
}

}  // namespace brevonix::rpc
