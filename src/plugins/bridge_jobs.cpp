/*
 * Carries data between the vault and plug-in runs in both directions. For a script, the target
 * assets are read from the index, combined with their sidecar metadata and written as a JSON
 * context into a temporary folder owned by the job. Afterwards the script's JSON reply is read
 * from that folder, and its metadata patches and new files are applied to the vault, so the
 * BridgeJob must outlive both the script and the check-in. Preparing a job throws on failure,
 * while taking results back skips whatever fails. Template tools take a shorter path, with a
 * single output file stored as a child of one asset.
 */
#include "plugins/bridge_jobs.h"

#include <stdlib.h>

#include <SQLiteCpp/SQLiteCpp.h>
#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "catalogue/extra_meta.h"
#include "common/errors.h"
#include "common/file_io.h"
#include "common/ids.h"
#include "common/io_error.h"
#include "common/text.h"
#include "db/cache_dir.h"
#include "db/open.h"
#include "ingest/ingest_core.h"
#include "models/asset_meta.h"
#include "models/vault_paths.h"

namespace brevonix::plugins {

namespace fs = std::filesystem;
using codec::json;

namespace {

// Used when a check-in entry has no tag list; the edge type below likewise stands in for a missing
// edge_type.
constexpr std::string_view kCheckinTag = "OpenArtifact";
constexpr std::string_view kCheckinEdge = "oa_compose";
constexpr std::string_view kTemplateTag = "CLI处理";

// JSON text must be UTF-8 but a path can hold other bytes, so those are replaced. Use the result
// for documents and messages, not for opening the file again.
std::string job_path_text(const fs::path& p) { return text::from_utf8_lossy(p.string()); }

json row_optional_text(SQLite::Statement& st, int column) {
    auto c = st.getColumn(column);
    return c.isNull() ? json(nullptr) : json(c.getString());
}

// A NULL here throws and so ends the preparation of the whole job, unlike a target with no row,
// which is left out.
std::string row_required_text(SQLite::Statement& st, int column) {
    auto c = st.getColumn(column);
    if (c.isNull()) throw AppError(fmt::format("column {} of asset row is NULL", c.getName()));
    return c.getString();
}

// `extra_meta` of the sidecar beside the stored file; null when it cannot be read.
json sidecar_extra_meta(const fs::path& stored_file) {
    try {
        auto meta = models::read_sidecar(stored_file.parent_path() / "meta.json");
        return meta.extra_meta ? *meta.extra_meta : json(nullptr);
    } catch (const std::exception&) {
        return nullptr;
    }
}

// Compares whole path components, so /tmp/job1 does not count as a parent of /tmp/job10/a.png, as
// a plain text prefix would. Expects canonical paths, because ".." and links are not resolved
// here.
bool inside_job(const fs::path& root, const fs::path& path) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (r->empty() && std::next(r) == root.end()) return true;
        if (p == path.end() || *r != *p) return false;
    }
    return p != path.end();
}

// The file a check-in entry names, when it is a regular file inside the job folder (a
// relative path counts from the job folder).
std::optional<fs::path> job_file(const fs::path& job_dir, const std::string& given) {
    std::error_code ec;
    // Both sides are made canonical before the comparison, so a link or ".." that leads out of the
    // folder is judged by where it ends. canonical also fails for a file that does not exist.
    const fs::path root = fs::canonical(job_dir, ec);
    if (ec) return std::nullopt;
    const fs::path file = fs::canonical(fs::path(given).is_absolute() ? fs::path(given) : job_dir / given, ec);
    if (ec || !inside_job(root, file) || !fs::is_regular_file(file, ec)) return std::nullopt;
    return file;
}

// The texts of a JSON list, trimmed, without empty ones.
std::vector<std::string> text_list(const json& list) {
    std::vector<std::string> out;
    for (const auto& v : list) {
        if (!v.is_string()) continue;
        std::string_view t = text::trim(v.get_ref<const std::string&>());
        if (!t.empty()) out.emplace_back(t);
    }
    return out;
}

