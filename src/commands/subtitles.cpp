#include "commands/subtitles.h"

#include <SQLiteCpp/Statement.h>
#include <stdlib.h>

#include <cerrno>
#include <fmt/format.h>

#include "catalogue/sidecar_writes.h"
#include "commands/command_target.h"
#include "commands/edit_versions.h"
#include "common/atomic_write.h"
#include "common/errors.h"
#include "common/file_io.h"
#include "common/ids.h"
#include "common/io_error.h"
#include "common/text.h"
#include "core/core_services.h"
#include "core/dispatcher.h"
#include "db/asset_texts.h"
#include "db/open.h"
#include "media/media_probe.h"
#include "media_tasks/progress_runner.h"
#include "media_tasks/speech_env.h"
#include "media_tasks/speech_worker.h"
#include "media_tasks/task_registry.h"

namespace brevonix::whisper_engine {

namespace fs = std::filesystem;
using media_tasks::MediaTaskProgressEvent;

namespace {

constexpr const char* kBurnKind = "burn_subtitles";
constexpr const char* kAssetsUpdated = "vault://assets-updated";

// A fresh private folder in the system's temporary directory, removed with its content.
class JobTempDir {
public:
    explicit JobTempDir(std::string_view error_template) {
        std::string pattern = (fs::temp_directory_path() / "brevonix-media-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw AppError(fmt::vformat(error_template, fmt::make_format_args(IoError::from_errno(errno).what())));
        path_ = pattern;
    }
    ~JobTempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    JobTempDir(const JobTempDir&) = delete;
    JobTempDir& operator=(const JobTempDir&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

fs::path require_ffmpeg() {
    auto ffmpeg = media_multimodal::find_media_binary("ffmpeg");
    if (!ffmpeg) throw AppError(errors::err_ffmpeg_missing());
    return *ffmpeg;
}

void emit_assets_updated(app::EventSink* sink, const std::string& asset_id) {
    if (!sink) return;
    try {
        sink->emit(kAssetsUpdated, codec::json(asset_id));
    } catch (...) {
        // the gallery re-reads when it is next shown
    }
}

// Once ffmpeg has finished, a job can still fail (reading, storing, the detail): the task
// list then hears how it ended instead of keeping the last "running" line.
template <class Fn>
auto finish_or_report(app::EventSink* sink, const std::string& task_id, const std::string& kind,
                      const std::string& stage_label, Fn&& fn) {
    try {
        return fn();
    } catch (const AppError& e) {
        const bool cancelled = std::string_view(e.what()) == "语音转写已由用户取消";
        media_tasks::emit_task_progress(
            sink, MediaTaskProgressEvent{task_id, kind, cancelled ? "cancelled" : "error", 0,
                                         cancelled ? "已取消任务并清理半成品" : stage_label,
                                         cancelled ? std::nullopt : std::optional<std::string>(e.bridge_text()),
                                         std::nullopt, std::nullopt});
        throw;
    }
}

std::string display_title(const db::AssetDetail& d) { return d.item.title.value_or(d.item.id); }

// Stored assets are read as local files only: a playlist in the vault never makes ffmpeg
// fetch addresses.
std::vector<std::string> local_input(const std::string& path) {
    return {"-protocol_whitelist", "file,pipe", "-i", path};
}

}  // namespace

std::string file_stem_or(const std::string& file_name, std::string_view fallback) {
    const auto dot = file_name.rfind('.');
    if (dot == std::string::npos) return std::string(fallback);
    return file_name.substr(0, dot);
}

// ---------------------------------------------------------------------------------------------
// Transcription

bool update_parent_transcript_index(const fs::path& vault_root, SQLite::Database& db, const std::string& parent_id,
                                    const std::string& transcript) {
    if (text::trim(transcript).empty()) return false;
    std::string rel_path;
    try {
        SQLite::Statement q(db, "SELECT file_rel_path FROM assets WHERE id = ?1");
        q.bind(1, parent_id);
        if (!q.executeStep()) return false;
        rel_path = q.getColumn(0).getString();
    } catch (const std::exception&) {
        return false;
    }
    const std::string excerpt(text::take_chars(transcript, 360));
    std::int64_t words = 0;
    for (std::size_t pos = 0; pos < transcript.size();)
        if (!text::is_whitespace(text::next_code_point(transcript, pos))) ++words;
    try {
        // The full-text row follows the column through the table's triggers; the excerpt is
        // derived from the text when rows are read.
        vault::IndexSavepoint both(db);
        SQLite::Statement u(db, "UPDATE assets SET word_count = ?1 WHERE id = ?2");
        u.bind(1, words);
        u.bind(2, parent_id);
        u.exec();
        db::set_extracted_text(db, parent_id, transcript);
        both.release();
    } catch (const std::exception&) {
        // the search text stays as it was; the subtitle asset is stored all the same
    }
    try {
        const fs::path sidecar = (vault_root / rel_path).parent_path() / "meta.json";
        codec::json doc = codec::json::parse(read_file_bytes(sidecar));
        if (doc.is_object()) {
            doc["extracted_text"] = transcript;
            doc["text_excerpt"] = excerpt;
            media::write_atomic_impl(sidecar, doc.dump(2), false);
        }
    } catch (const std::exception&) {
        // a missing or foreign sidecar keeps its content
    }
    return true;
}

TranscribeResult transcribe_media_asset(const JobTarget& target, const std::string& asset_id,
                                        const std::optional<std::string>& model_arg,
                                        const std::optional<std::string>& language_arg, const std::string& task_id,
                                        app::EventSink* sink) {
    // Only readiness matters here; the interpreter search of the full status is not needed.
    if (!whisper_installed()) throw AppError(errors::err_whisper_not_installed());
    const fs::path ffmpeg = require_ffmpeg();
    const fs::path venv = whisper_venv_dir();
    const fs::path script = provide_worker_script(venv);

    const std::string model = [&] {
        const std::string_view m = model_arg ? text::trim(*model_arg) : std::string_view();
        return m.empty() ? std::string("small") : std::string(m);
    }();
    const std::string language = language_arg ? std::string(text::trim(*language_arg)) : std::string("auto");

    db::AssetDetail source;
    {
        SQLite::Database db = db::open_vault_db(target.vault_root);
        source = db::get_asset_detail(db, target.vault_root, asset_id, target.port, target.media_key);
    }

    // The id stays registered between the extraction and the recognition, so that a cancel
    // between the two still stops the job.
    media_tasks::TaskHold hold(task_id, std::string(kTranscribeKind));
    JobTempDir temp("无法创建临时目录：{}");
    const fs::path wav = temp.path() / "audio_16k.wav";
    media_tasks::PartialFileGuard wav_guard(wav);
    std::vector<std::string> args = local_input(source.file_abs_path);
    args.insert(args.end(), {"-vn", "-ac", "1", "-ar", "16000", "-c:a", "pcm_s16le", wav.string()});
    media_tasks::run_ffmpeg_with_progress(ffmpeg, args, source.item.duration_ms, task_id, kTranscribeKind,
                                          "正在提取 16kHz 单声道音频…", sink);

    return finish_or_report(sink, task_id, kTranscribeKind, "语音转写失败", [&] {
        const WorkerOutcome outcome = run_speech_worker(
            WorkerRequest{venv_python(venv), script, wav, model, language, task_id, asset_id}, sink);

        const std::string srt = cues_to_srt(outcome.cues);
        const std::string transcript = cues_transcript(outcome.cues);
        const std::string name = source.item.file_name.value_or("media");
        SQLite::Database db = db::open_vault_db(target.vault_root);
        vault_editing::DerivedVersion version;
        version.file_name = fmt::format("{}.{}.srt", file_stem_or(name, name), language_file_tag(outcome.language));
        version.mime_type = "application/x-subrip";
        version.media_type = "subtitle";
        version.title = fmt::format("{} · AI 字幕 ({})", display_title(source), outcome.language);
        version.edit_note = fmt::format("Whisper {} 本地转写（{} 条）", model, outcome.cues.size());
        version.edge_type = "cross_modal_derive";
        const auto stored = vault_editing::ingest_derived_edit_version(target.vault_root, db, asset_id, srt, version);

        TranscribeResult result;
        result.parent_transcript_updated = update_parent_transcript_index(target.vault_root, db, asset_id, transcript);
        result.subtitle_asset =
            db::get_asset_detail(db, target.vault_root, stored.asset_id, target.port, target.media_key);
        result.cue_count = static_cast<std::uint32_t>(outcome.cues.size());
        result.language = outcome.language;

        media_tasks::emit_task_progress(
            sink, MediaTaskProgressEvent{task_id, kTranscribeKind, "done", 100,
                                         fmt::format("转写完成：生成 {} 条字幕", outcome.cues.size()), std::nullopt,
                                         0, stored.asset_id});
        emit_assets_updated(sink, stored.asset_id);
        return result;
    });
}

// ---------------------------------------------------------------------------------------------
// Burn-in

std::string subtitles_filter_for(const std::string& path_text) {
    std::string escaped;
    for (char c : path_text) {
        if (c == '\\') escaped += "\\\\";
        else if (c == ':') escaped += "\\:";
        else if (c == '\'') escaped += "\\'";
        else escaped += c;
    }
    return fmt::format("subtitles='{}':force_style='FontSize=20,Outline=1.5,Shadow=0.6'", escaped);
}

db::AssetDetail burn_subtitles_into_video(const JobTarget& target, const std::string& video_asset_id,
                                          const std::string& subtitle_asset_id, const std::string& task_id,
                                          app::EventSink* sink) {
    const fs::path ffmpeg = require_ffmpeg();
    if (!ffmpeg_supports_subtitles_filter(ffmpeg))
        throw AppError("当前本机 ffmpeg 未编译 libass/subtitles 滤镜，建议安装 `sudo apt install ffmpeg`");

    db::AssetDetail video, subtitle;
    {
        SQLite::Database db = db::open_vault_db(target.vault_root);
        video = db::get_asset_detail(db, target.vault_root, video_asset_id, target.port, target.media_key);
        subtitle = db::get_asset_detail(db, target.vault_root, subtitle_asset_id, target.port, target.media_key);
    }

    JobTempDir temp("{}");
    const fs::path sub_copy = temp.path() / "burn_sub.srt";
    std::error_code ec;
    fs::copy_file(subtitle.file_abs_path, sub_copy, fs::copy_options::overwrite_existing, ec);
    if (ec) throw AppError(fmt::format("复制临时字幕失败：{}", IoError::from_errno(ec.value()).what()));
    const fs::path output = temp.path() / "burned.mp4";
    media_tasks::PartialFileGuard output_guard(output);

    std::vector<std::string> args = local_input(video.file_abs_path);
    args.insert(args.end(), {"-vf", subtitles_filter_for(text::from_utf8_lossy(sub_copy.native())), "-c:v", "libx264",
                             "-preset", "fast", "-crf", "20", "-c:a", "copy", "-movflags", "+faststart",
                             output.string()});
    const std::string stage = "正在烧录硬字幕至视频…";
    media_tasks::run_ffmpeg_with_progress(ffmpeg, args, video.item.duration_ms, task_id, kBurnKind, stage, sink);

    return finish_or_report(sink, task_id, kBurnKind, stage, [&] {
        std::string bytes;
        try {
            bytes = read_file_bytes(output);
        } catch (const std::exception& e) {
            throw AppError(fmt::format("读取烧录视频失败：{}", e.what()));
        }
        output_guard.keep();
        vault_editing::DerivedVersion version;
        version.file_name = fmt::format("{}_subbed.mp4", file_stem_or(video.item.file_name.value_or("video.mp4"), "video"));
        version.mime_type = "video/mp4";
        version.media_type = "video";
        version.title = fmt::format("{} · 硬字幕成片", display_title(video));
        version.edit_note = "ffmpeg libass 烧录硬字幕";
        version.edge_type = "local_edit";
        SQLite::Database db = db::open_vault_db(target.vault_root);
        const auto stored = vault_editing::ingest_derived_edit_version(target.vault_root, db, video_asset_id, bytes, version);
        db::AssetDetail detail = db::get_asset_detail(db, target.vault_root, stored.asset_id, target.port, target.media_key);
        media_tasks::emit_task_progress(sink, MediaTaskProgressEvent{task_id, kBurnKind, "done", 100, "硬字幕成片已归档",
                                                                     std::nullopt, 0, stored.asset_id});
        emit_assets_updated(sink, stored.asset_id);
        return detail;
    });
}

// ---------------------------------------------------------------------------------------------
// Translation

db::AssetDetail translate_subtitle_asset(const JobTarget& target, const SubtitleTranslateRequest& request) {
    db::AssetDetail source;
    std::string text;
    {
        SQLite::Database db = db::open_vault_db(target.vault_root);
        source = db::get_asset_detail(db, target.vault_root, request.asset_id, target.port, target.media_key);
    }
    try {
        text = read_file_bytes(source.file_abs_path);
    } catch (const std::exception& e) {
        throw AppError(fmt::format("读取字幕文件失败：{}", e.what()));
    }
    if (!text::is_valid_utf8(text)) throw AppError("读取字幕文件失败：stream did not contain valid UTF-8");
    const std::vector<Cue> cues = parse_srt_cues(text);
    if (cues.empty()) throw AppError("字幕文件中未解析到有效时间轴条目");

    const std::vector<Cue> translated = translate_cues(cues, request);

    vault_editing::DerivedVersion version;
    version.file_name = fmt::format("{}.{}.srt", file_stem_or(source.item.file_name.value_or("subtitles.srt"), "sub"),
                                    translation_language_tag(request.target_language));
    version.mime_type = "application/x-subrip";
    version.media_type = "subtitle";
    version.title = fmt::format("{} · {} 译本", display_title(source), request.target_language);
    version.edit_note = fmt::format("批量翻译为 {} ({} 条)", request.target_language, cues.size());
    version.edge_type = "local_edit";
    SQLite::Database db = db::open_vault_db(target.vault_root);
    const auto stored =
        vault_editing::ingest_derived_edit_version(target.vault_root, db, request.asset_id, cues_to_srt(translated), version);
    return db::get_asset_detail(db, target.vault_root, stored.asset_id, target.port, target.media_key);
}

}  // namespace brevonix::whisper_engine

namespace brevonix::vault {

namespace {

whisper_engine::JobTarget job_target(SharedState& state) {
    const VaultTarget t = copy_vault_target(state);
    return whisper_engine::JobTarget{t.root, t.port, t.media_key};
}

}  // namespace

void register_subtitle_commands(app::CommandTable& table) {
    table.implement("cmd_transcribe_media_asset", [](app::CommandContext& ctx, const app::CommandArgs& args) {
        const auto target = job_target(ctx.core.state);
        return codec::to_ordered(whisper_engine::transcribe_media_asset(
            target, args.get<std::string>("assetId"), args.opt<std::string>("model"), args.opt<std::string>("language"),
            task_id_or_new(args), &ctx.core.shell));
    });
    table.implement("cmd_burn_subtitles_into_video", [](app::CommandContext& ctx, const app::CommandArgs& args) {
        const auto target = job_target(ctx.core.state);
        return codec::to_ordered(whisper_engine::burn_subtitles_into_video(
            target, args.get<std::string>("videoAssetId"), args.get<std::string>("subtitleAssetId"), task_id_or_new(args),
            &ctx.core.shell));
    });
    table.implement("cmd_translate_subtitle_asset", [](app::CommandContext& ctx, const app::CommandArgs& args) {
        const auto request = args.get<whisper_engine::SubtitleTranslateRequest>("request");
        const auto target = job_target(ctx.core.state);
        const db::AssetDetail detail = whisper_engine::translate_subtitle_asset(target, request);
        try {
            ctx.core.shell.emit("vault://assets-updated", codec::json(detail.item.id));
        } catch (...) {
            // the gallery re-reads when it is next shown
        }
        return codec::to_ordered(detail);
    });
}

}  // namespace brevonix::vault
