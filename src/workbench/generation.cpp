#include "workbench/generation.h"

#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>

#include <algorithm>

#include "catalogue/collection_writers.h"
#include "catalogue/collections.h"
#include "catalogue/lineage_cover.h"
#include "cloud/gateway_config.h"
#include "cloud/gateway_task.h"
#include "cloud/local_endpoint.h"
#include "commands/command_target.h"
#include "common/errors.h"
#include "common/ids.h"
#include "common/text.h"
#include "core/core_services.h"
#include "core/dispatcher.h"
#include "db/open.h"
#include "ingest/ingest_core.h"
#include "ingest/public_download.h"
#include "workbench/recipes.h"

namespace brevonix::workbench_compose {

namespace fs = std::filesystem;
using app::CommandArgs;
using app::CommandContext;

namespace {

constexpr std::size_t kMaxInputAssets = 4;
constexpr std::chrono::milliseconds kOutsideOutputTimeLimit{90'000};

std::atomic<bool>& generation_stop_flag() {
    static std::atomic<bool> flag{false};
    return flag;
}

std::string join_generation_texts(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += separator;
        out += parts[i];
    }
    return out;
}

std::string generation_file_extension(std::string_view mime) {
    if (mime.find("video") != std::string_view::npos) return "mp4";
    if (mime.find("webp") != std::string_view::npos) return "webp";
    if (mime.find("jpeg") != std::string_view::npos || mime.find("jpg") != std::string_view::npos) return "jpg";
    return "png";
}

// What the first listed asset gives every result: its project, category and tags.
struct GenerationFiling {
    std::optional<std::string> project_id;
    std::optional<std::string> category_id;
    std::vector<std::string> tags;
};

struct GenerationInputs {
    std::vector<fs::path> files;
    GenerationFiling filing;
};

std::vector<std::string> generation_input_ids(const WorkbenchGenerateRequest& request, const models::StyleKitRecord* kit) {
    std::vector<std::string> ids;
    auto add = [&ids](const std::string& id) {
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    };
    if (request.primary_asset_id) add(*request.primary_asset_id);
    for (const auto& id : request.ref_asset_ids) add(id);
    if (kit)
        for (const auto& id : kit->anchor_asset_ids)
            if (ids.size() < kMaxInputAssets) add(id);
    return ids;
}

GenerationInputs gather_generation_inputs(const fs::path& root, SQLite::Database& db, const std::vector<std::string>& ids) {
    GenerationInputs out;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        try {
            SQLite::Statement q(db, "SELECT file_rel_path, project_id, category_id FROM assets WHERE id = ?1");
            q.bind(1, ids[i]);
            if (!q.executeStep()) continue;
            const fs::path file = root / q.getColumn(0).getString();
            std::error_code ec;
            if (fs::is_regular_file(file, ec)) out.files.push_back(file);
            if (i == 0) {
                if (!q.getColumn(1).isNull()) out.filing.project_id = q.getColumn(1).getString();
                if (!q.getColumn(2).isNull()) out.filing.category_id = q.getColumn(2).getString();
                out.filing.tags = db::fetch_tags_for_asset(db, ids[i]);
            }
        } catch (const std::exception&) {
            // an input that cannot be read is not offered
        }
    }
    return out;
}

// Task outputs and endpoint images on other hosts are outside links: fetched through the
// download guard, never with the gateway's session or the endpoint's key.
vault::DownloadedAsset fetch_outside_link(const std::string& url, const vault::AddressHooks& hooks) {
    const std::string checked = extension_hub::validate_public_download_url(url, hooks);
    vault::DownloadOptions options;
    options.resolve = hooks.resolve;
    options.route = hooks.route;
    options.time_limit = kOutsideOutputTimeLimit;
    options.user_agent = std::string(cloud_compute::kGatewayUserAgent);
    return vault::fetch_guarded(checked, options);
}

cloud_compute::OutsideFetchResult fetch_task_output(const std::string& url, const vault::AddressHooks& hooks) {
    using Outcome = cloud_compute::OutsideFetchResult::Outcome;
    cloud_compute::OutsideFetchResult result;
    try {
        vault::DownloadedAsset got = fetch_outside_link(url, hooks);
        result.outcome = Outcome::kStored;
        result.output.bytes = std::move(got.bytes);
        result.output.mime_type = got.content_type.value_or("image/png");
    } catch (const vault::DownloadFailure& f) {
        using vault::DownloadFault;
        result.detail = f.detail();
        result.outcome = f.fault() == DownloadFault::kStatus                                    ? Outcome::kStatus
                         : f.fault() == DownloadFault::kRead || f.fault() == DownloadFault::kTooLarge ? Outcome::kUnreadable
                                                                                                     : Outcome::kNoAnswer;
    } catch (const AppError& e) {
        result.outcome = Outcome::kNoAnswer;
        result.detail = e.what();
    }
    return result;
}

cloud_compute::GeneratedImage fetch_endpoint_image(const std::string& url, const vault::AddressHooks& hooks) {
    try {
        vault::DownloadedAsset got = fetch_outside_link(url, hooks);
        return cloud_compute::GeneratedImage{std::move(got.bytes), got.content_type.value_or("image/png")};
    } catch (const vault::DownloadFailure& f) {
        if (f.fault() == vault::DownloadFault::kRead || f.fault() == vault::DownloadFault::kTooLarge)
            throw AppError(fmt::format("读取图像字节失败: {}", f.detail()));
        throw AppError(fmt::format("下载返回图像失败: {}", f.detail()));
    } catch (const AppError& e) {
        throw AppError(fmt::format("下载返回图像失败: {}", e.what()));
    }
}

struct GenerationChannelResult {
    std::optional<std::string> remote_task_id;
    std::int64_t quoted_credits = 0;
    std::vector<cloud_compute::GeneratedImage> images;
    std::optional<std::string> revised_prompt;
};

struct GenerationChannelFailure {
    std::string message;
    std::optional<std::string> remote_task_id;
};

// The recipe's post steps on one stored result; answers the asset the result ends as (a step
// that stores a new version moves it there). Their undo entries are not offered: the job as a
// whole is no undoable edit.
std::string run_generation_post_steps(const GenerationContext& ctx, SQLite::Database& db, const std::string& asset_id,
                                      const models::PromptTemplateRecord& recipe, std::vector<std::string>& summary) {
    RecipePostStepsResult ran = execute_recipe_post_steps(ctx.vault_root, db, asset_id, recipe.post_steps, ctx.port, ctx.media_key);
    for (const auto& outcome : ran.outcomes) summary.push_back(fmt::format("{}: {}", outcome.kind, outcome.message));
    return ran.final_asset_id;
}

}  // namespace