// A value of another type counts as not given, so a number as title leaves the title unset and the
// entry still goes through.
std::optional<std::string> checkin_text(const json& entry, const char* key) {
    auto it = entry.find(key);
    if (it == entry.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// Turns one check-in entry into an ingest request, with defaults for what the script left out.
// file_path is the path as the script wrote it and serves only to derive a name.
models::IngestAssetPayload checkin_payload(const json& entry, const std::string& file_path,
                                           const BridgeJobInput& input) {
    models::IngestAssetPayload p;
    p.provider = checkin_text(entry, "provider").value_or("plugin:" + input.plugin_id);
    p.origin_type = "local_edit";
    p.media_type = checkin_text(entry, "media_type");
    if (auto name = checkin_text(entry, "file_name")) {
        p.file_name = *name;
    } else {
        const std::string last = fs::path(file_path).filename().string();
        p.file_name = text::is_valid_utf8(last) && !last.empty() ? last : "open-artifact-derived.bin";
    }
    p.title = checkin_text(entry, "title");
    std::vector<std::string> parents;
    if (auto it = entry.find("parent_asset_ids"); it != entry.end() && it->is_array()) parents = text_list(*it);
    // Without usable parents in the entry, the new asset descends from all targets of the run. A
    // list such as [" a ", "", 7, "b"] yields a and b, with a also becoming the single
    // parent_asset_id.
    if (parents.empty()) parents = input.targets;
    if (!parents.empty()) {
        p.parent_asset_id = parents.front();
        p.parent_asset_ids = parents;
    }
    p.lineage_edge_type = checkin_text(entry, "edge_type").value_or(std::string(kCheckinEdge));
    p.user_prompt = checkin_text(entry, "user_prompt");
    p.mime_type = checkin_text(entry, "mime_type");
    p.project_id = checkin_text(entry, "project_id");
    // A list with texts replaces the default tag, and an empty list leaves the tags unset, so a
    // script can opt out of the default. Only a missing or non-list value brings the default in.
    if (auto it = entry.find("tags"); it != entry.end() && it->is_array()) {
        auto tags = text_list(*it);
        if (!tags.empty()) p.tags = std::move(tags);
    } else {
        p.tags = std::vector<std::string>{std::string(kCheckinTag)};
    }
    if (auto it = entry.find("extra_meta"); it != entry.end()) p.extra_meta = *it;
    p.source_created_at = vault::now_ms();
    return p;
}

}  // namespace

fs::path bridge_workspaces(const fs::path& vault_root) { return db::local_cache_dir(vault_root) / "oa-workspaces"; }

PrivateTempFolder::PrivateTempFolder(const std::string& prefix) {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) base = "/tmp";
    // mkdtemp replaces the six X characters in place, so the pattern has to be a writable string,
    // and it holds the real folder name afterwards.
    std::string pattern = (base / (prefix + "XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) throw AppError(IoError::from_errno(errno).what());
    path_ = pattern;
}

// The error_code form keeps a failed removal from throwing out of the destructor.
PrivateTempFolder::~PrivateTempFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

// Assets appear in the order of the targets, and a target listed twice appears twice. The inner
// scope closes the database before the rest of the document is put together.
json bridge_context(const BridgeJobInput& input, const fs::path& checkin_path) {
    json assets = json::array();
    {
        SQLite::Database db = db::open_vault_db(input.vault_root);
        SQLite::Statement st(db,
                             "SELECT id, title, file_name, file_rel_path, media_type, mime_type, project_id, "
                             "user_prompt FROM assets WHERE id = ?1");
        for (const auto& id : input.targets) {
            // SQLite refuses to bind while a statement is still on a row, so the previous lookup
            // is reset first.
            st.reset();
            st.bind(1, id);
            if (!st.executeStep()) continue;
            const std::string rel = row_required_text(st, 3);
            const fs::path abs = input.vault_root / rel;
            json a = json::object();
            a["id"] = row_required_text(st, 0);
            a["title"] = row_optional_text(st, 1);
            a["file_name"] = row_optional_text(st, 2);
            a["file_abs_path"] = job_path_text(abs);
            a["media_type"] = row_required_text(st, 4);
            a["mime_type"] = row_required_text(st, 5);
            a["project_id"] = row_optional_text(st, 6);
            a["user_prompt"] = row_optional_text(st, 7);
            // A stored path that leaves the vault is never followed to a sidecar.
            const auto resolved = vault::resolve_vault_path(input.vault_root, rel);
            a["extra_meta"] = resolved ? sidecar_extra_meta(*resolved) : json(nullptr);
            assets.push_back(std::move(a));
        }
    }
    const fs::path workspaces = bridge_workspaces(input.vault_root);
    const auto open_artifact = resolve_binary_with_custom("open-artifact", input.custom_paths);
    json context = json::object();  // members kept in byte order
    context["action_id"] = input.action_id;
    context["assets"] = std::move(assets);
    context["checkin_manifest_path"] = job_path_text(checkin_path);
    context["razi_ruvuvuva_bin"] = open_artifact ? json(job_path_text(*open_artifact)) : json(nullptr);
    context["params"] = input.params ? *input.params : json(nullptr);
    context["plugin_id"] = input.plugin_id;
    context["vault_root"] = job_path_text(input.vault_root);
    context["workspaces_root"] = job_path_text(workspaces);
    return context;
}

// The job's folder exists as soon as the object is made, which gives both paths before the context
// that mentions one of them is built. If a later step throws, destroying the job removes the
// folder again.
std::unique_ptr<BridgeJob> prepare_bridge_job(const BridgeJobInput& input) {
    auto job = std::make_unique<BridgeJob>();
    job->context_path = job->folder.path() / "context.json";
    job->checkin_path = job->folder.path() / "checkin.json";
    const json context = bridge_context(input, job->checkin_path);
    std::error_code ec;
    // A failure here is ignored and does not stop the job.
    fs::create_directories(bridge_workspaces(input.vault_root), ec);  // the script's to use
    const std::string bytes = context.dump(2);
    std::ofstream out(job->context_path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffered bytes, so the one check that follows covers a failed open,
    // write or flush.
    out.close();
    if (!out) throw AppError(fmt::format("Failed writing {}: {}", job_path_text(job->context_path), std::strerror(errno)));
    return job;
}

// Patches are applied before new files are stored, over one database connection. Each entry has
// its own try block, so one bad entry does not undo or stop the others.
void check_in_bridge_results(const BridgeJobInput& input, const BridgeJob& job) {
    std::error_code ec;
    // symlink_status does not follow links, so a checkin.json that is a link is passed over just
    // like a missing one.
    if (!fs::is_regular_file(fs::symlink_status(job.checkin_path, ec))) return;
    json doc;
    try {
        doc = json::parse(read_file_bytes(job.checkin_path));
    } catch (const std::exception&) {
        return;
    }
    if (!doc.is_object()) return;
    // Optional, so that the connection can be opened inside the try and still be used by both
    // loops after it.
    std::optional<SQLite::Database> db;
    try {
        db.emplace(db::open_vault_db(input.vault_root));
    } catch (const std::exception&) {
        return;
    }
    if (auto binds = doc.find("bind_assets"); binds != doc.end() && binds->is_array()) {
        for (const auto& entry : *binds) {
            if (!entry.is_object()) continue;
            auto id = entry.find("asset_id");
            auto patch = entry.find("extra_meta_patch");
            if (id == entry.end() || !id->is_string() || patch == entry.end() || !patch->is_object()) continue;
            const std::string asset_id = id->get<std::string>();
            // A script may only annotate the assets it was run on.
            if (std::find(input.targets.begin(), input.targets.end(), asset_id) == input.targets.end()) continue;
            try {
                vault::merge_asset_extra_meta(input.vault_root, *db, asset_id,
                                              patch->get<std::map<std::string, json>>());
            } catch (const std::exception&) {
            }
        }
    }
    if (auto files = doc.find("checkin_files"); files != doc.end() && files->is_array()) {
        for (const auto& entry : *files) {
            if (!entry.is_object()) continue;
            const auto given = checkin_text(entry, "file_path");
            if (!given) continue;
            const auto file = job_file(job.folder.path(), *given);
            if (!file) continue;
            try {
                // The name comes from the path as given and the content from the resolved file: a
                // link a.png to b.png inside the folder is stored with b's content under the name
                // a.png.
                const auto payload = checkin_payload(entry, *given, input);
                (void)vault::ingest_asset_file_with_edge_override(input.vault_root, *db, payload, *file, std::nullopt);
            } catch (const std::exception&) {
                // An empty or unreadable file, or a failing ingest: the next entry still counts.
            }
        }
    }
}

// The leading dot is dropped and only A to Z are lowered, without regard to the locale: "out.WEBP"
// gives ".WEBP", then "webp", and so image/webp.
std::string template_output_mime(const fs::path& output) {
    std::string ext = output.extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    if (ext == "gif") return "image/gif";
    if (ext == "webp") return "image/webp";
    return "image/png";
}

// Reads the whole output into memory first, so an empty or unreadable file is dropped before the
// database is opened.
void ingest_template_output(const fs::path& vault_root, const std::string& plugin_id, const std::string& action_label,
                            const fs::path& output, const std::string& parent) {
    std::error_code ec;
    if (!fs::is_regular_file(output, ec)) return;
    std::string bytes;
    try {
        bytes = read_file_bytes(output);
    } catch (const std::exception&) {
        return;
    }
    if (bytes.empty()) return;
    models::IngestAssetPayload p;
    p.provider = "cli:" + plugin_id;
    p.origin_type = "local_edit";
    p.media_type = "image";
    const std::string name = output.filename().string();
    // A name that is not valid UTF-8 is replaced by a fixed one, since the name is stored as text.
    p.file_name = text::is_valid_utf8(name) ? name : "cli-derived.png";
    p.title = fmt::format("{} 衍生版", action_label);
    p.parent_asset_id = parent;
    p.user_prompt = fmt::format("本地 CLI 处理：{}", action_label);
    p.mime_type = template_output_mime(output);
    p.tags = std::vector<std::string>{std::string(kTemplateTag)};
    p.source_created_at = vault::now_ms();
    try {
        SQLite::Database db = db::open_vault_db(vault_root);
        (void)vault::ingest_asset_bytes_with_edge_override(vault_root, db, p, bytes, std::nullopt);
    } catch (const std::exception&) {
    }
}

}  // namespace brevonix::plugins
