import { FolderOpen, FolderPlus, Import, Library, X } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { bridgeApi } from "../bridge/bridgeApi.ts";
import { openFileDialog } from "../bridge/dialogs.ts";
import { listenEvent } from "../bridge/events.ts";
import type { EagleImportReport, EagleLibraryPreview, ImportProgressEvent, VaultOverviewState } from "../bridge/records.ts";
import { describeError } from "../errors/structuredError.ts";
import { VAULT_EVENTS } from "../events/eventNames.ts";
import { useLocalise } from "../i18n/language.ts";
import { newImportId } from "./importProgress.ts";
import {
  defaultImportVaultName,
  formatLibraryBytes,
  importReportLine,
  importStatusText,
  importTargetArgs,
  lastPathComponent,
  type LibraryManagerTab,
} from "./libraryManager.ts";
import "./libraryManager.css";

type Api = Pick<typeof bridgeApi, "openOrCreateVault" | "createNewVault" | "inspectEagleLibrary" | "importEagleLibrary" | "getOverview" | "cancelImport">;

export interface LibraryManagerModalProps {
  open: boolean;
  initialTab?: LibraryManagerTab;
  overview: Pick<VaultOverviewState, "vault_name" | "vault_path" | "recent_vaults">;
  /** The vault changed (switched, created or imported into): the new overview and the status text. */
  onVaultChanged(next: VaultOverviewState, status: string): void;
  onRevealVault(): void;
  onClose(): void;
  /** For tests; the window's bridge otherwise. */
  api?: Api;
}

const pick = async (options: Parameters<typeof openFileDialog>[0]) => {
  const chosen = await openFileDialog(options);
  return (Array.isArray(chosen) ? chosen[0] : chosen) ?? null;
};

