#include "media_tasks/commands.h"

#include "common/ids.h"
#include "core/core_services.h"
#include "core/dispatcher.h"
#include "media_tasks/speech_env.h"
#include "media_tasks/task_registry.h"

namespace brevonix::media_tasks {

void register_media_task_commands(app::CommandTable& table) {
    table.implement("cmd_cancel_media_task", [](app::CommandContext&, const app::CommandArgs& args) {
        return codec::ojson(global_task_registry().cancel_task(args.get<std::string>("taskId")));
    });
    table.implement("cmd_get_whisper_status", [](app::CommandContext&, const app::CommandArgs&) {
        return codec::to_ordered(whisper_engine::check_whisper_status());
    });
    table.implement("cmd_install_whisper_venv", [](app::CommandContext& ctx, const app::CommandArgs& args) {
        const std::string task_id = args.opt<std::string>("taskId").value_or(vault::new_prefixed_id("tsk"));
        return codec::to_ordered(whisper_engine::install_whisper_venv(task_id, &ctx.core.shell));
    });
}

}  // namespace brevonix::media_tasks
