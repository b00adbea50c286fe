import { fireEvent, render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { AssetListItem } from "../bridge/records.ts";
import { InspectorPanel } from "./InspectorPanel.tsx";

const asset = (id: string, thumb: string) =>
  ({ id, title: id, media_type: "code", mime_type: "text/plain", file_name: `${id}.ts`, thumb_url: thumb, file_size: 548 }) as unknown as AssetListItem;

describe("inspector preview", () => {
  it("shows the kind's name in place of a picture that does not load, and tries the next asset's picture", () => {
    const { container, rerender } = render(<InspectorPanel width={300} item={asset("a", "http://127.0.0.1:9/a")} multiCount={0} />);
    fireEvent.error(container.querySelector(".inspector__preview img")!);
    expect(container.querySelector(".inspector__preview img")).toBeNull();
    expect(container.querySelector(".inspector__kind")?.textContent).not.toBe("");

    rerender(<InspectorPanel width={300} item={asset("b", "http://127.0.0.1:9/b")} multiCount={0} />);
    expect(container.querySelector(".inspector__preview img")?.getAttribute("src")).toBe("http://127.0.0.1:9/b");
  });
});
