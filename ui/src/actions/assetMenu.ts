import type { AssetListItem, JsonObject } from "../bridge/records.ts";
import { describeError } from "../errors/structuredError.ts";
import { assetDisplayTitle } from "../media/assetDisplay.ts";
import type { ActionMenuEntry } from "./ActionMenu.tsx";
import { kindOf, writeClipboardText, type AssetActions } from "./useAssetActions.ts";

const text = (value: unknown) => (typeof value === "string" ? value : "");
const num = (value: unknown) => (typeof value === "number" ? value : 0);
const idOf = (row: JsonObject) => String(row.id ?? "");

const WORKFLOW = [
  ["draft", "草稿 (Draft)"],
  ["review", "待审 (Review)"],
  ["ready", "待发 (Ready)"],
  ["published", "已发 (Published)"],
] as const;

/** What the root does for the entries that reach beyond one operation. */
export interface AssetMenuHooks {
  actions: AssetActions;
  showStatus(message: string): void;
  selectAsset(id: string): void;
  clearMultiSelection(): void;
  expandInspectorAndRename(): void;
  openQuickAssign(targets: AssetListItem[]): void;
  openQuickTag(targets: AssetListItem[]): void;
  addToRemixTray(rows: AssetListItem[]): void;
  /** Views of other parts of the interface: their entries show only when offered. */
  openViewer?(mode: "view" | "annotate", compareIds?: string[]): void;
  exportToComputer?(rows: AssetListItem[]): void;
  openBatchDelivery?(): void;
  openStudioShare?(): void;
  distillRecipe?(assetId: string): void;
  pluginEntries?(asset: AssetListItem, multi: boolean): ActionMenuEntry[];
}

export interface AssetMenuInput {
  asset: AssetListItem;
  multiSelection: readonly string[];
  items: readonly AssetListItem[];
  scopeMode: string;
  projects: readonly JsonObject[];
  detectedEditors: readonly JsonObject[];
  wasdNavigation?: boolean;
}

function run(hooks: AssetMenuHooks, work: () => Promise<unknown>, failure?: string) {
  return () =>
    void work().catch((error: unknown) => {
      if (failure) hooks.showStatus(`${failure}：${describeError(error)}`);
    });
}

