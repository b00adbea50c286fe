#pragma once
// Payloads that arrive from outside carry their content inline (text or base64) or as a
// link; this turns them into content bytes and hands them to the ingest core.
#include <filesystem>

#include "ingest/download_guard.h"
#include "models/ingest_payload.h"

namespace brevonix::vault {

// Takes the first of `text_content`, `file_base64`, `image_base64` and `download_url` that
// is present and not empty. A link must be an absolute http or https URL whose host the
// guard accepts; its download fills `file_name` (from the link's last path segment) and
// `mime_type` (from Content-Type) when the payload has none. Then opens the vault's index
// and runs the ingest core. Blocks on the download and the ingest: run it off the threads
// that must stay responsive. Throws AppError with the messages of the content checks, the
// download guard, the index or the ingest core.
models::IngestAssetResult resolve_and_ingest(const std::filesystem::path& vault_root,
                                             models::IngestAssetPayload payload,
                                             const DownloadOptions& download = {});

}  // namespace brevonix::vault
