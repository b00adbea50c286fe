#pragma once
// External image editors found on the machine, and the watches that take an edited file
// back into the vault.
#include <string>
#include <vector>

#include "common/json_codec.h"

namespace brevonix::editors {

struct DetectedEditorApp {
    static constexpr std::string_view kRecordName = "DetectedEditorApp";
    std::string id;
    std::string name;
    std::string app_path;
    std::string kind;

    template <class F>
    void fields(F& f) {
        f.req("id", id);
        f.req("name", name);
        f.req("app_path", app_path);
        f.req("kind", kind);
    }
};

// Computed once per process. The detection belongs to the external-editor round trip,
// which is not part of this build yet: the list is empty.
const std::vector<DetectedEditorApp>& detect_installed_editors_cached();

// Stops every external-editor watch before the vault changes. No watch can exist until the
// external-editor round trip is built, so there is nothing to stop yet.
void clear_all_editor_watches() noexcept;

}  // namespace brevonix::editors
