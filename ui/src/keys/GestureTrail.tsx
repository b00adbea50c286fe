import { GESTURE_ARROWS, type GestureTrail } from "./gestures.ts";
import "./keys.css";

/** The visible trail of an active right-button gesture and, once recognised, its label. */
export function GestureTrailOverlay({ trail }: { trail: GestureTrail }) {
  if (!trail.active || trail.points.length < 2) return null;
  return (
    <div className="gesture-layer" aria-hidden="true">
      <svg className="gesture-layer__trail">
        <polyline points={trail.points.map((p) => `${p.x},${p.y}`).join(" ")} />
      </svg>
      {trail.direction && (
        <div className="gesture-label glass-popover">
          <span className="gesture-label__badge">{GESTURE_ARROWS[trail.direction]}</span>
          <span>{trail.label}</span>
        </div>
      )}
    </div>
  );
}
