#include "services/commands.h"

#include "services/account.h"
#include "services/clipboard_watch.h"
#include "services/perf_cache.h"
#include "services/updater.h"

namespace brevonix::services {

void register_services_commands(app::CommandTable& table) {
    perf_cache::register_perf_cache_commands(table);
    clipboard_watch::register_clipboard_watch_commands(table);
    updater::register_updater_commands(table);
    account::register_account_commands(table);
}

}  // namespace brevonix::services
