#include "app/media_commands.h"

#include "common/atomic_write.h"

namespace brevonix::app {

void register_media_commands(CommandTable& table) {
    table.implement("cmd_write_base64_file", [](CommandContext&, const CommandArgs& args) {
        media::write_base64_file(args.get<std::string>("destPath"), args.get<std::string>("dataBase64"));
        return codec::ojson();
    });
}

}  // namespace brevonix::app
