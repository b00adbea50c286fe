import { blankAssetRow } from "../bridge/blankRecords.ts";
import type { AssetListItem, DetectedEditorApp, ProjectRecord } from "../bridge/records.ts";
import { describeError } from "../errors/structuredError.ts";
import { assetDisplayTitle } from "../media/assetDisplay.ts";
import type { ActionMenuEntry } from "./ActionMenu.tsx";
import { kindOf, writeClipboardText, type AssetActions } from "./useAssetActions.ts";
import { tr } from "../i18n/language.ts";

const WORKFLOW = [
  ["draft", "草稿 (Draft)", "Draft"],
  ["review", "待审 (Review)", "In Review"],
  ["ready", "待发 (Ready)", "Ready"],
  ["published", "已发 (Published)", "Published"],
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
  projects: readonly ProjectRecord[];
  detectedEditors: readonly DetectedEditorApp[];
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
  const id = asset.id;
  const multi = input.multiSelection.length >= 2 && input.multiSelection.includes(id);
  const ids = multi ? [...input.multiSelection] : [id];
  const n = ids.length;
  const byId = new Map(items.map((row) => [row.id, row]));
  const loaded = ids.map((x) => byId.get(x)).filter((row): row is AssetListItem => row !== undefined);
  const kind = kindOf(asset);
  const inTrash = scopeMode === "trash";
  const entries: ActionMenuEntry[] = [];

  if (multi && hooks.openViewer) {
    entries.push({ id: "side-by-side", label: tr(`并排比选 (${Math.min(4, n)} 项)`, `Compare Side by Side (${Math.min(4, n)})`), shortcut: "Space", onClick: () => hooks.openViewer?.("view", ids.slice(0, 4)) });
  }
  if (multi) {
    const videos = loaded.filter((row) => kindOf(row).kind === "video").map((row) => row.id);
    if (videos.length >= 2) {
      entries.push({
        id: "concat-videos",
        label: tr(`按顺序拼接为成片（${videos.length} 段 · 保留血缘）`, `Join in Order into One Film (${videos.length} clips · keeps lineage)`),
        onClick: run(
          hooks,
          async () => {
            hooks.showStatus(tr(`正在拼接 ${videos.length} 段视频为成片…`, `Joining ${videos.length} clips into one film…`));
            const detail = await actions.concatVideos(videos);
            const item = detail.item;
            hooks.clearMultiSelection();
            await actions.refresh(item.id);
            hooks.showStatus(tr(`✓ 已拼接成片「${assetDisplayTitle(item)}」并保留双亲血缘`, `✓ Joined into “${assetDisplayTitle(item)}”, lineage kept`));
          },
          tr("视频拼接失败", "Joining the videos failed"),
        ),
      });
    }
  }
  if (!multi) {
    if (hooks.openViewer) {
      entries.push({ id: "open-viewer", label: kind.viewerActionLabel, shortcut: "Space", onClick: () => { hooks.selectAsset(id); hooks.openViewer?.("view"); } });
      if (kind.canAnnotate) {
        entries.push({ id: "annotate", label: tr("框选局部改图标注", "Mark a Region to Change"), shortcut: "C", onClick: () => { hooks.selectAsset(id); hooks.openViewer?.("annotate"); } });
      }
    }
    const batchId = asset.batch_id ?? "";
    if (batchId && asset.batch_size >= 2 && !inTrash) {
      const sameBatch = items.filter((row) => (row.batch_id ?? "") === batchId);
      if (sameBatch.length >= 2 && hooks.openViewer) {
        entries.push({
          id: "batch-compare",
          label: tr(`同批四宫格并排比选 (${sameBatch.length} 项)`, `Compare the Batch Side by Side (${sameBatch.length})`),
          dividerBefore: true,
          onClick: () => hooks.openViewer?.("view", sameBatch.slice(0, 4).map((row) => row.id)),
        });
      }
      entries.push({
        id: "batch-pick-winner",
        label: tr(`留此项，汰同批其余 ${Math.max(1, asset.batch_size - 1)} 项`, `Keep This, Discard the Other ${Math.max(1, asset.batch_size - 1)} of the Batch`),
        dividerBefore: !(sameBatch.length >= 2 && hooks.openViewer),
        onClick: run(
          hooks,
          async () => {
            const [count] = await actions.pickBatchWinner(id);
            hooks.showStatus(tr(`已设为星标定稿并淘汰同批其余 ${count} 项（Ctrl+Z 可一键撤回整组）`, `Set as the favourite final and discarded the other ${count} of the batch (Ctrl+Z undoes the whole group)`));
          },
          tr("批次定稿失败", "Choosing the batch final failed"),
        ),
      });
    }
  }

  entries.push({
    id: "rating-strip",
    label: multi ? tr(`批量评星 (${n})`, `Rate All (${n})`) : tr("快速评分", "Quick Rating"),
    dividerBefore: true,
    ratingStrip: {
      value: multi ? 0 : asset.rating,
      onChange: (r) =>
        void (multi
          ? actions.batchUpdate(ids, { rating: r }, r === 0 ? tr(`已清除 ${n} 项评分`, `Cleared the rating of ${n} items`) : tr(`已将 ${n} 项评为 ${r}★`, `Rated ${n} items ${r}★`))
          : actions.updateOne(id, { rating: r })),
    },
  });

  const projectChildren: ActionMenuEntry[] = input.projects.map((project) => ({
    id: `assign-proj-${project.id}`,
    label: project.name,
    badge: String(project.asset_count),
    checked: multi ? undefined : (asset.project_id ?? "") === project.id,
    onClick: () =>
      void (multi
        ? actions.batchUpdate(ids, { project_id: project.id }, tr(`已将 ${n} 项归入「${project.name}」`, `Filed under “${project.name}”: ${n} items`))
        : actions.updateOne(id, { project_id: project.id })),
  }));
  projectChildren.push({
    id: "assign-modal",
    label: tr("打开归类与分类浮窗…", "Open the Filing Popover…"),
    shortcut: "F",
    dividerBefore: input.projects.length > 0,
    onClick: () => hooks.openQuickAssign(multi ? loadedOrIds(loaded, ids) : [asset]),
  });
  entries.push({ id: "assign-submenu", label: multi ? tr(`归类到项目 (${n} 项)`, `File under Project (${n})`) : tr("归类到项目", "File under Project"), children: projectChildren });

  const current = asset.workflow_status || "draft";
  entries.push({
    id: "workflow-submenu",
    label: tr("作品交付进度", "Delivery Stage"),
    children: WORKFLOW.map(([status, zh, en]) => ({
      id: `wf-${status}`,
      label: tr(zh, en),
      checked: multi ? undefined : current === status,
      onClick: multi
        ? run(
            hooks,
            async () => {
              await Promise.all(ids.map((x) => actions.updateMetaQuiet(x, { workflow_status: status })));
              await actions.refresh();
              hooks.showStatus(tr(`已更新 ${n} 项进度为 ${zh}`, `Set ${n} items to ${en}`));
            },
            tr("更新交付进度失败", "Updating the delivery stage failed"),
          )
        : () => void actions.updateOne(id, { workflow_status: status }),
    })),
  });

  entries.push({
    id: "tag",
    label: multi ? tr(`快速打标 (${n} 项)`, `Quick Tag (${n})`) : tr("快速打标", "Quick Tag"),
    shortcut: "T",
    onClick: () => hooks.openQuickTag(multi ? loadedOrIds(loaded, ids) : [asset]),
  });
  const favorite = asset.is_favorite === true;
  entries.push({
    id: "fav",
    label: favorite ? tr("取消星标收藏", "Remove from Favourites") : tr("设为星标收藏", "Add to Favourites"),
    shortcut: input.wasdNavigation ? "Shift+F" : "S",
    onClick: () =>
      void (multi
        ? actions.batchUpdate(ids, { is_favorite: !favorite }, tr(`已更新 ${n} 项星标状态`, `Updated the favourite mark of ${n} items`))
        : actions.updateOne(id, { is_favorite: !favorite })),
  });

  if (!multi) {
    entries.push({ id: "reveal-finder-top", label: tr("在文件管理器中显示源文件", "Show the File in File Manager"), dividerBefore: true, onClick: () => void actions.reveal(id) });
    entries.push({ id: "rename", label: tr("重命名作品标题", "Rename"), shortcut: "F2", onClick: () => { hooks.selectAsset(id); hooks.expandInspectorAndRename(); } });
    const openWith: ActionMenuEntry[] = [{ id: "open-finder", label: kind.finderLabel, onClick: () => void actions.reveal(id) }];
    for (const editor of input.detectedEditors) {
      openWith.push({
        id: `open-ed-${editor.id}`,
        label: tr(`使用 ${editor.name} 精修`, `Retouch in ${editor.name}`),
        onClick: () => void actions.openInEditor(id, editor.app_path, editor.name),
      });
    }
    if (asset.canonical_url) {
      openWith.push({ id: "locate-conv", label: tr("定位到原 AI 对话位置", "Find the Original AI Conversation"), dividerBefore: true, onClick: () => void actions.locateConversation(asset) });
    }
    entries.push({ id: "open-with-submenu", label: tr("打开方式", "Open With"), children: openWith });
    const copy: ActionMenuEntry[] = [
      {
        id: "copy-smart",
        label: kind.isRasterImage
          ? tr("复制原图到剪贴板", "Copy the Original to the Clipboard")
          : kind.canCopyText
            ? tr("复制完整正文 / 源码", "Copy Full Text / Source")
            : kind.kind === "presentation"
              ? tr("复制演示文稿大纲", "Copy the Slide Outline")
              : tr("复制标题与路径", "Copy Title and Path"),
        shortcut: "Ctrl+C",
        onClick: run(hooks, () => actions.smartCopy(asset), tr("复制失败", "Copy failed")),
      },
    ];
    const prompt = asset.user_prompt || (asset.revised_prompt ?? "");
    if (prompt) {
      copy.push({
        id: "copy-prompt",
        label: tr("复制完整提示词 (Prompt)", "Copy the Full Prompt"),
        onClick: () => void writeClipboardText(prompt).then((ok) => ok && hooks.showStatus(tr("已复制提示词到剪贴板", "Copied the prompt to the clipboard"))),
      });
    }
    copy.push({
      id: "copy-path",
      label: tr("复制本地文件路径", "Copy the Local File Path"),
      onClick: run(hooks, async () => {
        const detail = await actions.detailFor(id);
        const path = detail?.file_abs_path ?? "";
        if (path && (await writeClipboardText(path))) hooks.showStatus(tr("已复制本地文件路径", "Copied the local file path"));
      }),
    });
    if (asset.canonical_url) {
      copy.push({
        id: "copy-url",
        label: tr("复制原始对话链接", "Copy the Conversation Link"),
        onClick: () => void writeClipboardText(asset.canonical_url ?? "").then((ok) => ok && hooks.showStatus(tr("已复制原始对话链接", "Copied the conversation link"))),
      });
    }
    entries.push({ id: "copy-submenu", label: tr("复制", "Copy"), children: copy });
  }

  const remixable = multi ? loaded.some((row) => kindOf(row).canRemix) : kind.canRemix;
  if (remixable) {
    entries.push({
      id: "remix",
      label: multi ? tr(`加入 AI 续创参考台 (${n})`, `Add to the AI Remix Board (${n})`) : tr("加入 AI 续创参考台", "Add to the AI Remix Board"),
      dividerBefore: true,
      onClick: () => hooks.addToRemixTray(multi ? loaded : [asset]),
    });
    if (!multi && hooks.distillRecipe) {
      entries.push({ id: "distill-recipe", label: tr("一键提炼为可复用提示词模板", "Turn into a Reusable Prompt Template"), onClick: () => hooks.distillRecipe?.(id) });
    }
  }

  const lineage: ActionMenuEntry[] = [];
  if (!multi && asset.version_count > 1) {
    lineage.push({ id: "set-lineage-cover", label: tr("设为此版本族的封面定稿", "Set as the Cover of This Version Family"), onClick: () => void actions.setLineageCover(id, tr("已设为当前版本族封面定稿", "Set as the cover of this version family")) });
  }
  if (multi ? loaded.some((row) => row.version_count > 1) : asset.version_count > 1) {
    lineage.push({
      id: "detach-lineage",
      label: multi ? tr(`拆分为独立作品 (${n} 项)`, `Split into Separate Works (${n})`) : tr("拆分为独立作品", "Split into a Separate Work"),
      onClick: run(
        hooks,
        async () => {
          const count = await actions.detachFromLineage(ids);
          await actions.refresh(id);
          hooks.showStatus(tr(`已将 ${count} 项拆分为平级独立作品`, `Split ${count} items into separate works (Ctrl+Z to undo)`));
        },
        tr("拆分版本失败", "Splitting the versions failed"),
      ),
    });
  }
  if (multi) {
    lineage.push({
      id: "merge-lineage",
      label: tr("归入同一创作脉络（以首项为起点）", "Join One Creative Trail (starting from the first)"),
      onClick: run(
        hooks,
        async () => {
          const [target, ...others] = ids;
          const count = await actions.mergeIntoLineage(others, target!);
          hooks.clearMultiSelection();
          await actions.refresh(target);
          hooks.showStatus(tr(`已将 ${count + 1} 项作品归入同一创作脉络`, `Joined ${count + 1} works into one Creative Trail`));
        },
        tr("归入创作脉络失败", "Joining the Creative Trail failed"),
      ),
    });
  }
  if (lineage.length > 0) entries.push({ id: "lineage-submenu", label: tr("创作脉络", "Creative Trail"), dividerBefore: true, children: lineage });

  if (hooks.exportToComputer) {
    entries.push({
      id: "export-to-computer",
      label: multi ? tr(`导出到电脑… (${n} 项)`, `Export to Computer… (${n})`) : tr("导出到电脑…", "Export to Computer…"),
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
      label: multi ? tr(`商业交付打包 / 脱敏 (${n} 项)`, `Delivery Package / Redact (${n})`) : tr("商业交付打包… (Ctrl+Shift+E)", "Delivery Package… (Ctrl+Shift+E)"),
      onClick: () => {
        if (!multi) hooks.selectAsset(id);
        hooks.openBatchDelivery?.();
      },
    });
  }
  if (hooks.openStudioShare) {
    deliver.push({
      id: "studio-share",
      label: multi ? tr("生成印相样张 / 离线提案画廊", "Make a Contact Sheet / Offline Pitch Gallery") : tr("生成提示词分享卡 / 离线提案", "Make a Prompt Card / Offline Pitch"),
      onClick: () => {
        if (!multi) hooks.selectAsset(id);
        hooks.openStudioShare?.();
      },
    });
  }
  if (!multi) {
    deliver.push({ id: "share-to-ai", label: tr("打包发给 AI（关键帧 + 上下文）", "Send to AI (key frames + context)"), dividerBefore: deliver.length > 0, onClick: () => void actions.shareToAi(id) });
    deliver.push({ id: "eagle", label: tr("一键推送到 Eagle", "Send to Eagle"), onClick: () => void actions.pushToEagle(id) });
  }
  if (deliver.length > 0) entries.push({ id: "deliver-submenu", label: tr("商业交付打包 / 分享", "Delivery Package / Share"), children: deliver });

  const plugins = hooks.pluginEntries?.(asset, multi) ?? [];
  if (plugins.length > 0) {
    entries.push({
      id: "plugins-submenu",
      label: tr("插件与 CLI 扩展", "Plug-ins and CLI Tools"),
      badge: String(plugins.length),
      children: plugins.map((entry) => ({ ...entry, dividerBefore: false })),
    });
  }

  if (!inTrash) {
    entries.push({
      id: "trash",
      label: multi ? tr(`批量移入回收站 (${n})`, `Move All to Trash (${n})`) : tr("移入回收站", "Move to Trash"),
      shortcut: "Del",
      danger: true,
      dividerBefore: true,
      onClick: () =>
        void (multi
          ? actions.batchUpdate(ids, { is_archived: true }, tr(`已将 ${n} 项移入回收站（Ctrl+Z 可撤回）`, `Moved ${n} items to the Trash (Ctrl+Z to undo)`), true)
          : actions.updateOne(id, { is_archived: true }, tr("已移入回收站（Ctrl+Z 可撤回）", "Moved to the Trash (Ctrl+Z to undo)"))),
    });
  } else {
    entries.push({
      id: "restore",
      label: multi ? tr(`批量恢复 (${n})`, `Restore All (${n})`) : tr("恢复到资产库", "Restore to the Library"),
      dividerBefore: true,
      onClick: () =>
        void (multi
          ? actions.batchUpdate(ids, { is_archived: false }, tr(`已恢复 ${n} 项资产`, `Restored ${n} assets`), true)
          : actions.updateOne(id, { is_archived: false }, tr("已恢复到资产库", "Restored to the library"))),
    });
  }
  return entries;
}

function loadedOrIds(loaded: AssetListItem[], ids: string[]): AssetListItem[] {
  const byId = new Map(loaded.map((row) => [row.id, row]));
  return ids.map((x) => byId.get(x) ?? blankAssetRow(x));
}
