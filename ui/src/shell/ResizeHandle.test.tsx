import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { ResizeHandle } from "./ResizeHandle.tsx";

describe("panel resize handle", () => {
  it.each([
    ["sidebar", 236, 500, 340],
    ["inspector", 348, -500, 480],
  ] as const)("dragging the %s handle far stops at its limit and a double click resets it", (panel, start, travel, limit) => {
    const onWidth = vi.fn();
    render(<ResizeHandle panel={panel} width={start} initialWidth={start} title="handle" onWidth={onWidth} />);
    const handle = screen.getByRole("separator");
    fireEvent.mouseDown(handle, { button: 0, clientX: 600 });
    fireEvent.mouseMove(window, { clientX: 600 + travel });
    expect(onWidth).toHaveBeenLastCalledWith(limit);
    fireEvent.mouseUp(window);
    fireEvent.mouseMove(window, { clientX: 0 });
    expect(onWidth).toHaveBeenCalledTimes(1);
    fireEvent.doubleClick(handle);
    expect(onWidth).toHaveBeenLastCalledWith(start);
  });
});
