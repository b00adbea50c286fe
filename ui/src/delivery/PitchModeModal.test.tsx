import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { AssetListItem } from "../bridge/records.ts";
import { DEFAULT_BRANDING } from "./deliveryPlan.ts";
import PitchModeModal from "./PitchModeModal.tsx";
import { pitchPalette } from "./pitchLogic.ts";

const row = (id: string, media_type: string, file_name: string, dominant_hex: string | null = null) =>
  ({ id, title: id, media_type, mime_type: "", file_name, dominant_hex, thumb_url: "", original_url: "", text_excerpt: null }) as unknown as AssetListItem;

const hint = () => screen.getByText(/← \/ → \/ Space 切换/).textContent;
const key = (k: string) => act(() => void window.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true })));

describe("pitch mode", () => {
  it("wraps around in the cinema view and leaves the arrows to video and presentations", () => {
    const items = [row("a", "image", "a.png"), row("b", "video", "b.mp4"), row("c", "presentation", "c.pptx"), row("d", "image", "d.png")];
    const onClose = vi.fn();
    render(<PitchModeModal title="夏日" items={items} initialAssetId="d" branding={DEFAULT_BRANDING} onClose={onClose} />);
    expect(hint()).toBe("04 / 04 · ← / → / Space 切换 · Esc 退出");
    key("ArrowRight");
    expect(hint()).toMatch(/^01 \/ 04/);
    key("ArrowLeft");
    expect(hint()).toMatch(/^04 \/ 04/);
    key(" ");
    key(" ");
    expect(hint()).toMatch(/^02 \/ 04/);  // on the video now
    key("ArrowRight");
    key(" ");
    expect(hint()).toMatch(/^02 \/ 04/);
    fireEvent.click(screen.getByRole("button", { name: "下一章节 (→ / Space)" }));
    expect(hint()).toMatch(/^03 \/ 04/);  // the presentation: arrows are its own, Space moves on
    key("ArrowLeft");
    expect(hint()).toMatch(/^03 \/ 04/);
    key(" ");
    expect(hint()).toMatch(/^04 \/ 04/);
    key("Escape");
    expect(onClose).toHaveBeenCalledOnce();
  });

  it("opens on the moodboard, a tile opens the cinema, and an empty list says so", () => {
    const items = [row("a", "image", "a.png", "#AABBCC"), row("b", "document", "b.md")];
    const { unmount } = render(<PitchModeModal title="夏日" items={items} branding={DEFAULT_BRANDING} onClose={vi.fn()} />);
    expect(screen.getByText("CURATED MOODBOARD · 02 WORKS")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "复制色值 #AABBCC" })).toBeInTheDocument();
    fireEvent.click(screen.getByText("b", { selector: ".pitch-tile__title" }));
    expect(hint()).toMatch(/^02 \/ 02/);
    unmount();
    render(<PitchModeModal title="空" items={[]} branding={DEFAULT_BRANDING} onClose={vi.fn()} />);
    expect(screen.getByText("当前项目暂无可展示的作品")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: /现场提案串讲/ })).toBeDisabled();
  });

  it("completes fewer than six colours from the fixed list in its order", () => {
    const items = [row("a", "image", "a", " #0E7C86 "), row("b", "image", "b", "#123456"), row("c", "image", "c", "#12345"), row("d", "image", "d", "#123456")];
    expect(pitchPalette(items)).toEqual(["#0e7c86", "#123456", "#b0512c", "#2d649e", "#2b7568", "#6d4fa8"]);
  });
});
