#include "workflow/auto_organizer.h"

namespace brevonix::automation {

AutoOrganizeOutcome run_auto_organizer_multimodal(const models::AutomationConfig&,
                                                  const std::vector<models::CategoryRecord>&,
                                                  const AutoOrganizeInput&) {
    return {};
}

}  // namespace brevonix::automation
