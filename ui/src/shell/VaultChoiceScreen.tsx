import { FolderOpen, FolderPlus, Import } from "lucide-react";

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
  const choices = [
    [FolderPlus, "新建翠隼资源库", "自定义名称与位置，快速开启本地暗房", props.onCreate],
    [FolderOpen, "打开已有资源库", "选择本地磁盘、外接 SSD 或 NAS 目录", props.onPickFolder],
    [Import, "无损导入 Eagle 库", "原样继承原件、文件夹、标签与评分", props.onImportEagle],
  ] as const;
  return (
    <div className="vault-choice">
      <div className="vault-choice__drag" data-drag-region />
      <section className="vault-choice__card glass-pane studio-slide-enter">
        <img className="vault-choice__mark" src="./brev-mark.png" alt="" />
        <h1 className="font-display">欢迎使用 翠隼（Brevonix）</h1>
        <ul className="vault-choice__notes">
          <li>
            <strong>文件完全归你所有：</strong>原件与各自的 meta.json 保存在本地文件夹，不依赖本程序也能读取。
          </li>
          <li>
            <strong>原生兼容网盘、NAS 与 Eagle 无损迁移：</strong>资源库可放在网盘或 NAS 上，Eagle 库以只读方式导入。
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
          或直接启用默认目录 (~/Pictures/QuonVault)
        </button>
        {props.recentVaults.length > 0 && (
          <div className="vault-choice__recent">
            <h2>最近打开的资源库</h2>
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
