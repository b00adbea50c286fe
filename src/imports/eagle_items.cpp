#include "imports/eagle_items.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "common/encoding.h"
#include "common/errors.h"
#include "common/file_io.h"
#include "common/ids.h"
#include "common/text.h"
#include "ingest/ingest_core.h"

namespace brevonix::eagle_import {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMaxEagleThumbnailBytes = std::uint64_t{32} << 20;

std::string eagle_lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string eagle_trim_copy(std::string_view s) { return std::string(text::trim(s)); }

std::string strip_leading_dots(std::string s) {
    const auto first = s.find_first_not_of('.');
    s.erase(0, first == std::string::npos ? s.size() : first);
    return s;
}

// `ext` as items are matched on: trimmed, leading dots removed, lower-cased.
std::string derived_ext(std::string_view ext) { return eagle_lower_ascii(strip_leading_dots(eagle_trim_copy(ext))); }

bool eagle_regular_file(const fs::directory_entry& e) {
    std::error_code ec;
    return e.is_regular_file(ec);
}

std::string eagle_lowered_name(const fs::path& p) { return eagle_lower_ascii(text::from_utf8_lossy(p.filename().native())); }

bool is_thumbnail_name(std::string_view lower) {
    return lower.ends_with("_thumbnail.png") || lower.ends_with("_thumbnail.jpg") || lower.ends_with("_thumbnail.jpeg") ||
           lower.ends_with("_thumbnail.webp");
}

std::int64_t eagle_round_half_away(double v) { return static_cast<std::int64_t>(std::round(v)); }

std::string eagle_time_label(double seconds) {
    const std::int64_t s = eagle_round_half_away(seconds);
    return fmt::format("{:02}:{:02}", s / 60, s % 60);
}

}  // namespace

std::optional<fs::path> find_thumbnail_file(const fs::path& item_dir) {
    std::error_code ec;
    fs::directory_iterator it(item_dir, ec);
    if (ec) return std::nullopt;
    std::optional<fs::path> best;
    int best_score = 0;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (!eagle_regular_file(*it)) continue;
        const std::string lower = eagle_lowered_name(it->path());
        if (lower.size() < 14) continue;
        int score = 0;
        if (lower.ends_with("_thumbnail.png")) score = 30;
        else if (lower.ends_with("_thumbnail.webp")) score = 25;
        else if (lower.ends_with("_thumbnail.jpg") || lower.ends_with("_thumbnail.jpeg")) score = 20;
        if (score > best_score) {
            best_score = score;
            best = it->path();
        }
    }
    return best;
}

std::optional<fs::path> find_original_asset_file(const fs::path& item_dir, const EagleItemMetadata& item) {
    const std::string target = derived_ext(item.ext);
    const std::string by_name = eagle_lower_ascii(item.name) + "." + target;
    struct Candidate {
        int score;
        std::uint64_t size;
        fs::path path;
    };
    std::vector<Candidate> candidates;
    std::error_code ec;
    fs::directory_iterator it(item_dir, ec);
    if (ec) return std::nullopt;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (!eagle_regular_file(*it)) continue;
        const std::string lower = eagle_lowered_name(it->path());
        if (lower == ".ds_store" || lower == "metadata.json" || is_thumbnail_name(lower)) continue;
        int score = 40;
        if (!target.empty()) {
            const auto dot = lower.rfind('.');
            const std::string own_ext = dot == std::string::npos ? std::string() : lower.substr(dot + 1);
            if (!item.name.empty() && lower == by_name) score = 100;
            else if (own_ext == target) score = 80;
        }
        std::error_code size_ec;
        const auto size = it->file_size(size_ec);
        candidates.push_back({score, size_ec ? 0 : static_cast<std::uint64_t>(size), it->path()});
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return a.score != b.score ? a.score > b.score : a.size > b.size;
    });
    if (candidates.empty()) return std::nullopt;
    return candidates.front().path;
}

