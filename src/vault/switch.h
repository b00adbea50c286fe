#pragma once
// Changing the vault the running program works on: open any folder (creating the vault in
// it when needed), or create a new named vault, then make it current.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "vault/overview.h"

namespace brevonix {
class SharedState;
}

namespace brevonix::vault {

// Under `$HOME/Pictures`: the first existing of the older default names, else "QuonVault".
// Throws AppError("Cannot resolve HOME directory") without a home folder.
std::filesystem::path default_vault_folder();

// The name a new vault gets: trimmed, with / \ : * ? " < > | replaced by "_". Nothing when
// it is empty, consists only of dots (".", "..") or holds a NUL character.
std::optional<std::string> sanitize_vault_name(std::string_view name);

// Under the state's write lock: the vault becomes current with this name, the undo history
// is emptied, the path goes to the front of the recent list (at most 8, no repeats),
// `config.json` and `control.json` are rewritten (their failures are not reported), and the
// overview is built. Throws AppError when the overview cannot be built; the vault is then
// current all the same.
VaultOverviewState make_vault_current(SharedState& state, const std::filesystem::path& vault_root,
                                      std::string vault_name);

// `path` as given when it is not blank (untrimmed), else the default vault folder;
// initialised (Part of the layout) before the lock is taken, so a failure leaves the
// previous vault current.
VaultOverviewState open_or_create_vault(SharedState& state, const std::optional<std::string>& path);

// Creates "<parent>/<sanitised name>" (parent: as given when not blank, else
// `$HOME/Pictures`), initialises it, names its manifest, seeds the sample project when asked
// and the vault has no live asset, and makes it current. Throws AppError:
// "请输入有效的资源库名称", "Cannot resolve HOME directory", "创建资源库目录失败：{}", or the
// initialisation's and the switch's errors.
VaultOverviewState create_new_vault(SharedState& state, const std::optional<std::string>& parent_dir,
                                    const std::string& vault_name, bool seed_samples);

}  // namespace brevonix::vault
