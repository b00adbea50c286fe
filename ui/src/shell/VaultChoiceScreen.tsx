import { FolderOpen, FolderPlus, Import } from "lucide-react";
import { useLocalise } from "../i18n/language.ts";

export interface VaultChoiceScreenProps {
  busy: boolean;
  recentVaults: string[];
  onCreate(): void;
  onPickFolder(): void;
  onImportEagle(): void;
  onUseDefault(): void;
  onOpenRecent(path: string): void;
  /** The latest status message: this screen has no status bar of its own. */
  notice?: string | null;
}

/** What the window shows while no vault is configured. */
export function VaultChoiceScreen(props: VaultChoiceScreenProps) {
  const t = useLocalise();
  const choices = [
    [FolderPlus, t("新建翠隼资源库", "New Brevonix Library"), t("自定义名称与位置，快速开启本地暗房", "Choose a name and a place, and start your local darkroom"), props.onCreate],
    [FolderOpen, t("打开已有资源库", "Open a Library"), t("选择本地磁盘、外接 SSD 或 NAS 目录", "Choose a folder on a local disk, an external SSD or a NAS"), props.onPickFolder],
    [Import, t("无损导入 Eagle 库", "Import an Eagle Library"), t("原样继承原件、文件夹、标签与评分", "Keeps the originals, folders, tags and ratings as they are"), props.onImportEagle],
  ] as const;
  return (
    <div className="vault-choice">
      <div className="vault-choice__drag" data-drag-region />
      <section className="vault-choice__card glass-pane studio-slide-enter">
        <img className="vault-choice__mark" src="./brev-mark.png" alt="" />
        <h1 className="font-display">{t("欢迎使用 翠隼（Brevonix）", "Welcome to Brevonix")}</h1>
        <ul className="vault-choice__notes">
          <li>
            <strong>{t("文件完全归你所有：", "Your files are yours: ")}</strong>{t("原件与各自的 meta.json 保存在本地文件夹，不依赖本程序也能读取。", "the originals and their meta.json stay in a local folder, readable without this program.")}
          </li>
          <li>
            <strong>{t("原生兼容网盘、NAS 与 Eagle 无损迁移：", "Cloud drives, NAS and Eagle: ")}</strong>{t("资源库可放在网盘或 NAS 上，Eagle 库以只读方式导入。", "a library can live on a cloud drive or a NAS, and Eagle libraries are imported read-only.")}
          </li>
        </ul>
        <div className="vault-choice__buttons">
          {choices.map(([Icon, title, hint, onClick]) => (
            <button key={title} type="button" className="vault-choice__button" disabled={props.busy} onClick={onClick}>
              <Icon size={18} aria-hidden="true" />
              <span>
                <strong>{title}</strong>
                <small>{hint}</small>
              </span>
            </button>
          ))}
        </div>
        {props.notice && (
          <p className="vault-choice__notice" role="status">
            {props.notice}
          </p>
        )}
        <button type="button" className="link-button" disabled={props.busy} onClick={props.onUseDefault}>
          {t("或直接启用默认目录 (~/Pictures/QuonVault)", "Or use the default folder (~/Pictures/QuonVault)")}
        </button>
        {props.recentVaults.length > 0 && (
          <div className="vault-choice__recent">
            <h2>{t("最近打开的资源库", "Recent Libraries")}</h2>
            {props.recentVaults.map((path) => (
              <button
                key={path}
                type="button"
                className="vault-choice__recent-item"
                disabled={props.busy}
                onClick={() => props.onOpenRecent(path)}
              >
                {path}
              </button>
            ))}
          </div>
        )}
      </section>
    </div>
  );
}
