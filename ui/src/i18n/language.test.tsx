import { act, render, renderHook, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { AssetListItem } from "../bridge/records.ts";
import { AssetCard, type CardActions } from "../gallery/AssetCard.tsx";
import { MEDIA_KIND_DESCRIPTORS } from "../media/mediaKinds.ts";
import { ShortcutHelpModal } from "../onboarding/ShortcutHelpModal.tsx";
import { DEFAULT_PREFERENCES, type InterfaceLanguage } from "../prefs/preferences.ts";
import { usePreferenceEffects } from "../prefs/usePreferenceEffects.ts";
import { interfaceLanguage, setInterfaceLanguage, tr } from "./language.ts";

const actions: CardActions = {
  onClick: vi.fn(),
  onToggleTick: vi.fn(),
  onToggleFavorite: vi.fn(),
  onDiscard: vi.fn(),
  dragIds: (id) => [id],
};
// A text asset draws its kind's label on the card face, from the kind table.
const item = { id: "ast_1", title: "Notes", media_type: "code", mime_type: "text/plain", version_count: 3 } as unknown as AssetListItem;

describe("the interface's language", () => {
  it("redraws components, memoised ones included, when it changes, and back", () => {
    render(
      <>
        <ShortcutHelpModal open onToggleWasdNav={() => {}} onClose={() => {}} />
        <AssetCard item={item} variant="tile" width={240} mediaHeight={180} fit="cover" showTitle={false} showMeta={false} selected={false} ticked={false} actions={actions} />
      </>,
    );
    expect(screen.getByRole("dialog", { name: "快捷键与右键手势速查" })).toBeInTheDocument();
    expect(screen.getByText("源码片段")).toBeInTheDocument();
    expect(screen.getByTitle("3 个版本")).toBeInTheDocument();

    act(() => setInterfaceLanguage("en"));
    expect(screen.getByRole("dialog", { name: "Keys and right-button gestures" })).toBeInTheDocument();
    expect(screen.getByText("Code Snippet")).toBeInTheDocument();
    expect(screen.getByTitle("3 versions")).toBeInTheDocument();
    expect(screen.queryByText("源码片段")).toBeNull();

    act(() => setInterfaceLanguage("zh-CN"));
    expect(screen.getByText("源码片段")).toBeInTheDocument();
  });

  it("is set from the preference, and read when texts are made outside a drawing", () => {
    const { rerender } = renderHook((language: InterfaceLanguage) => usePreferenceEffects({ ...DEFAULT_PREFERENCES, language }), {
      initialProps: "en",
    });
    expect(interfaceLanguage()).toBe("en");
    expect(tr("已复制", "Copied")).toBe("Copied");
    expect(MEDIA_KIND_DESCRIPTORS.audio.label).toBe("Audio Track");
    rerender("zh-CN");
    expect(tr("已复制", "Copied")).toBe("已复制");
    expect(MEDIA_KIND_DESCRIPTORS.audio.label).toBe("音频声轨");
  });
});