std::string eagle_mime_for_extension(std::string_view ext) {
    static const std::unordered_map<std::string, std::string> table = [] {
        const std::pair<const char*, const char*> rows[] = {
            {"image/png", "png"}, {"image/jpeg", "jpg jpeg"}, {"image/gif", "gif"}, {"image/webp", "webp"},
            {"image/avif", "avif"}, {"image/bmp", "bmp"}, {"image/tiff", "tif tiff"}, {"image/heic", "heic"},
            {"image/heif", "heif"}, {"image/x-icon", "ico"}, {"image/icns", "icns"}, {"image/svg+xml", "svg"},
            {"image/vnd.adobe.photoshop", "psd psb"}, {"image/x-adobe-dng", "dng"}, {"image/x-canon-cr2", "cr2 cr3"},
            {"image/x-nikon-nef", "nef"}, {"image/x-sony-arw", "arw"}, {"image/x-olympus-orf", "orf"},
            {"image/x-panasonic-rw2", "rw2"}, {"application/postscript", "ai eps"}, {"application/vnd.adobe.xd", "xd"},
            {"application/x-figma", "fig"}, {"application/x-sketch", "sketch"},
            {"application/x-affinity", "afdesign afphoto afpub"}, {"application/x-indesign", "indd"},
            {"application/cdr", "cdr"}, {"application/x-procreate", "procreate"}, {"application/x-clip-studio", "clip"},
            {"font/ttf", "ttf"}, {"font/otf", "otf"}, {"font/collection", "ttc"}, {"font/woff", "woff"},
            {"font/woff2", "woff2"}, {"model/obj", "obj"}, {"model/stl", "stl"}, {"model/gltf+json", "gltf"},
            {"model/gltf-binary", "glb"}, {"model/vnd.usdz+zip", "usdz"}, {"model/vnd.collada+xml", "dae"},
            {"application/x-fbx", "fbx"}, {"application/x-blender", "blend"}, {"application/x-cinema4d", "c4d"},
            {"application/x-3ds", "3ds"}, {"application/x-ply", "ply"}, {"video/mp4", "mp4 m4v"},
            {"video/quicktime", "mov"}, {"video/x-matroska", "mkv"}, {"video/webm", "webm"},
            {"video/x-msvideo", "avi"}, {"video/x-ms-wmv", "wmv"}, {"video/x-flv", "flv"}, {"video/ogg", "ogv"},
            {"audio/mpeg", "mp3"}, {"audio/wav", "wav"}, {"audio/mp4", "m4a"}, {"audio/aac", "aac"},
            {"audio/flac", "flac"}, {"audio/ogg", "ogg opus"}, {"audio/aiff", "aif aiff"}, {"audio/x-ms-wma", "wma"},
            {"application/pdf", "pdf"}, {"application/msword", "doc"},
            {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", "docx"},
            {"application/vnd.ms-powerpoint", "ppt"},
            {"application/vnd.openxmlformats-officedocument.presentationml.presentation", "pptx"},
            {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "xlsx"},
            {"application/vnd.apple.keynote", "key"}, {"application/rtf", "rtf"}, {"text/plain", "txt"},
            {"text/markdown", "md markdown"}, {"text/html", "html htm"}, {"text/css", "css"},
            {"text/javascript", "js mjs"}, {"text/typescript", "ts tsx"}, {"text/x-python", "py"},
            {"text/x-rust", "rs"}, {"application/json", "json"}, {"application/xml", "xml"},
            {"application/x-yaml", "yaml yml"},
        };
        std::unordered_map<std::string, std::string> t;
        for (const auto& [mime, exts] : rows) {
            std::string_view list(exts);
            while (!list.empty()) {
                const auto space = list.find(' ');
                t.emplace(std::string(list.substr(0, space)), mime);
                list = space == std::string_view::npos ? std::string_view() : list.substr(space + 1);
            }
        }
        return t;
    }();
    const std::string key = derived_ext(ext);
    if (auto it = table.find(key); it != table.end()) return it->second;
    return "application/octet-stream";
}

std::vector<std::string> extract_eagle_palettes(const std::vector<codec::json>& palettes) {
    std::vector<std::pair<double, std::string>> entries;
    for (const auto& entry : palettes) {
        if (!entry.is_object()) continue;
        const auto ratio_it = entry.find("ratio");
        const double ratio = ratio_it != entry.end() && ratio_it->is_number() ? ratio_it->get<double>() : 0.0;
        const auto colour_it = entry.find("color");
        if (colour_it == entry.end()) continue;
        const codec::json& c = *colour_it;
        if (c.is_array()) {
            if (c.size() < 3) continue;
            bool ok = true;
            std::uint64_t rgb[3] = {0, 0, 0};
            for (int k = 0; k < 3; ++k) {
                const auto& v = c[static_cast<std::size_t>(k)];
                if (v.is_number_unsigned()) rgb[k] = v.get<std::uint64_t>();
                else if (v.is_number_integer() && v.get<std::int64_t>() >= 0) rgb[k] = static_cast<std::uint64_t>(v.get<std::int64_t>());
                else ok = false;
            }
            if (!ok) continue;
            entries.emplace_back(ratio, fmt::format("#{:02x}{:02x}{:02x}", std::min<std::uint64_t>(rgb[0], 255),
                                                    std::min<std::uint64_t>(rgb[1], 255),
                                                    std::min<std::uint64_t>(rgb[2], 255)));
        } else if (c.is_string()) {
            std::string s = eagle_lower_ascii(eagle_trim_copy(c.get<std::string>()));
            if (s.starts_with('#') && s.size() == 7) entries.emplace_back(ratio, std::move(s));
        }
    }
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::string> out;
    for (auto& [ratio, colour] : entries) {
        if (std::find(out.begin(), out.end(), colour) != out.end()) continue;
        out.push_back(std::move(colour));
        if (out.size() == 8) break;
    }
    return out;
}

EagleComments convert_eagle_comments(const EagleItemMetadata& item, std::int64_t default_time) {
    EagleComments out;
    const float W = item.width ? static_cast<float>(*item.width) : 0.0f;
    const float H = item.height ? static_cast<float>(*item.height) : 0.0f;
    auto limit = [](float v, float lo, float hi) { return std::clamp(v, lo, std::max(hi, lo)); };
    for (std::size_t i = 0; i < item.comments.size(); ++i) {
        const EagleCommentNode& c = item.comments[i];
        const std::optional<std::string>& field = c.annotation ? c.annotation : c.content ? c.content : c.text;
        if (!field) continue;
        const std::string body = eagle_trim_copy(*field);
        if (body.empty()) continue;
        const bool timed = c.duration && *c.duration >= 0;
        const std::string label = timed ? eagle_time_label(*c.duration) : std::string();
        auto note_line = [&] { return timed ? fmt::format("• [{}] {}", label, body) : fmt::format("• {}", body); };
        if (!c.x || !c.y) {
            out.note_lines.push_back(note_line());
            continue;
        }
        const float x = *c.x, y = *c.y;
        const float w0 = c.width.value_or(0.0f), h0 = c.height.value_or(0.0f);
        float bx = 0, by = 0, bw = 0, bh = 0;
        if (x >= 0 && x <= 1 && y >= 0 && y <= 1 && w0 <= 1 && h0 <= 1) {
            bx = std::min(x, 0.98f);
            by = std::min(y, 0.98f);
            bw = w0 > 0.01f ? limit(w0, 0.02f, 1 - bx) : 0.08f;
            bh = h0 > 0.01f ? limit(h0, 0.02f, 1 - by) : 0.08f;
        } else if (W > 1 && H > 1) {
            bx = std::clamp(x / W, 0.0f, 0.98f);
            by = std::clamp(y / H, 0.0f, 0.98f);
            bw = w0 > 1 ? limit(w0 / W, 0.02f, 1 - bx) : 0.08f;
            bh = h0 > 1 ? limit(h0 / H, 0.02f, 1 - by) : 0.08f;
        } else {
            out.note_lines.push_back(fmt::format("• [批注] {}", body));
            continue;
        }
        models::AssetAnnotation a;
        const std::string own_id = c.id ? eagle_trim_copy(*c.id) : std::string();
        a.id = own_id.empty() ? fmt::format("eag_cmt_{}", i) : fmt::format("eag_{}", *c.id);
        a.x = bx;
        a.y = by;
        a.w = bw;
        a.h = bh;
        a.text = timed ? fmt::format("[{}] {}", label, body) : body;
        a.created_at = c.last_modified.value_or(default_time);
        if (timed) a.timestamp_ms = static_cast<std::uint64_t>(eagle_round_half_away(*c.duration * 1000.0));
        out.annotations.push_back(std::move(a));
    }
    return out;
}

std::string eagle_notes_text(const EagleItemMetadata& item, const std::vector<std::string>& note_lines) {
    std::string notes = eagle_trim_copy(item.annotation);
    if (note_lines.empty()) return notes;
    if (!notes.empty()) notes += "\n\n";
    notes += "## Eagle 评论记录\n";
    for (std::size_t i = 0; i < note_lines.size(); ++i) notes += (i ? "\n" : "") + note_lines[i];
    return notes;
}

std::string eagle_bookmark_markdown(const EagleItemMetadata& item) {
    std::string title = eagle_trim_copy(item.name);
    if (title.empty()) title = item.id;
    const std::string url = eagle_trim_copy(item.url);
    const std::string note = eagle_trim_copy(item.annotation);
    const std::string remark = note.empty() ? std::string() : fmt::format("\n## 备注\n\n{}", note);
    return fmt::format("# {}\n\n- 来源链接：{}\n{}\n", title, url.empty() ? "(无链接)" : url, remark);
}

models::IngestAssetPayload eagle_item_payload(const fs::path& item_dir, const EagleItemMetadata& item,
                                              const EagleItemContext& context) {
    models::IngestAssetPayload p;
    p.provider = "eagle";
    p.origin_type = "import";
    std::string title = eagle_trim_copy(item.name);
    if (title.empty()) title = item.id;
    p.title = title;
    if (auto url = eagle_trim_copy(item.url); !url.empty()) p.source_url = url;
    p.external_file_id = item.id;
    if (auto thumb = find_thumbnail_file(item_dir)) {
        if (auto bytes = [&]() -> std::optional<std::string> {
                try {
                    return read_file_bytes(*thumb, kMaxEagleThumbnailBytes);
                } catch (const std::exception&) {
                    return std::nullopt;
                }
            }();
            bytes && !bytes->empty())
            p.poster_base64 = encoding::base64_encode(*bytes);
    }
    if (auto palette = extract_eagle_palettes(item.palettes); !palette.empty()) p.palette_override = std::move(palette);
    p.width = item.width;
    p.height = item.height;
    if (item.duration && *item.duration > 0)
        p.duration_ms = static_cast<std::uint64_t>(eagle_round_half_away(*item.duration * 1000.0));
    p.source_created_at = item.btime ? item.btime : item.last_modified ? item.last_modified : item.mtime;
    std::vector<std::string> projects;
    if (context.folder_map)
        for (const auto& folder : item.folders)
            if (auto it = context.folder_map->find(folder); it != context.folder_map->end())
                if (std::find(projects.begin(), projects.end(), it->second) == projects.end())
                    projects.push_back(it->second);
    if (!projects.empty()) {
        p.project_id = projects.front();
        p.project_ids = std::move(projects);
    }
    std::vector<std::string> tags;
    for (const auto& t : item.tags)
        if (auto tt = eagle_trim_copy(t); !tt.empty()) tags.push_back(std::move(tt));
    if (!tags.empty()) p.tags = std::move(tags);
    codec::json eagle = codec::json::object();
    eagle["eagleId"] = item.id;
    if (auto ext = derived_ext(item.ext); !ext.empty()) eagle["ext"] = ext;
    if (item.bpm) eagle["bpm"] = *item.bpm;
    if (item.order_value) eagle["orderValue"] = *item.order_value;
    if (item.is_protected) eagle["isProtected"] = *item.is_protected;
    if (item.no_thumbnail) eagle["noThumbnail"] = *item.no_thumbnail;
    if (item.modification_time) eagle["modificationTime"] = *item.modification_time;
    else if (item.mtime) eagle["modificationTime"] = *item.mtime;
    p.extra_meta = codec::json{{"eagle", std::move(eagle)}};
    return p;
}

EagleItemOutcome import_eagle_item(const fs::path& vault_root, SQLite::Database& db, const fs::path& item_dir,
                                   const EagleItemMetadata& item, const EagleItemContext& context) {
    EagleItemOutcome out;
    models::IngestAssetPayload payload = eagle_item_payload(item_dir, item, context);
    const std::string& title = *payload.title;
    const std::string ext = derived_ext(item.ext);

    // The rating, flags, notes and annotations go in with the item's own ingest, so its sidecar
    // is written once (a stored item found again keeps what it has).
    const std::int32_t r = std::clamp(item.star ? *item.star : item.rating.value_or(0), 0, 5);
    const std::int64_t default_time = item.last_modified ? *item.last_modified : item.mtime ? *item.mtime : vault::now_ms();
    EagleComments comments = convert_eagle_comments(item, default_time);
    std::string notes = eagle_notes_text(item, comments.note_lines);
    const std::uint64_t comment_count = comments.note_lines.size() + comments.annotations.size();
    std::optional<vault::BroughtOrganization> organization;
    if (r != 0 || !comments.annotations.empty() || !notes.empty() || item.is_deleted) {
        organization.emplace();
        organization->rating = r;
        organization->is_favorite = r == 5 && context.favorite_five_star;
        organization->is_archived = item.is_deleted;
        if (!notes.empty()) organization->notes = std::move(notes);
        organization->annotations = std::move(comments.annotations);
    }
    const vault::BroughtOrganization* brought = organization ? &*organization : nullptr;

    models::IngestAssetResult result;
    try {
        if (ext == "url") {
            std::string name = title;
            std::replace(name.begin(), name.end(), '/', '_');
            payload.file_name = name + ".md";
            payload.mime_type = "text/markdown";
            result = vault::ingest_asset_bytes_with_edge_override(vault_root, db, payload, eagle_bookmark_markdown(item),
                                                                  std::nullopt, nullptr, brought);
        } else {
            const auto original = find_original_asset_file(item_dir, item);
            if (!original) {
                out.warning = fmt::format("跳过缺少原件的条目：{}", title);
                return out;
            }
            try {
                const OpenedFile file = open_regular_file(*original);
                if (file.st.st_size == 0) throw std::runtime_error("empty");
            } catch (const std::exception&) {
                out.warning = fmt::format("无法读取原件：{}", text::from_utf8_lossy(original->native()));
                return out;
            }
            const std::string file_name = original->filename().native();
            if (text::is_valid_utf8(file_name)) payload.file_name = file_name;
            else payload.file_name = ext.empty() ? title : fmt::format("{}.{}", title, ext);
            const std::string own_ext = original->extension().native();
            payload.mime_type = eagle_mime_for_extension(!own_ext.empty() && text::is_valid_utf8(own_ext) ? own_ext : ext);
            // Large videos are hashed and copied from the file, never held in memory whole.
            result = vault::ingest_asset_file_with_edge_override(vault_root, db, payload, *original, std::nullopt,
                                                                 vault::FileHandover::copy, brought);
        }
    } catch (const std::exception& e) {
        out.warning = fmt::format("导入「{}」失败：{}", title, e.what());
        return out;
    }
    if (result.deduplicated) {
        out.kind = EagleItemOutcome::Kind::deduplicated;
        out.asset_id = result.asset_id;
        return out;
    }
    out.kind = EagleItemOutcome::Kind::imported;
    out.asset_id = result.asset_id;
    out.comments = comment_count;
    return out;
}

}  // namespace brevonix::eagle_import
