import { keyCaps } from "./keyLabels.ts";
import "./keys.css";

/** A key text drawn as key caps, with the platform's modifier names. */
export function KeyCaps({ keys }: { keys: string }) {
  return (
    <span className="kbd-caps">
      {keyCaps(keys).map((cap, index) => (
        <kbd key={index} className="kbd-cap">
          {cap}
        </kbd>
      ))}
    </span>
  );
}
