import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { AssetListItem } from "../bridge/records.ts";
import { AssetCard, type CardActions } from "./AssetCard.tsx";

const item = {
  id: "ast_1",
  title: "Harbour at dusk",
  media_type: "image",
  mime_type: "image/webp",
  thumb_url: "http://127.0.0.1:9/v1/media/thumb/ast_1",
  is_favorite: false,
} as unknown as AssetListItem;

function card(ticked: boolean, actions: Partial<CardActions> = {}) {
  const all: CardActions = {
    onClick: vi.fn(),
    onToggleTick: vi.fn(),
    onToggleFavorite: vi.fn(),
    onDiscard: vi.fn(),
    dragIds: (id) => [id],
    ...actions,
  };
  const view = render(
    <AssetCard
      item={item}
      variant="tile"
      width={240}
      mediaHeight={180}
      fit="cover"
      showTitle
      showMeta={false}
      selected={false}
      ticked={ticked}
      actions={all}
    />,
  );
  return { ...view, actions: all, root: view.container.querySelector<HTMLElement>("[data-asset-id]")! };
}

describe("asset card actions", () => {
  it("are made when the pointer first comes over the card, then stay and act on that card alone", () => {
    const { root, actions } = card(false);
    expect(screen.queryByRole("button")).toBeNull();

    fireEvent.mouseEnter(root);
    fireEvent.click(screen.getByTitle("一键标星 (S)"));
    expect(actions.onToggleFavorite).toHaveBeenCalledWith(item);
    expect(actions.onClick).not.toHaveBeenCalled();

    fireEvent.mouseLeave(root);
    fireEvent.click(screen.getByTitle("淘汰移入回收站 (Ctrl+Z 可撤回)"));
    expect(actions.onDiscard).toHaveBeenCalledWith(item);
  });

  it("show the tick of a ticked card without a hover, and untick it", () => {
    const { actions } = card(true);
    fireEvent.click(screen.getByRole("button", { name: "取消多选" }));
    expect(actions.onToggleTick).toHaveBeenCalledWith("ast_1");
  });
});

describe("asset card face", () => {
  const noop: CardActions = { onClick: vi.fn(), onToggleTick: vi.fn(), onToggleFavorite: vi.fn(), onDiscard: vi.fn(), dragIds: (id) => [id] };
  const face = (overrides: Partial<Record<string, unknown>>) =>
    render(
      <AssetCard
        item={{ ...item, ...overrides } as unknown as AssetListItem}
        variant="tile"
        width={240}
        mediaHeight={180}
        fit="cover"
        showTitle
        showMeta={false}
        selected={false}
        ticked={false}
        actions={noop}
      />,
    ).container.querySelector("img");

  it.each([
    ["archive", "application/zip", null],
    ["document", "application/epub+zip", null],
    ["image", "image/png", "http://127.0.0.1:9/v1/media/original/ast_1?k=x"],
  ])("draws a %s without a thumbnail from its original only when it is a picture", (media_type, mime_type, src) => {
    const img = face({ media_type, mime_type, thumb_url: "http://127.0.0.1:9/v1/media/original/ast_1?k=x" });
    expect(img?.getAttribute("src") ?? null).toBe(src);
  });
});
