/*
 * Makes new assets out of stored media with ffmpeg, and reads waveforms and strip frames from
 * them. An edit checks its input and looks up its sources, renders into the vault's working
 * folder, then stores the result as a version derived from its source. Storing runs inside
 * report_failure, so a late error still closes the task's progress, and the events of one job
 * share its task id. A trim in overwrite mode is the one edit that replaces an existing file. The
 * handlers at the end pick the vault and pass the result to the page.
 */
#include "commands/media_edits.h"

#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <atomic>
#include <fmt/format.h>
#include <future>
#include <limits>

#include "commands/catalogue.h"
#include "commands/command_target.h"
#include "commands/edit_frame.h"
#include "commands/edit_versions.h"
#include "common/errors.h"
#include "common/file_io.h"
#include "common/ids.h"
#include "common/text.h"
#include "core/core_services.h"
#include "core/dispatcher.h"
#include "db/open.h"
#include "editing/audio_replace.h"
#include "editing/media_concat.h"
#include "editing/media_convert.h"
#include "editing/media_job_support.h"
#include "editing/media_peaks.h"
#include "editing/overwrite.h"
#include "media_tasks/progress_runner.h"
#include "vault/layout.h"

namespace brevonix::vault_editing {

namespace fs = std::filesystem;
using media_tasks::MediaTaskProgressEvent;

namespace {

// Once ffmpeg has finished a job can still fail (reading, storing, the detail): the task list
// then hears how it ended instead of keeping its last "running" line.
template <class Fn>
auto report_failure(app::EventSink* sink, const std::string& task_id, const std::string& kind,
                    const std::string& stage_label, Fn&& fn) {
    // Catches AppError only: an exception of another type passes through without an error event.
    // fn runs at once and on this thread, so the callers' lambdas may capture by reference.
    try {
        return fn();
    } catch (const AppError& e) {
        // The event carries progress 0 and the error's text; the bare throw then passes the
        // original exception on, so the command fails as well.
        media_tasks::emit_task_progress(
            sink, MediaTaskProgressEvent{task_id, kind, "error", 0, stage_label, e.bridge_text(), std::nullopt,
                                         std::nullopt});
        throw;
    }
}

// Belongs after the storing step, because the event carries the id of the stored asset.
void emit_done(app::EventSink* sink, const std::string& task_id, const std::string& kind, std::string label,
               const std::string& asset_id) {
    media_tasks::emit_task_progress(
        sink, MediaTaskProgressEvent{task_id, kind, "done", 100, std::move(label), std::nullopt, 0, asset_id});
}

bool ascii_iequals(std::string_view a, std::string_view b) { return text::to_lower(a) == text::to_lower(b); }

// The rows of the table are keyed by parent, child and type: a repeated link is dropped, and
// a link the index refuses leaves the new asset with its other parents.
void link_extra_parent(SQLite::Database& db, const std::string& parent, const std::string& child, std::int64_t at) {
    // Both callers get here after the new asset is stored, so an exception is swallowed rather
    // than reported as a failed job. The link's type is one that count_cross_modal_edges counts
    // whatever the media types of its two ends.
    try {
        SQLite::Statement q(db,
                            "INSERT OR IGNORE INTO asset_edges (parent_asset_id, child_asset_id, edge_type, created_at) "
                            "VALUES (?1, ?2, 'cross_modal_derive', ?3)");
        q.bind(1, parent);
        q.bind(2, child);
        q.bind(3, at);
        q.exec();
    } catch (const std::exception&) {
    }
}

// What a trim needs to know of its source. The file name and title may be NULL in the index, so
// they stay optional, while a missing media type has already become "video".
struct TrimSourceRow {
    std::string rel_path;
    std::string media_type;
    std::optional<std::string> file_name;
    std::optional<std::string> title;
};

std::optional<std::string> optional_text(const SQLite::Column& c) {
    // Keeps NULL apart from an empty text: only a missing title falls back on the stem in the
    // trim, an empty one is kept.
    if (c.isNull()) return std::nullopt;
    return c.getString();
}

TrimSourceRow trim_source_row(SQLite::Database& db, const std::string& asset_id) {
    SQLite::Statement q(db,
                        "SELECT file_rel_path, COALESCE(NULLIF(media_type, ''), 'video'), file_name, title FROM assets "
                        "WHERE id = ?1");
    q.bind(1, asset_id);
    if (!q.executeStep()) throw AppError(fmt::format("媒体资产不存在: {}", asset_id));
    return TrimSourceRow{q.getColumn(0).getString(), q.getColumn(1).getString(), optional_text(q.getColumn(2)),
                         optional_text(q.getColumn(3))};
}

// The stored file of an asset, for the read-only overviews.
fs::path stored_file_of(const fs::path& vault_root, SQLite::Database& db, const std::string& asset_id) {
    // Only the index is asked; whether the file is still on disk isn't checked here.
    SQLite::Statement q(db, "SELECT file_rel_path FROM assets WHERE id = ?1");
    q.bind(1, asset_id);
    if (!q.executeStep()) throw AppError(fmt::format("资产不存在：{}", asset_id));
    return vault_root / q.getColumn(0).getString();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Trim, GIF and extracted sound

TrimOutcome trim_or_convert_media_asset_with_progress(const fs::path& vault_root, SQLite::Database& db,
                                                      const TrimMediaAssetRequest& request,
                                                      const std::optional<std::string>& task_id_arg,
                                                      app::EventSink* sink) {
    // Runs first, so a bad span fails before ffmpeg is looked up or the index is read. A failure
    // before the render sends no error event and reaches the caller only as an exception.
    check_trim_span(request.start_ms, request.end_ms);
    const fs::path ffmpeg = require_ffmpeg();
    const TrimSourceRow row = trim_source_row(db, request.asset_id);

    const fs::path source = vault_root / row.rel_path;
    const std::string ext = trim_extension(source, row.media_type);
    const std::string stem = trim_stem(row.file_name, row.title);
    const std::string base_title = row.title.value_or(stem);
    const std::string task_id = task_id_arg.value_or(vault::new_prefixed_id("task"));
    const TrimJob job = trim_job_for(request.action);

    // The result stays in scope until the function returns, because the storing step below reads
    // rendered.file.
    const RenderedFile rendered = render_trim(ffmpeg, job, source, ext, request.start_ms, request.end_ms, task_id,
                                              sink, vault::vault_working_folder(vault_root));

    return report_failure(sink, task_id, request.action, "处理失败", [&] {
        TrimOutcome outcome;
        // Only a trim yields the same kind of media as its source. A GIF or an extracted sound
        // requested in overwrite mode therefore still becomes a new asset.
        if (request.action == "trim" && vault::is_overwrite_mode(request.mode)) {
            // The stored file keeps its name; title and cover play no part in place.
            const std::string bytes = read_file_bytes(rendered.file);
            // An undo entry comes back from this branch only; the other one leaves outcome.undo as
            // it was, since the source stays untouched there.
            auto [stored, entry] = overwrite_asset_bytes_with_undo(vault_root, db, request.asset_id, bytes,
                                                                   request.edit_note, "原地裁切媒体片段");
            outcome.asset_id = stored.asset_id;
            outcome.undo = std::move(entry);
        } else {
            DerivedVersion version;
            switch (job) {
            // A trim keeps the source's extension and media type and is linked as a local edit.
            // The other two jobs set a media type of their own and are linked as cross-modal.
            case TrimJob::Trim:
                version.file_name = fmt::format("{}_trim.{}", stem, ext);
                version.mime_type = trim_mime_type(ext, row.media_type);
                version.media_type = row.media_type;
                // Milliseconds become seconds for the reader: 2000 to 5000 gives "2s-5s".
                version.title = fmt::format("{} · 片段 {}s-{}s", base_title, request.start_ms / 1000,
                                            request.end_ms / 1000);
                version.edge_type = "local_edit";
                break;
            case TrimJob::ExtractAudio:
                version.file_name = fmt::format("{}_audio.m4a", stem);
                version.mime_type = "audio/mp4";
                version.media_type = "audio";
                version.title = fmt::format("{} · 抽离音轨", base_title);
                version.edge_type = "cross_modal_derive";
                break;
            case TrimJob::Gif:
                version.file_name = fmt::format("{}_clip.gif", stem);
                version.mime_type = "image/gif";
                version.media_type = "image";
                version.title = fmt::format("{} · GIF 动图", base_title);
                version.edge_type = "cross_modal_derive";
                break;
            }
            // Has to follow the switch, because it replaces the title composed there.
            if (request.title) version.title = *request.title;
            version.edit_note = request.edit_note;
            version.set_as_cover = request.set_as_cover.value_or(false);
            outcome.asset_id =
                ingest_derived_edit_version_file(vault_root, db, request.asset_id, rendered.file, version).asset_id;
        }
        emit_done(sink, task_id, request.action, "处理完成并已入库", outcome.asset_id);
        return outcome;
    });
}

// ---------------------------------------------------------------------------------------------
// Container conversion

db::AssetDetail convert_media_asset(const MediaEditTarget& target, SQLite::Database& db, const std::string& asset_id,
                                    const std::string& target_format, const std::string& task_id,
                                    app::EventSink* sink) {
    const fs::path ffmpeg = require_ffmpeg();
    const db::AssetDetail source = db::get_asset_detail(db, target.vault_root, asset_id, target.port, target.media_key);
    const fs::path source_path = source.file_abs_path;
    const std::string ext_raw = source_path.extension().string();
    // ".MOV" becomes "mov". A missing extension, a lone dot or bytes that aren't UTF-8 count as
    // "mp4".
    const std::string ext = ext_raw.size() > 1 && text::is_valid_utf8(ext_raw)
                                ? text::to_lower(std::string_view(ext_raw).substr(1))
                                : std::string("mp4");
    // Normalised once, since the container check, the render, the plan and the new file name all
    // use it: " MP4 " becomes "mp4".
    const std::string to = text::to_lower(text::trim(target_format));
    const ProbedVideoSpec spec = probe_video_stream_spec(source_path);
    // Decided once and shared by the render, the plan and the edit note, which have to agree on
    // whether the streams were repackaged or re-encoded.
    const bool remux = can_remux_container(ext, spec.codec_name, to);

    const RenderedFile rendered = render_convert(ffmpeg, to, remux, source_path, spec.duration_ms, task_id, sink,
                                                 vault::vault_working_folder(target.vault_root));

    const std::string label = text::to_upper(to);
    return report_failure(sink, task_id, "convert", "转换失败", [&] {
        // Asked only for its MIME and media type; the file to store is the one already rendered,
        // not "out".
        const ConvertPlan plan = convert_plan(to, remux, source_path, "out");
        // Cuts at the last dot: "a.b.mov" gives the stem "a.b". No name, or a name without a dot,
        // gives "media".
        const auto dot = source.item.file_name ? source.item.file_name->rfind('.') : std::string::npos;
        const std::string stem = dot == std::string::npos ? std::string("media") : source.item.file_name->substr(0, dot);
        DerivedVersion version;
        version.file_name = fmt::format("{}.{}", stem, to);
        version.mime_type = plan.mime_type;
        version.media_type = plan.media_type;
        version.title = fmt::format("{} · {}", source.item.title.value_or(stem), label);
        version.edit_note = remux ? fmt::format("无损重封装为 {}", label) : fmt::format("转码为 {}", label);
        // A video that stays a video is a local edit; if the plan names another media type, the
        // link becomes cross-modal.
        version.edge_type = plan.media_type == source.item.media_type ? "local_edit" : "cross_modal_derive";
        const auto stored = ingest_derived_edit_version_file(target.vault_root, db, asset_id, rendered.file, version);
        emit_done(sink, task_id, "convert", fmt::format("已转为 {}", label), stored.asset_id);
        // Read after storing, so the page gets the new asset and not the source loaded above.
        return db::get_asset_detail(db, target.vault_root, stored.asset_id, target.port, target.media_key);
    });
}

// ---------------------------------------------------------------------------------------------
// Concatenation

db::AssetDetail concat_video_assets(const MediaEditTarget& target, SQLite::Database& db,
                                    const std::vector<std::string>& asset_ids, const std::optional<std::string>& title,
                                    const std::string& task_id, app::EventSink* sink) {
    // Counts entries, not distinct ids: [a, a] passes, and the repeated clip is handed to the
    // render twice.
    if (asset_ids.size() < 2) throw AppError("至少需要选择 2 段视频才能拼接成片");
    const fs::path ffmpeg = require_ffmpeg();

    // Keeps the order of the ids. Each clip is looked up and checked before the render starts, so
    // one missing file costs no rendering time.
    std::vector<fs::path> clips;
    for (const std::string& id : asset_ids) {
        SQLite::Statement q(db, "SELECT file_rel_path FROM assets WHERE id = ?1");
        q.bind(1, id);
        if (!q.executeStep()) throw AppError(fmt::format("视频资产不存在：{}", id));
        const fs::path path = target.vault_root / q.getColumn(0).getString();
        // With the error code, a path that can't be examined counts as missing instead of throwing
        // a filesystem error.
        std::error_code ec;
        if (!fs::is_regular_file(path, ec)) throw AppError(fmt::format("视频源文件缺失：{}", path_text(path)));
        clips.push_back(path);
    }
    // The probes never fail and most of their time is the prober starting: a few run side by side.
    std::vector<ProbedVideoSpec> specs(clips.size());
    {
        // specs has its full size before the workers start and each index is handed out once, so
        // they write to separate elements and need no lock.
        std::atomic<std::size_t> next{0};
        auto prober = [&] {
            // A worker takes the next index until it gets one past the end. With 3 clips the
            // indices 0 to 2 are probed, and the three workers stop on 3, 4 and 5.
            for (std::size_t i; (i = next.fetch_add(1)) < clips.size();) specs[i] = probe_video_stream_spec(clips[i]);
        };
        std::vector<std::future<void>> probers;
        // Two clips start two workers, nine start four. The async policy runs them on threads of
        // their own instead of putting the work off until get.
        for (std::size_t n = 0; n < std::min<std::size_t>(clips.size(), 4); ++n)
            probers.push_back(std::async(std::launch::async, prober));
        // Waits for the workers before specs is read below; they hold next and specs by reference
        // and must not outlive this block.
        for (auto& p : probers) p.get();
    }
    std::uint64_t total_ms = 0;
    for (const ProbedVideoSpec& spec : specs) {
        const std::uint64_t d = spec.duration_ms;
        // Adds with a ceiling: when d is larger than the room left, the total becomes the maximum
        // instead of wrapping round to a small number. Durations of 4000 and 6000 give 10000.
        total_ms = d > std::numeric_limits<std::uint64_t>::max() - total_ms ? std::numeric_limits<std::uint64_t>::max()
                                                                             : total_ms + d;
    }

    const ConcatRender render = render_concat(ffmpeg, clips, specs, total_ms, task_id, sink,
                                              vault::vault_working_folder(target.vault_root));

    return report_failure(sink, task_id, kConcatKind, "拼接失败", [&] {
        // Whether the clips were joined losslessly is known only from the render's result, so
        // these texts are made afterwards.
        const std::string method = render.lossless ? "无损直拼" : "自动对齐重编码";
        // A title of blanks counts as none, and the default with the number of clips is used.
        const std::string_view given = title ? text::trim(*title) : std::string_view();
        DerivedVersion version;
        version.file_name = fmt::format("concat_{}clips.mp4", clips.size());
        version.mime_type = "video/mp4";
        version.media_type = "video";
        version.title = given.empty() ? fmt::format("分镜拼接成片（{} 段）", clips.size()) : std::string(given);
        version.edit_note = fmt::format("拼接 {} 段视频（{}）", clips.size(), method);
        version.edge_type = "cross_modal_derive";
        // The first clip is the parent the version is stored under; the loop below therefore
        // starts at 1 and links the others.
        const auto stored =
            ingest_derived_edit_version_file(target.vault_root, db, asset_ids.front(), render.output.file, version);
        const std::int64_t now = vault::now_ms();
        for (std::size_t i = 1; i < asset_ids.size(); ++i) link_extra_parent(db, asset_ids[i], stored.asset_id, now);
        emit_done(sink, task_id, kConcatKind, fmt::format("拼接完成（{}）", method), stored.asset_id);
        return db::get_asset_detail(db, target.vault_root, stored.asset_id, target.port, target.media_key);
    });
}

// ---------------------------------------------------------------------------------------------
// New sound track

db::AssetDetail replace_video_audio(const MediaEditTarget& target, SQLite::Database& db, const std::string& video_id,
                                    const std::string& audio_id, const std::optional<std::string>& mode,
                                    const std::string& task_id, app::EventSink* sink) {
    const fs::path ffmpeg = require_ffmpeg();
    const db::AssetDetail video = db::get_asset_detail(db, target.vault_root, video_id, target.port, target.media_key);
    const db::AssetDetail audio = db::get_asset_detail(db, target.vault_root, audio_id, target.port, target.media_key);
    const ProbedVideoSpec spec = probe_video_stream_spec(video.file_abs_path);
    // No mode, or a word other than "mix" in whatever case, means replacing the sound.
    const bool mix_asked = mode && ascii_iequals(*mode, "mix");

    // Mixing needs a sound track in the video, so a silent one goes the replacing way even when
    // mixing was asked for. The codec test is needed because the result is stored as an mp4.
    const RenderedFile rendered =
        render_replace_audio(ffmpeg, video.file_abs_path, audio.file_abs_path, mix_asked && spec.has_audio,
                             mp4_holds_video_codec(spec.codec_name), spec.duration_ms, task_id, sink,
                             vault::vault_working_folder(target.vault_root));

    return report_failure(sink, task_id, "replace_audio", "配音合成失败", [&] {
        DerivedVersion version;
        version.file_name = "voiced_video.mp4";
        version.mime_type = "video/mp4";
        version.media_type = "video";
        version.title = fmt::format("{} · 换配音版", video.item.title.value_or(video.item.id));
        version.edit_note =
            fmt::format("{}音频：{}", mix_asked ? "混入" : "替换", audio.item.title.value_or(audio.item.id));
        version.edge_type = "cross_modal_derive";
        const auto stored = ingest_derived_edit_version_file(target.vault_root, db, video_id, rendered.file, version);
        // The video is the main parent; the sound is added as a second one, so the new asset leads
        // back to both.
        link_extra_parent(db, audio_id, stored.asset_id, vault::now_ms());
        emit_done(sink, task_id, "replace_audio", "配音合成完成", stored.asset_id);
        return db::get_asset_detail(db, target.vault_root, stored.asset_id, target.port, target.media_key);
    });
}

// ---------------------------------------------------------------------------------------------
// Waveform and filmstrip

std::vector<float> extract_audio_peaks(const fs::path& vault_root, SQLite::Database& db, const std::string& asset_id,
                                       std::uint64_t buckets) {
    const fs::path ffmpeg = require_ffmpeg();
    return audio_peaks_of(ffmpeg, stored_file_of(vault_root, db, asset_id), buckets);
}

std::vector<std::string> extract_video_strip_frames(const fs::path& vault_root, SQLite::Database& db,
                                                    const std::string& asset_id, std::uint64_t count) {
    const fs::path ffmpeg = require_ffmpeg();
    const fs::path source = stored_file_of(vault_root, db, asset_id);
    // The file is looked up once and serves both the probe, which gives the duration, and the
    // frame reader.
    return strip_frames_of(ffmpeg, source, probe_video_stream_spec(source).duration_ms, count);
}

}  // namespace brevonix::vault_editing

namespace brevonix::vault {

namespace {

using app::CommandArgs;
using app::CommandContext;

// Hands out values, not references into the shared state, so a long render keeps the vault it
// began with even if the state changes meanwhile.
vault_editing::MediaEditTarget edit_target(SharedState& state) {
    const VaultTarget t = copy_vault_target(state);
    return vault_editing::MediaEditTarget{t.root, t.port, t.media_key};
}

codec::ojson announce(CommandContext& ctx, const db::AssetDetail& detail) {
    // The edit is stored by now, so a failing event must not turn the answer into an error; hence
    // the catch for everything.
    try {
        ctx.core.shell.emit("vault://assets-updated", codec::json(detail.item.id));
    } catch (...) {
        // the gallery re-reads when it is next shown
    }
    return codec::to_ordered(detail);
}

}  // namespace

// The trim goes through run_asset_edit, which also takes its undo entry. The other three edits
// open a database and announce their result themselves, and the two readers change no asset and
// announce nothing.
void register_media_edit_commands(app::CommandTable& table) {
    table.implement("cmd_trim_or_convert_media_asset", [](CommandContext& ctx, const CommandArgs& args) {
        const auto request = args.get<vault_editing::TrimMediaAssetRequest>("request");
        const auto task_id = args.opt<std::string>("taskId");
        return run_asset_edit(
            ctx,
            [&](const VaultTarget& target, SQLite::Database& db) {
                auto outcome = vault_editing::trim_or_convert_media_asset_with_progress(target.root, db, request,
                                                                                        task_id, &ctx.core.shell);
                // Carries an undo entry only when the trim overwrote its asset.
                return EditResult{std::move(outcome.asset_id), std::move(outcome.undo)};
            },
            EditEvents::kAssetsUpdated);
    });
    table.implement("cmd_convert_media_asset", [](CommandContext& ctx, const CommandArgs& args) {
        const auto target = edit_target(ctx.core.state);
        const std::string task_id = task_id_or_new(args);
        SQLite::Database db = db::open_vault_db(target.vault_root);
        // The arguments are decoded before the conversion is entered, so a bad one fails before
        // ffmpeg starts.
        return announce(ctx, vault_editing::convert_media_asset(target, db, args.get<std::string>("assetId"),
                                                                args.get<std::string>("targetFormat"), task_id,
                                                                &ctx.core.shell));
    });
    table.implement("cmd_concat_video_assets", [](CommandContext& ctx, const CommandArgs& args) {
        const auto ids = args.get<std::vector<std::string>>("assetIds");
        const auto target = edit_target(ctx.core.state);
        const std::string task_id = task_id_or_new(args);
        SQLite::Database db = db::open_vault_db(target.vault_root);
        return announce(ctx, vault_editing::concat_video_assets(target, db, ids, args.opt<std::string>("title"),
                                                                task_id, &ctx.core.shell));
    });
    table.implement("cmd_replace_video_audio", [](CommandContext& ctx, const CommandArgs& args) {
        const auto target = edit_target(ctx.core.state);
        const std::string task_id = task_id_or_new(args);
        SQLite::Database db = db::open_vault_db(target.vault_root);
        return announce(ctx, vault_editing::replace_video_audio(
                                 target, db, args.get<std::string>("videoAssetId"),
                                 args.get<std::string>("audioAssetId"), args.opt<std::string>("mode"), task_id,
                                 &ctx.core.shell));
    });
    table.implement("cmd_extract_audio_peaks", [](CommandContext& ctx, const CommandArgs& args) {
        const auto target = edit_target(ctx.core.state);
        SQLite::Database db = db::open_vault_db(target.vault_root);
        // 80 buckets when the page names no number; an explicit 0 is passed on as 0.
        const auto peaks = vault_editing::extract_audio_peaks(target.vault_root, db, args.get<std::string>("assetId"),
                                                              args.opt<std::uint64_t>("buckets").value_or(80));
        return codec::ojson(peaks);
    });
    table.implement("cmd_extract_video_strip_frames", [](CommandContext& ctx, const CommandArgs& args) {
        const auto target = edit_target(ctx.core.state);
        SQLite::Database db = db::open_vault_db(target.vault_root);
        // 8 frames unless the page names a number. The frames are the answer itself, so there is
        // no task id and no progress event.
        return codec::ojson(vault_editing::extract_video_strip_frames(
            target.vault_root, db, args.get<std::string>("assetId"), args.opt<std::uint64_t>("count").value_or(8)));
    });
}

}  // namespace brevonix::vault
