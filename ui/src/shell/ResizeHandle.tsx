import { useState } from "react";
import { dragWidth } from "../layout/layoutValues.ts";

export interface ResizeHandleProps {
  panel: "sidebar" | "inspector";
  width: number;
  initialWidth: number;
  title: string;
  onWidth(width: number): void;
}

/** The 5-pixel handle between panels: drag to resize within the panel's limits, double-click to reset. */
export function ResizeHandle({ panel, width, initialWidth, title, onWidth }: ResizeHandleProps) {
  const [dragging, setDragging] = useState(false);
  return (
    <div
      className="studio-resizer"
      role="separator"
      aria-orientation="vertical"
      aria-valuenow={width}
      title={title}
      data-panel={panel}
      data-dragging={dragging}
      onMouseDown={(event) => {
        if (event.button !== 0) return;
        event.preventDefault();
        const startX = event.clientX;
        const startWidth = width;
        setDragging(true);
        const move = (e: MouseEvent) => onWidth(dragWidth(panel, startWidth, e.clientX - startX));
        const up = () => {
          setDragging(false);
          window.removeEventListener("mousemove", move);
          window.removeEventListener("mouseup", up);
        };
        window.addEventListener("mousemove", move);
        window.addEventListener("mouseup", up);
      }}
      onDoubleClick={() => onWidth(initialWidth)}
    />
  );
}
