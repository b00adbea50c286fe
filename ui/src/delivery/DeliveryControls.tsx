// Controls the delivery dialogs share: a labelled check box, the longest-edge limit of
// converted pictures and their quality.

export function Check({ label, checked, onChange }: { label: string; checked: boolean; onChange(next: boolean): void }) {
  return (
    <label className="dlv-check">
      <input type="checkbox" checked={checked} onChange={(event) => onChange(event.target.checked)} />
      <span>{label}</span>
    </label>
  );
}

/** The longest edge a converted picture may keep; null keeps its size. */
export function EdgeSelect({
  label,
  edges,
  value,
  onChange,
}: {
  label: string;
  edges: ReadonlyArray<readonly [number | null, string]>;
  value: number | null;
  onChange(next: number | null): void;
}) {
  return (
    <select aria-label={label} value={value ?? ""} onChange={(event) => onChange(event.target.value === "" ? null : Number(event.target.value))}>
      {edges.map(([edge, text]) => (
        <option key={text} value={edge ?? ""}>
          {text}
        </option>
      ))}
    </select>
  );
}

const MAX_QUALITY = 98;

/** The encoder quality from `min` to 98, shown as lossless (and fixed) for a lossless format. */
export function QualitySlider({
  min,
  quality,
  lossless,
  onChange,
}: {
  min: number;
  quality: number;
  lossless: boolean;
  onChange(next: number): void;
}) {
  return (
    <label className="dlv-check">
      <span>画质</span>
      <input
        type="range"
        min={min}
        max={MAX_QUALITY}
        aria-label="画质"
        disabled={lossless}
        value={Math.min(MAX_QUALITY, Math.max(min, quality))}
        onChange={(event) => onChange(Number(event.target.value))}
      />
      <span>{lossless ? "无损" : quality}</span>
    </label>
  );
}
