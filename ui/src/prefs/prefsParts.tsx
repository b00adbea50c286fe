import type { ReactNode } from "react";
import { pickLocalized } from "./preferences.ts";

/** The localiser of a dialog: Chinese first, English second. */
export type Localise = (zh: string, en: string) => string;
export const localiser = (language: string): Localise => (zh, en) => pickLocalized(language, zh, en);

export function PrefsSection({ title, badge, children }: { title: string; badge?: ReactNode; children: ReactNode }) {
  return (
    <section className="prefs-section">
      <header className="prefs-section__head">
        <h3>{title}</h3>
        {badge}
      </header>
      <div className="prefs-section__body">{children}</div>
    </section>
  );
}

export function PrefsRow({ label, note, children }: { label: string; note?: string; children?: ReactNode }) {
  return (
    <div className="prefs-row">
      <div className="prefs-row__text">
        <div className="prefs-row__label">{label}</div>
        {note && <div className="prefs-row__note">{note}</div>}
      </div>
      {children && <div className="prefs-row__control">{children}</div>}
    </div>
  );
}

export function PrefsCheck({
  label,
  note,
  checked,
  disabled,
  onChange,
}: {
  label: string;
  note?: string;
  checked: boolean;
  disabled?: boolean;
  onChange(checked: boolean): void;
}) {
  return (
    <label className={`prefs-row prefs-row--check${disabled ? " is-disabled" : ""}`}>
      <div className="prefs-row__text">
        <div className="prefs-row__label">{label}</div>
        {note && <div className="prefs-row__note">{note}</div>}
      </div>
      <input type="checkbox" checked={checked} disabled={disabled} onChange={(event) => onChange(event.target.checked)} />
    </label>
  );
}

/** A row of mutually exclusive buttons; the current one is filled. */
export function PrefsChoice<T extends string>({
  value,
  options,
  onChange,
}: {
  value: T;
  options: ReadonlyArray<readonly [T, string]>;
  onChange(value: T): void;
}) {
  return (
    <div className="prefs-choice" role="group">
      {options.map(([id, label]) => (
        <button key={id} type="button" aria-pressed={id === value} className={id === value ? "is-on" : ""} onClick={() => onChange(id)}>
          {label}
        </button>
      ))}
    </div>
  );
}
