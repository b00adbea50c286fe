#include "workbench/mask_composite.h"

#include <fmt/format.h>

#include "common/atomic_write.h"
#include "common/errors.h"
#include "common/ids.h"
#include "common/io_error.h"
#include "common/text.h"
#include "workbench/primitives.h"

namespace brevonix::workbench_compose {

namespace fs = std::filesystem;

SaveMaskCompositeResponse save_inpaint_mask_composite(const fs::path& vault_root, SQLite::Database& db,
                                                      const SaveMaskCompositeRequest& request, std::uint16_t port,
                                                      const std::string& media_key) {
    const AssetSourceContext source = resolve_asset_source_context(vault_root, db, request.asset_id);
    const std::string mask = decode_b64_payload(request.mask_png_base64);
    // Whatever the client sends becomes a file in the vault: only a PNG within the ingest's
    // limits is written.
    check_payload_png(mask, "蒙版");

    const fs::path folder = working_folder_for(vault_root, source.file_abs_path);
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) throw AppError(fmt::format("创建蒙版缓存目录失败: {}", os_error_text(ec.value())));
    const fs::path target = folder / fmt::format("inpaint_mask_{}.png", vault::new_prefixed_id("msk"));
    try {
        media::write_atomic_impl(target, mask, false);
    } catch (const std::exception& e) {
        throw AppError(fmt::format("写入蒙版失败: {}", e.what()));
    }

    SaveMaskCompositeResponse out;
    out.mask_abs_path = text::from_utf8_lossy(target.string());
    if (request.composite_png_base64 && request.save_composite_as_version) {
        const std::string composite = decode_b64_payload(*request.composite_png_base64);
        check_payload_png(composite, "标注合成图");
        NewVersionSpec spec;
        spec.file_name_template = "callout_{}.png";
        spec.title = derived_title(source.title, "涂鸦标注参考");
        spec.tags = source.tags;
        spec.user_prompt = request.note ? request.note : source.user_prompt;
        spec.default_edge_type = "local_edit";
        out.derived_composite_asset =
            store_as_new_version(vault_root, db, request.asset_id, source, composite, spec, port, media_key);
    }
    return out;
}

}  // namespace brevonix::workbench_compose