/** Opening, switching and creating vaults, and the lossless import of an Eagle library. */
export default function LibraryManagerModal(props: LibraryManagerModalProps) {
  const { open, overview, onVaultChanged, onRevealVault, onClose } = props;
  const api: Api = props.api ?? bridgeApi;
  const t = useLocalise();
  const [tab, setTab] = useState<LibraryManagerTab>(props.initialTab ?? "switch");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [vaultName, setVaultName] = useState("我的翠隼资产库");
  const [vaultParent, setVaultParent] = useState("");
  const [seedSamples, setSeedSamples] = useState(false);
  const [eaglePath, setEaglePath] = useState("");
  const [preview, setPreview] = useState<EagleLibraryPreview | null>(null);
  const [target, setTarget] = useState<"current" | "new">("current");
  const [importName, setImportName] = useState("");
  const [importParent, setImportParent] = useState("");
  const [includeDeleted, setIncludeDeleted] = useState(false);
  const [favoriteFiveStar, setFavoriteFiveStar] = useState(true);
  const [report, setReport] = useState<EagleImportReport | null>(null);
  const [progress, setProgress] = useState<ImportProgressEvent | null>(null);
  const running = useRef<string | null>(null);

  useEffect(() => {
    if (!open) return;
    setTab(props.initialTab ?? "switch");
    setError(null);
    setReport(null);
  }, [open, props.initialTab]);

  useEffect(() => {
    let off: (() => void) | null = null;
    let gone = false;
    void listenEvent<ImportProgressEvent>(VAULT_EVENTS.importProgress, (event) => {
      if (event && typeof event === "object" && event.import_id === running.current) setProgress(event);
    }).then((unsubscribe) => (gone ? unsubscribe() : (off = unsubscribe)));
    return () => {
      gone = true;
      off?.();
    };
  }, []);

  useEffect(() => {
    if (!open) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape" && !busy) onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [open, busy, onClose]);

  if (!open) return null;

  const activePath = overview.vault_path ?? "";
  const run = async (work: () => Promise<void>) => {
    setBusy(true);
    setError(null);
    try {
      await work();
    } catch (failure) {
      setError(describeError(failure));
    } finally {
      setBusy(false);
    }
  };

  const switchTo = (path: string) =>
    run(async () => {
      if (path === activePath) return;
      const next = await api.openOrCreateVault(path);
      onVaultChanged(next, t(`已切换至资产库：${next.vault_name || lastPathComponent(path)}`, `Switched library: ${next.vault_name || lastPathComponent(path)}`));
      onClose();
    });

  const browseExisting = async () => {
    const path = await pick({ directory: true, title: t("选择已有的翠隼资产库目录", "Select Existing Library Folder") });
    if (path) await switchTo(path);
  };

  const create = () =>
    run(async () => {
      const name = vaultName.trim();
      if (!name) throw new Error(t("请输入新资源库名称", "Please enter a library name"));
      const next = await api.createNewVault({ parentDir: vaultParent.trim() || null, vaultName: name, seedSamples });
      const shown = next.vault_name || name;
      onVaultChanged(next, t(`已创建并切换至新资源库「${shown}」`, `Created and switched to the new library "${shown}"`));
      onClose();
    });

  const scan = (path = eaglePath) =>
    run(async () => {
      setReport(null);
      try {
        const found = await api.inspectEagleLibrary(path.trim());
        setPreview(found);
        setImportName(defaultImportVaultName(found));
      } catch (failure) {
        setPreview(null);  // no import of a stale preview
        throw failure;
      }
    });

  const pickEagle = async (packaged: boolean) => {
    const path = packaged
      ? await pick({ title: t("选择 Eagle 资源包 (.eaglepack)", "Select Eagle Pack (.eaglepack)"), filters: [{ name: "Eagle Pack", extensions: ["eaglepack", "zip"] }] })
      : await pick({ directory: true, title: t("选择 Eagle 资源库 (.library 文件夹)", "Select Eagle Library (.library folder)") });
    if (!path) return;
    setEaglePath(path);
    await scan(path);
  };

  const startImport = () =>
    run(async () => {
      if (!preview) return;
      const importId = newImportId();
      running.current = importId;
      setProgress(null);
      try {
        const done = await api.importEagleLibrary({
          libraryPath: preview.library_path,
          ...importTargetArgs(preview, { target, newVaultName: importName, newVaultParent: importParent }),
          includeDeleted,
          favoriteFiveStar,
          importId,
        });
        setReport(done);
        onVaultChanged(await api.getOverview(), importStatusText(done, t));
      } catch (failure) {
        // A new vault is made and opened before the import into it runs: after a failed
        // import the studio shows the vault that is open now.
        const now = await api.getOverview().catch(() => null);
        if (now && now.vault_path !== overview.vault_path) {
          const shown = now.vault_name || lastPathComponent(now.vault_path ?? "");
          onVaultChanged(now, t(`已切换至资产库：${shown}`, `Switched library: ${shown}`));
        }
        throw failure;
      } finally {
        running.current = null;
      }
    });

  const tabs: ReadonlyArray<[LibraryManagerTab, string, typeof Library]> = [
    ["switch", t("打开 / 切换库", "Open / Switch"), Library],
    ["create", t("新建资源库", "New Library"), FolderPlus],
    ["eagle", t("无损导入 Eagle 库", "Import Eagle .library"), Import],
  ];

  return (
    <div className="modal-backdrop" onMouseDown={(event) => event.target === event.currentTarget && !busy && onClose()}>
      <div className="library-manager modal-dialog glass-popover" role="dialog" aria-modal="true" aria-label={t("翠隼 资源库管理与迁移中心", "Brevonix Library Manager & Migration")}>
        <header className="library-manager__head">
          <div>
            <h2>{t("翠隼 资源库管理与迁移中心", "Brevonix Library Manager & Migration")}</h2>
            <p>{t("打开、切换或新建本地资源库，或从 Eagle 无损迁移整库。", "Open, switch or create local libraries, or bring a whole Eagle library over.")}</p>
          </div>
          <button type="button" className="icon-button" aria-label={t("关闭", "Close")} disabled={busy} onClick={onClose}>
            <X size={16} />
          </button>
        </header>
        <div className="library-manager__tabs" role="tablist">
          {tabs.map(([id, label, Icon]) => (
            <button key={id} type="button" role="tab" aria-selected={tab === id} className="seg-button" disabled={busy}
              onClick={() => {
                setTab(id);
                setError(null);
              }}>
              <Icon size={14} /> {label}
            </button>
          ))}
        </div>
        <div className="library-manager__body">
          {tab === "switch" && (
            <section>
              <div className="library-manager__active">
                <strong>{overview.vault_name || "QuonVault"}</strong>
                <span className="library-manager__path">{activePath || "~/Pictures/QuonVault"}</span>
                <button type="button" className="seg-button" onClick={onRevealVault}>Finder</button>
                <button type="button" className="seg-button" disabled={busy} onClick={() => void browseExisting()}>
                  <FolderOpen size={14} /> {t("选择已有目录…", "Browse Folder…")}
                </button>
              </div>
              <h3>{t("最近打开的资源库", "Recent Libraries")}</h3>
              {overview.recent_vaults.length === 0 ? (
                <p className="library-manager__muted">{t("暂无历史切换记录", "No recent libraries")}</p>
              ) : (
                <ul className="library-manager__recent">
                  {overview.recent_vaults.map((path) => {
                    const active = path === activePath;
                    return (
                      <li key={path}>
                        <span><strong>{lastPathComponent(path)}</strong> <span className="library-manager__path">{path}</span></span>
                        <button type="button" className="seg-button" disabled={active || busy} onClick={() => void switchTo(path)}>
                          {active ? t("使用中", "Active") : t("切换", "Switch")}
                        </button>
                      </li>
                    );
                  })}
                </ul>
              )}
            </section>
          )}
          {tab === "create" && (
            <form className="library-manager__form" onSubmit={(event) => {
              event.preventDefault();
              void create();
            }}>
              <label>
                {t("新资源库名称", "Library Name")}
                <input value={vaultName} onChange={(event) => setVaultName(event.target.value)} />
              </label>
              <label>
                {t("存放位置（支持本地硬盘、iCloud 或群晖 NAS）", "Location (local disk, cloud drive or NAS)")}
                <span className="library-manager__row">
                  <input value={vaultParent} placeholder={t("~/Pictures（默认图片目录）", "~/Pictures (default)")} onChange={(event) => setVaultParent(event.target.value)} />
                  <button type="button" className="seg-button" disabled={busy} onClick={async () => {
                    const path = await pick({ directory: true, title: t("选择资产库存放位置", "Select Parent Folder") });
                    if (path) setVaultParent(path);
                  }}>{t("选择目录…", "Choose…")}</button>
                </span>
              </label>
              <label className="library-manager__check">
                <input type="checkbox" checked={seedSamples} onChange={(event) => setSeedSamples(event.target.checked)} />
                {t("同时预置 8 类全模态演示样片", "Seed 8-modality sample assets")}
                <span className="library-manager__muted">{t("不勾选将创建完全纯净的空资源库", "Leave it off for an empty library")}</span>
              </label>
              <button type="submit" className="seg-button library-manager__primary" disabled={busy}>{t("立即创建并切换", "Create & Switch")}</button>
            </form>
          )}
          {tab === "eagle" && (
            <section className="library-manager__eagle">
              <p className="library-manager__muted">
                {t("只读无损迁移：原库不动；保留嵌套文件夹（多文件夹归属与备注）、标签群组、智能文件夹、预渲染封面、色板、评论批注、0–5 星评分与来源链接；重复导入自动去重。",
                  "Read-only and lossless: the Eagle library is untouched; nested folders (with multi-folder membership and notes), tag groups, smart folders, rendered thumbnails, palettes, comments, 0–5 star ratings and source links come along; imports again skip what is there.")}
              </p>
              <div className="library-manager__row">
                <input aria-label={t("Eagle 资源库路径", "Eagle library path")} value={eaglePath} placeholder={t("选择或粘贴 .library 目录或 .eaglepack 路径…", "Choose or paste a .library folder or .eaglepack path…")}
                  onChange={(event) => setEaglePath(event.target.value)}
                  onKeyDown={(event) => event.key === "Enter" && eaglePath.trim() && void scan()} />
                {eaglePath.trim() ? (
                  <button type="button" className="seg-button" disabled={busy} onClick={() => void scan()}>{t("扫描解析", "Scan")}</button>
                ) : (
                  <>
                    <button type="button" className="seg-button" disabled={busy} onClick={() => void pickEagle(false)}>{t("选 .library 目录", "Pick .library")}</button>
                    <button type="button" className="seg-button" disabled={busy} onClick={() => void pickEagle(true)}>{t("选 .eaglepack 包", "Pick .eaglepack")}</button>
                  </>
                )}
              </div>
              {preview && (
                <div className="library-manager__preview" data-testid="eagle-preview">
                  <div>
                    <strong>{preview.library_name}</strong> <span className="library-manager__badge">{preview.source_kind === "eaglepack" ? ".eaglepack" : ".library"}</span>{" "}
                    <span className="library-manager__muted">{formatLibraryBytes(preview.total_bytes)}</span>
                  </div>
                  <dl className="library-manager__counts">
                    {([
                      [t("有效作品", "Items"), preview.total_items],
                      [t("嵌套文件夹", "Folders"), preview.folder_count],
                      [t("标签群组", "Tag Groups"), preview.tag_group_count],
                      [t("智能文件夹", "Smart Folders"), preview.smart_folder_count],
                      [t("预渲染封面", "Thumbnails"), preview.thumbnail_count],
                      [t("回收站项", "Trashed"), preview.deleted_items],
                    ] as const).map(([label, value]) => (
                      <div key={label}><dt>{label}</dt><dd>{value}</dd></div>
                    ))}
                  </dl>
                  {preview.locked_folder_count > 0 && (
                    <p className="library-manager__muted">{t(`${preview.locked_folder_count} 个带密码保护的 Eagle 文件夹将作为普通项目导入`, `${preview.locked_folder_count} password-protected Eagle folders will be imported as ordinary projects`)}</p>
                  )}
                  <fieldset className="library-manager__target">
                    <legend>{t("导入目标位置", "Import into")}</legend>
                    <label className="library-manager__check">
                      <input type="radio" name="eagle-target" checked={target === "current"} onChange={() => setTarget("current")} />
                      {t("合并到当前翠隼资源库", "Merge into the current library")} <span className="library-manager__muted">{overview.vault_name || "QuonVault"}</span>
                    </label>
                    <label className="library-manager__check">
                      <input type="radio" name="eagle-target" checked={target === "new"} onChange={() => setTarget("new")} />
                      {t("新建独立翠隼资源库并导入", "Create New Library & Import")} <span className="library-manager__muted">{t("保持与现有库完全隔离", "kept apart from your other libraries")}</span>
                    </label>
                    {target === "new" && (
                      <span className="library-manager__row">
                        <input aria-label={t("新资源库名称", "Library Name")} value={importName} onChange={(event) => setImportName(event.target.value)} />
                        <input aria-label={t("存放位置", "Location")} value={importParent} placeholder="~/Pictures" onChange={(event) => setImportParent(event.target.value)} />
                        <button type="button" className="seg-button" disabled={busy} onClick={async () => {
                          const path = await pick({ directory: true, title: t("选择资产库存放位置", "Select Parent Folder") });
                          if (path) setImportParent(path);
                        }}>{t("目录", "Folder")}</button>
                      </span>
                    )}
                  </fieldset>
                  <label className="library-manager__check">
                    <input type="checkbox" checked={favoriteFiveStar} onChange={(event) => setFavoriteFiveStar(event.target.checked)} />
                    {t("5★ 自动设为星标", "5★ become favourites")}
                  </label>
                  <label className="library-manager__check">
                    <input type="checkbox" checked={includeDeleted} onChange={(event) => setIncludeDeleted(event.target.checked)} />
                    {t("同时导入回收站项", "Also import trashed items")}
                  </label>
                  <div className="library-manager__row">
                    <button type="button" className="seg-button library-manager__primary" disabled={busy} onClick={() => void startImport()}>
                      {busy && running.current ? t("正在无损迁移…", "Importing…") : t(`开始无损导入 (${preview.total_items} 项)`, `Start Import (${preview.total_items} items)`)}
                    </button>
                    {busy && running.current && (
                      <>
                        <span className="library-manager__muted" data-testid="eagle-progress">
                          {progress ? `${progress.processed} / ${progress.total}` : t("准备中…", "Preparing…")}
                        </span>
                        <button type="button" className="seg-button" onClick={() => running.current && void api.cancelImport(running.current)}>{t("停止", "Stop")}</button>
                      </>
                    )}
                  </div>
                </div>
              )}
              {report && (
                <div className="library-manager__report" data-testid="eagle-report">
                  <strong>{report.stopped ? t("Eagle 资源库导入已停止", "Eagle import stopped") : t("Eagle 资源库无损导入完成", "Eagle library imported")}</strong>
                  <p>{importReportLine(report, t)}</p>
                  {report.warnings.length > 0 && (
                    <ul>{report.warnings.slice(0, 4).map((warning) => <li key={warning}>{warning}</li>)}</ul>
                  )}
                  <p className="library-manager__muted">{t("目标库：", "Library: ")}{report.target_vault_path}</p>
                </div>
              )}
            </section>
          )}
          {error && <p className="library-manager__error" role="alert">{error}</p>}
        </div>
      </div>
    </div>
  );
}
