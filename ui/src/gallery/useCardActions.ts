// What a gallery card does when clicked, ticked, starred, discarded or dragged, kept stable over
// renders: the card list reads the latest rows and selection through a ref.
import { useMemo, useRef, type MouseEvent } from "react";
import { bridgeApi } from "../bridge/bridgeApi.ts";
import type { AssetListItem } from "../bridge/records.ts";
import { describeError } from "../errors/structuredError.ts";
import type { ShowStatus } from "../notices/useNotices.ts";
import type { CardActions } from "./AssetCard.tsx";
import { tr } from "../i18n/language.ts";

export interface CardActionsInput {
  items: AssetListItem[];
  selectedId: string | null;
  multiSelection: string[];
  setMultiSelection: (ids: string[]) => void;
  setSelectedId: (id: string | null) => void;
  refreshAssets: () => Promise<unknown>;
  refreshOverview: () => Promise<unknown>;
  showStatus: ShowStatus;
}

export function useCardActions({
  items,
  selectedId,
  multiSelection,
  setMultiSelection,
  setSelectedId,
  refreshAssets,
  refreshOverview,
  showStatus,
}: CardActionsInput) {
  const ticked = useMemo(() => new Set(multiSelection), [multiSelection]);
  const latestForCards = useRef({ items, selectedId, multi: multiSelection });
  latestForCards.current = { items, selectedId, multi: multiSelection };

  // The asset menu and the viewer are made after the cards; cards reach them through these.
  const openCardMenu = useRef<CardActions["onContextMenu"]>(undefined);
  const openViewerFor = useRef<(id: string) => void>(undefined);
  const cardActions = useMemo<CardActions>(() => {
    const afterEdit = async (message: string, undoable: boolean) => {
      try {
        await refreshOverview();
      } catch {
        return;
      }
      await refreshAssets().catch(() => {});
      showStatus(message, { undoable });
    };
    return {
      onClick(id: string, event: MouseEvent) {
        const { items: rows, selectedId, multi } = latestForCards.current;
        if (event.shiftKey && selectedId !== null) {
          const from = rows.findIndex((item) => item.id === selectedId);
          const to = rows.findIndex((item) => item.id === id);
          if (from < 0 || to < 0) return;
          const [lo, hi] = from < to ? [from, to] : [to, from];
          setMultiSelection(rows.slice(lo, hi + 1).map((item) => item.id));
          return;
        }
        if (event.metaKey || event.ctrlKey) {
          setMultiSelection(multi.includes(id) ? multi.filter((x) => x !== id) : [...multi, id]);
        } else if (multi.length > 0) {
          setMultiSelection([]);
        }
        setSelectedId(id);
      },
      onToggleTick(id: string) {
        const { multi } = latestForCards.current;
        setMultiSelection(multi.includes(id) ? multi.filter((x) => x !== id) : [...multi, id]);
      },
      onToggleFavorite(item: AssetListItem) {
        const favorite = item.is_favorite === true;
        bridgeApi.updateAssetMeta({ asset_id: item.id, is_favorite: !favorite }).then(
          () => afterEdit(favorite ? tr("已取消星标", "Favourite removed") : tr("★ 已标星收藏", "★ Added to Favourites"), true),
          (failure: unknown) => showStatus(tr(`标星失败：${describeError(failure)}`, `Favourite failed: ${describeError(failure)}`)),
        );
      },
      onDiscard(item: AssetListItem) {
        bridgeApi.updateAssetMeta({ asset_id: item.id, is_archived: true }).then(
          () => afterEdit(tr("已淘汰移入回收站（Ctrl+Z 可撤回）", "Discarded to the Trash (Ctrl+Z to undo)"), true),
          (failure: unknown) => showStatus(tr(`移入回收站失败：${describeError(failure)}`, `Moving to the Trash failed: ${describeError(failure)}`)),
        );
      },
      onContextMenu: (id, event) => openCardMenu.current?.(id, event),
      onDoubleClick: (id) => openViewerFor.current?.(id),
      dragIds(id: string) {
        const { multi } = latestForCards.current;
        return multi.includes(id) ? multi : [id];
      },
    };
  }, [refreshAssets, refreshOverview, setMultiSelection, setSelectedId, showStatus]);

  return { ticked, cardActions, openCardMenu, openViewerFor };
}
