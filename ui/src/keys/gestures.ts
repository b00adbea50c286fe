import { useEffect, useRef, useState } from "react";

export type GestureDirection = "R" | "L" | "U" | "D" | "UR" | "DR";
type Segment = "R" | "L" | "U" | "D";

export const GESTURE = {
  activationPx: 14,
  segmentPx: 24,
  trailStepPx: 4,
  maxTrailPoints: 90,
  maxSegments: 2,
  suppressMs: 120,
} as const;

export const GESTURE_ARROWS: Record<GestureDirection, string> = {
  R: "→",
  L: "←",
  U: "↑",
  D: "↓",
  UR: "↑→",
  DR: "↓→",
};

export interface Point {
  x: number;
  y: number;
}

export interface GestureTrail {
  active: boolean;
  points: Point[];
  direction: GestureDirection | null;
  label: string;
}

export const IDLE_TRAIL: GestureTrail = { active: false, points: [], direction: null, label: "" };

/** The direction of a move (y downwards); ties go to the horizontal. */
export function moveDirection(dx: number, dy: number): Segment {
  if (Math.abs(dx) >= Math.abs(dy)) return dx >= 0 ? "R" : "L";
  return dy >= 0 ? "D" : "U";
}

export function recognise(segments: readonly Segment[]): GestureDirection | null {
  const [first, second] = segments;
  if (!first) return null;
  if (second === "R" && (first === "U" || first === "D")) return first === "U" ? "UR" : "DR";
  return first;
}

const distance = (a: Point, b: Point) => Math.hypot(a.x - b.x, a.y - b.y);

function ignoredTarget(target: EventTarget | null): boolean {
  if (typeof HTMLElement === "undefined" || !(target instanceof HTMLElement)) return false;
  return (
    target.isContentEditable ||
    target.closest("input, textarea, video, [contenteditable=''], [contenteditable='true']") !== null
  );
}

export interface GestureOptions {
  enabled: boolean;
  getLabel(direction: GestureDirection): string;
  onGesture(direction: GestureDirection): void;
}

/**
 * Right-button drags on the window become navigation gestures. A press that moves less than the
 * activation distance stays an ordinary right click; one that moves further runs its gesture on
 * release and the context menu that follows is swallowed.
 */
export function useMouseGestures({ enabled, getLabel, onGesture }: GestureOptions): GestureTrail {
  const [trail, setTrail] = useState<GestureTrail>(IDLE_TRAIL);
  const latest = useRef({ getLabel, onGesture });
  latest.current = { getLabel, onGesture };

  useEffect(() => {
    if (!enabled) return;
    let down = false;
    let active = false;
    let start: Point = { x: 0, y: 0 };
    let segmentPoint: Point = start;
    let segments: Segment[] = [];
    let points: Point[] = [];
    let suppressNextMenu = false;
    let suppressTimer: ReturnType<typeof setTimeout> | undefined;
    // Where the context menu comes with the press (Linux), it is held until the release shows
    // whether the press was a click (then it is replayed there) or a gesture (then it is dropped).
    let pressTarget: EventTarget | null = null;
    let heldMenu = false;
    let replaying = false;

    const publish = () => {
      const direction = recognise(segments);
      setTrail({ active, points: [...points], direction, label: direction ? latest.current.getLabel(direction) : "" });
    };
    const reset = () => {
      const wasActive = active;
      down = false;
      active = false;
      segments = [];
      points = [];
      if (wasActive) setTrail(IDLE_TRAIL);
    };

    const onDown = (event: MouseEvent) => {
      if (event.button !== 2 || ignoredTarget(event.target)) return;
      start = { x: event.clientX, y: event.clientY };
      segmentPoint = start;
      pressTarget = event.target;
      heldMenu = false;
      down = true;
      active = false;
      segments = [];
      points = [start];
      suppressNextMenu = false;
    };
    const onMove = (event: MouseEvent) => {
      if (!down) return;
      if ((event.buttons & 2) === 0) {
        reset();
        return;
      }
      const here = { x: event.clientX, y: event.clientY };
      if (!active) {
        if (distance(here, start) < GESTURE.activationPx) return;
        active = true;
        suppressNextMenu = true;
        segments = [moveDirection(here.x - start.x, here.y - start.y)];
        segmentPoint = here;
      }
      if (distance(here, points[points.length - 1]!) >= GESTURE.trailStepPx) {
        points.push(here);
        if (points.length > GESTURE.maxTrailPoints) points.shift();
      }
      if (distance(here, segmentPoint) >= GESTURE.segmentPx) {
        const next = moveDirection(here.x - segmentPoint.x, here.y - segmentPoint.y);
        if (next !== segments[segments.length - 1] && segments.length < GESTURE.maxSegments) segments.push(next);
        segmentPoint = here;
      }
      publish();
    };
    const onUp = (event: MouseEvent) => {
      if (event.button !== 2 || !down) return;
      const wasActive = active;
      const direction = recognise(segments);
      reset();
      if (wasActive && direction) latest.current.onGesture(direction);
      if (!wasActive && heldMenu && pressTarget) {
        heldMenu = false;
        replaying = true;
        try {
          pressTarget.dispatchEvent(
            new MouseEvent("contextmenu", { bubbles: true, cancelable: true, button: 2, clientX: event.clientX, clientY: event.clientY }),
          );
        } finally {
          replaying = false;
        }
      }
      heldMenu = false;
      pressTarget = null;
      clearTimeout(suppressTimer);
      suppressTimer = setTimeout(() => (suppressNextMenu = false), GESTURE.suppressMs);
    };
    const onContextMenu = (event: MouseEvent) => {
      if (replaying) return;
      if (down && !active) {
        heldMenu = true;
        event.preventDefault();
        event.stopPropagation();
        return;
      }
      if (!suppressNextMenu) return;
      event.preventDefault();
      event.stopPropagation();
      suppressNextMenu = false;
    };

    window.addEventListener("mousedown", onDown, true);
    window.addEventListener("mousemove", onMove, true);
    window.addEventListener("mouseup", onUp, true);
    window.addEventListener("contextmenu", onContextMenu, true);
    return () => {
      clearTimeout(suppressTimer);
      window.removeEventListener("mousedown", onDown, true);
      window.removeEventListener("mousemove", onMove, true);
      window.removeEventListener("mouseup", onUp, true);
      window.removeEventListener("contextmenu", onContextMenu, true);
      setTrail(IDLE_TRAIL);
    };
  }, [enabled]);

  return trail;
}
