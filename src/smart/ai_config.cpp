#include "smart/ai_config.h"

#include "common/atomic_write.h"
#include "common/file_io.h"

namespace brevonix::smart_organize {

std::string default_ai_provider() { return "ollama"; }
std::string default_ai_base_url() { return "http://127.0.0.1:11434/v1"; }
std::string default_ai_model() { return "qwen2.5vl:7b"; }

SmartAiConfig load_smart_ai_config(const std::filesystem::path& config_dir) {
    try {
        return codec::parse<SmartAiConfig>(read_file_bytes(config_dir / kSmartAiFileName));
    } catch (const std::exception&) {
        // Deliberately silent: a message quoting the file could carry the key.
        return {};
    }
}

void write_smart_ai_config(const std::filesystem::path& config_dir, const SmartAiConfig& config) {
    media::write_atomic_impl(config_dir / kSmartAiFileName, codec::pretty(config), /*private_file=*/true);
}

}  // namespace brevonix::smart_organize