StyledPrompt compose_styled_prompt(const std::string& prompt, const std::optional<std::string>& negative_prompt,
                                   const models::StyleKitRecord* kit) {
    StyledPrompt out;
    out.prompt = std::string(text::trim(prompt));
    std::vector<std::string> negatives;
    if (negative_prompt) {
        std::string n(text::trim(*negative_prompt));
        if (!n.empty()) negatives.push_back(std::move(n));
    }
    if (kit) {
        std::vector<std::string> style;
        if (!kit->positive_directives.empty()) style.push_back(join_generation_texts(kit->positive_directives, "，"));
        if (!kit->palette_hexes.empty()) style.push_back(fmt::format("品牌配色参考: {}", join_generation_texts(kit->palette_hexes, " / ")));
        if (!style.empty()) out.prompt += fmt::format("\n[风格规范: {}] {}", kit->name, join_generation_texts(style, "；"));
        if (!kit->negative_guardrails.empty()) negatives.push_back(join_generation_texts(kit->negative_guardrails, "，"));
    }
    if (!negatives.empty()) out.negative_prompt = join_generation_texts(negatives, "；");
    return out;
}

std::string generation_edge_type(const std::string& capability) {
    if (capability == "img2vid") return "cross_modal_derive";
    if (capability == "style_transfer") return "ai_style_transfer";
    if (capability == "inpaint") return "ai_inpaint";
    if (capability == "upscale") return "ai_upscale";
    return "ai_remix_primary";
}

std::string generation_media_type(const std::string& capability) { return capability == "img2vid" ? "video" : "image"; }

