#include "services/editors.h"

namespace brevonix::editors {

const std::vector<DetectedEditorApp>& detect_installed_editors_cached() {
    static const std::vector<DetectedEditorApp> detected;
    return detected;
}

void clear_all_editor_watches() noexcept {}

}  // namespace brevonix::editors