/** The entries of the asset context menu for asset A, in their order and under their conditions. */
export function assetMenuEntries(input: AssetMenuInput, hooks: AssetMenuHooks): ActionMenuEntry[] {
  const { asset, items, scopeMode } = input;
  const { actions } = hooks;
  const id = idOf(asset);
  const multi = input.multiSelection.length >= 2 && input.multiSelection.includes(id);
  const ids = multi ? [...input.multiSelection] : [id];
  const n = ids.length;
  const byId = new Map(items.map((row) => [idOf(row), row]));
  const loaded = ids.map((x) => byId.get(x)).filter((row): row is AssetListItem => row !== undefined);
  const kind = kindOf(asset);
  const inTrash = scopeMode === "trash";
  const entries: ActionMenuEntry[] = [];

  if (multi && hooks.openViewer) {
    entries.push({ id: "side-by-side", label: `并排比选 (${Math.min(4, n)} 项)`, shortcut: "Space", onClick: () => hooks.openViewer?.("view", ids.slice(0, 4)) });
  }
  if (multi) {
    const videos = loaded.filter((row) => kindOf(row).kind === "video").map(idOf);
    if (videos.length >= 2) {
      entries.push({
        id: "concat-videos",
        label: `按顺序拼接为成片（${videos.length} 段 · 保留血缘）`,
        onClick: run(
          hooks,
          async () => {
            hooks.showStatus(`正在拼接 ${videos.length} 段视频为成片…`);
            const detail = await actions.concatVideos(videos);
            const item = (detail.item ?? {}) as AssetListItem;
            hooks.clearMultiSelection();
            await actions.refresh(idOf(item));
            hooks.showStatus(`✓ 已拼接成片「${assetDisplayTitle(item)}」并保留双亲血缘`);
          },
          "视频拼接失败",
        ),
      });
    }
  }
  if (!multi) {
    if (hooks.openViewer) {
      entries.push({ id: "open-viewer", label: kind.viewerActionLabel, shortcut: "Space", onClick: () => { hooks.selectAsset(id); hooks.openViewer?.("view"); } });
      if (kind.canAnnotate) {
        entries.push({ id: "annotate", label: "框选局部改图标注", shortcut: "C", onClick: () => { hooks.selectAsset(id); hooks.openViewer?.("annotate"); } });
      }
    }
    const batchId = text(asset.batch_id);
    if (batchId && num(asset.batch_size) >= 2 && !inTrash) {
      const sameBatch = items.filter((row) => text(row.batch_id) === batchId);
      if (sameBatch.length >= 2 && hooks.openViewer) {
        entries.push({
          id: "batch-compare",
          label: `同批四宫格并排比选 (${sameBatch.length} 项)`,
          dividerBefore: true,
          onClick: () => hooks.openViewer?.("view", sameBatch.slice(0, 4).map(idOf)),
        });
      }
      entries.push({
        id: "batch-pick-winner",
        label: `留此项，汰同批其余 ${Math.max(1, num(asset.batch_size) - 1)} 项`,
        dividerBefore: !(sameBatch.length >= 2 && hooks.openViewer),
        onClick: run(
          hooks,
          async () => {
            const [count] = await actions.pickBatchWinner(id);
            hooks.showStatus(`已设为星标定稿并淘汰同批其余 ${count} 项（Ctrl+Z 可一键撤回整组）`);
          },
          "批次定稿失败",
        ),
      });
    }
  }

  entries.push({
    id: "rating-strip",
    label: multi ? `批量评星 (${n})` : "快速评分",
    dividerBefore: true,
    ratingStrip: {
      value: multi ? 0 : num(asset.rating),
      onChange: (r) =>
        void (multi
          ? actions.batchUpdate(ids, { rating: r }, r === 0 ? `已清除 ${n} 项评分` : `已将 ${n} 项评为 ${r}★`)
          : actions.updateOne(id, { rating: r })),
    },
  });

  const projectChildren: ActionMenuEntry[] = input.projects.map((project) => ({
    id: `assign-proj-${idOf(project)}`,
    label: text(project.name),
    badge: String(num(project.asset_count)),
    checked: multi ? undefined : text(asset.project_id) === idOf(project),
    onClick: () =>
      void (multi
        ? actions.batchUpdate(ids, { project_id: idOf(project) }, `已将 ${n} 项归入「${text(project.name)}」`)
        : actions.updateOne(id, { project_id: idOf(project) })),
  }));
  projectChildren.push({
    id: "assign-modal",
    label: "打开归类与分类浮窗…",
    shortcut: "F",
    dividerBefore: input.projects.length > 0,
    onClick: () => hooks.openQuickAssign(multi ? loadedOrIds(loaded, ids) : [asset]),
  });
  entries.push({ id: "assign-submenu", label: multi ? `归类到项目 (${n} 项)` : "归类到项目", children: projectChildren });

  const current = text(asset.workflow_status) || "draft";
  entries.push({
    id: "workflow-submenu",
    label: "作品交付进度",
    children: WORKFLOW.map(([status, label]) => ({
      id: `wf-${status}`,
      label,
      checked: multi ? undefined : current === status,
      onClick: multi
        ? run(
            hooks,
            async () => {
              await Promise.all(ids.map((x) => actions.updateMetaQuiet(x, { workflow_status: status })));
              await actions.refresh();
              hooks.showStatus(`已更新 ${n} 项进度为 ${label}`);
            },
            "更新交付进度失败",
          )
        : () => void actions.updateOne(id, { workflow_status: status }),
    })),
  });

  entries.push({
    id: "tag",
    label: multi ? `快速打标 (${n} 项)` : "快速打标",
    shortcut: "T",
    onClick: () => hooks.openQuickTag(multi ? loadedOrIds(loaded, ids) : [asset]),
  });
  const favorite = asset.is_favorite === true;
  entries.push({
    id: "fav",
    label: favorite ? "取消星标收藏" : "设为星标收藏",
    shortcut: input.wasdNavigation ? "Shift+F" : "S",
    onClick: () =>
      void (multi
        ? actions.batchUpdate(ids, { is_favorite: !favorite }, `已更新 ${n} 项星标状态`)
        : actions.updateOne(id, { is_favorite: !favorite })),
  });

  if (!multi) {
    entries.push({ id: "reveal-finder-top", label: "在文件管理器中显示源文件", dividerBefore: true, onClick: () => void actions.reveal(id) });
    entries.push({ id: "rename", label: "重命名作品标题", shortcut: "F2", onClick: () => { hooks.selectAsset(id); hooks.expandInspectorAndRename(); } });
    const openWith: ActionMenuEntry[] = [{ id: "open-finder", label: kind.finderLabel, onClick: () => void actions.reveal(id) }];
    for (const editor of input.detectedEditors) {
      openWith.push({
        id: `open-ed-${text(editor.id)}`,
        label: `使用 ${text(editor.name)} 精修`,
        onClick: () => void actions.openInEditor(id, text(editor.app_path), text(editor.name)),
      });
    }
    if (text(asset.canonical_url)) {
      openWith.push({ id: "locate-conv", label: "定位到原 AI 对话位置", dividerBefore: true, onClick: () => void actions.locateConversation(asset) });
    }
    entries.push({ id: "open-with-submenu", label: "打开方式", children: openWith });
    const copy: ActionMenuEntry[] = [
      {
        id: "copy-smart",
        label: kind.isRasterImage
          ? "复制原图到剪贴板"
          : kind.canCopyText
            ? "复制完整正文 / 源码"
            : kind.kind === "presentation"
              ? "复制演示文稿大纲"
              : "复制标题与路径",
        shortcut: "Ctrl+C",
        onClick: run(hooks, () => actions.smartCopy(asset), "复制失败"),
      },
    ];
    const prompt = text(asset.user_prompt) || text(asset.revised_prompt);
    if (prompt) {
      copy.push({
        id: "copy-prompt",
        label: "复制完整提示词 (Prompt)",
        onClick: () => void writeClipboardText(prompt).then((ok) => ok && hooks.showStatus("已复制提示词到剪贴板")),
      });
    }
    copy.push({
      id: "copy-path",
      label: "复制本地文件路径",
      onClick: run(hooks, async () => {
        const detail = await actions.detailFor(id);
        const path = text(detail?.file_abs_path);
        if (path && (await writeClipboardText(path))) hooks.showStatus("已复制本地文件路径");
      }),
    });
    if (text(asset.canonical_url)) {
      copy.push({
        id: "copy-url",
        label: "复制原始对话链接",
        onClick: () => void writeClipboardText(text(asset.canonical_url)).then((ok) => ok && hooks.showStatus("已复制原始对话链接")),
      });
    }
    entries.push({ id: "copy-submenu", label: "复制", children: copy });
  }

  const remixable = multi ? loaded.some((row) => kindOf(row).canRemix) : kind.canRemix;
  if (remixable) {
    entries.push({
      id: "remix",
      label: multi ? `加入 AI 续创参考台 (${n})` : "加入 AI 续创参考台",
      dividerBefore: true,
      onClick: () => hooks.addToRemixTray(multi ? loaded : [asset]),
    });
    if (!multi && hooks.distillRecipe) {
      entries.push({ id: "distill-recipe", label: "一键提炼为可复用提示词模板", onClick: () => hooks.distillRecipe?.(id) });
    }
  }

  const lineage: ActionMenuEntry[] = [];
  if (!multi && num(asset.version_count) > 1) {
    lineage.push({ id: "set-lineage-cover", label: "设为此版本族的封面定稿", onClick: () => void actions.setLineageCover(id, "已设为当前版本族封面定稿") });
  }
  if (multi ? loaded.some((row) => num(row.version_count) > 1) : num(asset.version_count) > 1) {
    lineage.push({
      id: "detach-lineage",
      label: multi ? `拆分为独立作品 (${n} 项)` : "拆分为独立作品",
      onClick: run(
        hooks,
        async () => {
          const count = await actions.detachFromLineage(ids);
          await actions.refresh(id);
          hooks.showStatus(`已将 ${count} 项拆分为平级独立作品`);
        },
        "拆分版本失败",
      ),
    });
  }
  if (multi) {
    lineage.push({
      id: "merge-lineage",
      label: "归入同一创作脉络（以首项为起点）",
      onClick: run(
        hooks,
        async () => {
          const [target, ...others] = ids;
          const count = await actions.mergeIntoLineage(others, target!);
          hooks.clearMultiSelection();
          await actions.refresh(target);
          hooks.showStatus(`已将 ${count + 1} 项作品归入同一创作脉络`);
        },
        "归入创作脉络失败",
      ),
    });
  }
  if (lineage.length > 0) entries.push({ id: "lineage-submenu", label: "创作脉络", dividerBefore: true, children: lineage });

  if (hooks.exportToComputer) {
    entries.push({
      id: "export-to-computer",
      label: multi ? `导出到电脑… (${n} 项)` : "导出到电脑…",
      shortcut: "Ctrl+E",
      dividerBefore: lineage.length === 0,
      onClick: () => {
        if (!multi) hooks.selectAsset(id);
        hooks.exportToComputer?.(multi ? loaded : [asset]);
      },
    });
  }

  const deliver: ActionMenuEntry[] = [];
  if (hooks.openBatchDelivery) {
    deliver.push({
      id: "batch-delivery",
      label: multi ? `商业交付打包 / 脱敏 (${n} 项)` : "商业交付打包… (Ctrl+Shift+E)",
      onClick: () => {
        if (!multi) hooks.selectAsset(id);
        hooks.openBatchDelivery?.();
      },
    });
  }
  if (hooks.openStudioShare) {
    deliver.push({
      id: "studio-share",
      label: multi ? "生成印相样张 / 离线提案画廊" : "生成提示词分享卡 / 离线提案",
      onClick: () => {
        if (!multi) hooks.selectAsset(id);
        hooks.openStudioShare?.();
      },
    });
  }
  if (!multi) {
    deliver.push({ id: "share-to-ai", label: "打包发给 AI（关键帧 + 上下文）", dividerBefore: deliver.length > 0, onClick: () => void actions.shareToAi(id) });
    deliver.push({ id: "eagle", label: "一键推送到 Eagle", onClick: () => void actions.pushToEagle(id) });
  }
  if (deliver.length > 0) entries.push({ id: "deliver-submenu", label: "商业交付打包 / 分享", children: deliver });

  const plugins = hooks.pluginEntries?.(asset, multi) ?? [];
  if (plugins.length > 0) {
    entries.push({
      id: "plugins-submenu",
      label: "插件与 CLI 扩展",
      badge: String(plugins.length),
      children: plugins.map((entry) => ({ ...entry, dividerBefore: false })),
    });
  }

  if (!inTrash) {
    entries.push({
      id: "trash",
      label: multi ? `批量移入回收站 (${n})` : "移入回收站",
      shortcut: "Del",
      danger: true,
      dividerBefore: true,
      onClick: () =>
        void (multi
          ? actions.batchUpdate(ids, { is_archived: true }, `已将 ${n} 项移入回收站（Ctrl+Z 可撤回）`, true)
          : actions.updateOne(id, { is_archived: true }, "已移入回收站（Ctrl+Z 可撤回）")),
    });
  } else {
    entries.push({
      id: "restore",
      label: multi ? `批量恢复 (${n})` : "恢复到资产库",
      dividerBefore: true,
      onClick: () =>
        void (multi
          ? actions.batchUpdate(ids, { is_archived: false }, `已恢复 ${n} 项资产`, true)
          : actions.updateOne(id, { is_archived: false }, "已恢复到资产库")),
    });
  }
  return entries;
}

function loadedOrIds(loaded: AssetListItem[], ids: string[]): AssetListItem[] {
  const byId = new Map(loaded.map((row) => [idOf(row), row]));
  return ids.map((x) => byId.get(x) ?? ({ id: x } as AssetListItem));
}