WorkbenchGenerateResponse execute_workbench_generate(const GenerationContext& ctx, const WorkbenchGenerateRequest& request) {
    const cloud_compute::ComputeGatewayConfig config = cloud_compute::load_compute_gateway_config(ctx.config_dir);

    std::optional<models::StyleKitRecord> kit;
    if (request.style_kit_id)
        for (auto& k : vault::read_style_kits(ctx.vault_root))
            if (k.id == *request.style_kit_id) {
                kit = std::move(k);
                break;
            }
    const StyledPrompt styled = compose_styled_prompt(request.prompt, request.negative_prompt, kit ? &*kit : nullptr);

    cloud_compute::AiJobRecord job;
    job.id = vault::new_prefixed_id("job");
    job.idempotency_key = fmt::format("bv5_{}", job.id);
    job.channel = request.channel;
    job.capability = request.capability;
    job.model_id = request.model_id;
    job.prompt = styled.prompt;
    job.negative_prompt = styled.negative_prompt;
    job.aspect_ratio = request.aspect_ratio;
    job.primary_asset_id = request.primary_asset_id;
    job.ref_asset_ids = request.ref_asset_ids;
    job.style_kit_id = request.style_kit_id;
    job.recipe_id = request.recipe_id;
    job.workbench_session_id = request.workbench_session_id;
    job.status = "submitting";
    job.created_at = job.updated_at = vault::now_ms();

    GenerationInputs inputs;
    {
        db::PooledDb lease = db::lease_vault_db(ctx.vault_root);
        cloud_compute::insert_ai_job(*lease, job);
        inputs = gather_generation_inputs(ctx.vault_root, *lease, generation_input_ids(request, kit ? &*kit : nullptr));
    }
    const std::string media_type = generation_media_type(request.capability);

    // The channel, with no index connection held while it waits on the network.
    GenerationChannelResult channel;
    std::optional<GenerationChannelFailure> failure;
    try {
        if (request.channel == "kavrino_cloud") {
            cloud_compute::KavrinoTaskInput task;
            task.idempotency_key = job.idempotency_key;
            task.capability = request.capability;
            task.model_id = request.model_id;
            task.prompt = styled.prompt;
            task.aspect_ratio = request.aspect_ratio;
            task.reference_files = inputs.files;
            if (request.mask_abs_path) task.mask_file = fs::path(*request.mask_abs_path);
            cloud_compute::KavrinoTaskOptions options;
            options.poll_interval = ctx.poll_interval;
            options.cancel = ctx.cancel;
            options.fetch_outside = [&ctx](const std::string& url) { return fetch_task_output(url, ctx.outside_hooks); };
            cloud_compute::KavrinoTaskResult r = cloud_compute::invoke_kavrino_cloud_task(config, task, options);
            channel.remote_task_id = std::move(r.remote_task_id);
            channel.quoted_credits = r.quoted_credits;
            channel.images = std::move(r.outputs);
        } else if (request.channel == "local_model") {
            cloud_compute::LocalImageResult r = cloud_compute::invoke_local_openai_compat(
                config, request.model_id, styled.prompt, request.aspect_ratio,
                [&ctx](const std::string& url) { return fetch_endpoint_image(url, ctx.outside_hooks); });
            channel.images.push_back(std::move(r.image));
            channel.revised_prompt = std::move(r.revised_prompt);
        } else {
            failure = GenerationChannelFailure{fmt::format("不支持的直出通道: {}", request.channel), std::nullopt};
        }
    } catch (const cloud_compute::KavrinoTaskError& e) {
        failure = GenerationChannelFailure{e.what(), e.remote_task_id()};
    } catch (const AppError& e) {
        failure = GenerationChannelFailure{e.what(), std::nullopt};
    }

    db::PooledDb lease = db::lease_vault_db(ctx.vault_root);
    SQLite::Database& db = *lease;
    if (failure) {
        // A task given up on keeps its gateway id, so that its result can still be fetched.
        (void)cloud_compute::update_ai_job_status(db, job.id, failure->remote_task_id, std::nullopt, "failed",
                                                  failure->message, {});
        throw AppError(failure->message);
    }

    std::optional<models::PromptTemplateRecord> recipe;
    if (request.recipe_id)
        for (auto& t : vault::read_prompt_templates(ctx.vault_root))
            if (t.id == *request.recipe_id) {
                recipe = std::move(t);
                break;
            }

    WorkbenchGenerateResponse response;
    const std::string edge_type = generation_edge_type(request.capability);
    for (std::size_t n = 0; n < channel.images.size(); ++n) {
        const cloud_compute::GeneratedImage& image = channel.images[n];
        models::IngestAssetPayload payload;
        payload.provider = request.channel == "kavrino_cloud" ? "kavrino" : "local_model";
        payload.origin_type = "ai_iterate";
        payload.media_type = media_type;
        payload.file_name = fmt::format("remix_{}_{}.{}", vault::new_prefixed_id("v"), n + 1, generation_file_extension(image.mime_type));
        payload.title = fmt::format("AI 二创 · {}", request.model_id);
        payload.model = request.model_id;
        payload.parent_asset_id = request.primary_asset_id;
        payload.user_prompt = styled.prompt;
        payload.revised_prompt = channel.revised_prompt;
        payload.mime_type = image.mime_type;
        payload.project_id = inputs.filing.project_id;
        payload.category_id = inputs.filing.category_id;
        if (!inputs.filing.tags.empty()) payload.tags = inputs.filing.tags;

        std::string current;
        try {
            current = vault::ingest_asset_bytes_with_edge_override(ctx.vault_root, db, payload, image.bytes, edge_type).asset_id;
        } catch (const std::exception& e) {
            // The results stored so far stay in the vault and are named in the failed job.
            (void)cloud_compute::update_ai_job_status(db, job.id, channel.remote_task_id, channel.quoted_credits, "failed",
                                                      std::string(e.what()), job.result_asset_ids);
            throw AppError(e.what());
        }

        const std::int64_t linked_at = vault::now_ms();
        for (const auto& ref : request.ref_asset_ids) {
            if (request.primary_asset_id && ref == *request.primary_asset_id) continue;
            try {
                SQLite::Statement q(db,
                                    "INSERT OR IGNORE INTO asset_edges (parent_asset_id, child_asset_id, edge_type, created_at) "
                                    "VALUES (?1, ?2, 'ai_reference', ?3)");
                q.bind(1, ref);
                q.bind(2, current);
                q.bind(3, static_cast<std::int64_t>(linked_at));
                q.exec();
            } catch (const std::exception&) {
                // a reference that is not in the index gets no edge
            }
        }
        try {
            (void)vault::set_lineage_cover_with_undo(ctx.vault_root, db, current);
        } catch (const std::exception&) {
            // the result stays stored; only the cover mark is missing
        }
        if (recipe) {
            try {
                (void)vault::increment_prompt_template_usage(ctx.vault_root, recipe->id, 0);
            } catch (const std::exception&) {
            }
            if (!recipe->post_steps.empty())
                current = run_generation_post_steps(ctx, db, current, *recipe, response.post_steps_summary);
        }
        job.result_asset_ids.push_back(current);
        try {
            response.derived_assets.push_back(db::get_asset_detail(db, ctx.vault_root, current, ctx.port, ctx.media_key));
        } catch (const std::exception&) {
            // listed in the job, left out of the details
        }
    }

    (void)cloud_compute::update_ai_job_status(db, job.id, channel.remote_task_id, channel.quoted_credits, "done", std::nullopt,
                                              job.result_asset_ids);
    if (channel.remote_task_id) job.remote_task_id = channel.remote_task_id;
    job.quoted_credits = channel.quoted_credits;
    job.status = "done";
    job.error_message.reset();
    job.updated_at = vault::now_ms();
    response.job = std::move(job);
    return response;
}

void stop_generation_jobs() { generation_stop_flag().store(true); }

void register_generation_commands(app::CommandTable& table) {
    // In the lane of outside calls: a gateway job may wait two minutes and more on its task.
    table.implement("cmd_workbench_generate_ai", [](CommandContext& ctx, const CommandArgs& args) {
        const auto request = args.get<WorkbenchGenerateRequest>("req");
        const vault::VaultTarget target = vault::copy_vault_target(ctx.core.state);
        GenerationContext context;
        context.vault_root = target.root;
        context.config_dir = target.config_dir;
        context.port = target.port;
        context.media_key = target.media_key;
        context.cancel = &generation_stop_flag();
        WorkbenchGenerateResponse response = execute_workbench_generate(context, request);
        if (!response.derived_assets.empty()) {
            try {
                ctx.core.shell.emit("vault://assets-updated", codec::json(response.derived_assets.front().item.id));
            } catch (const std::exception&) {
                // the results are stored; the gallery finds them when it next reads
            }
        }
        return codec::to_ordered(response);
    });
}

}  // namespace brevonix::workbench_compose
