import { ArrowLeft } from "lucide-react";
import { useLocalise } from "../i18n/language.ts";

/** The content area of a view that comes with its own module; only its frame is drawn here. */
export function SpecialView({ title, note, onBack }: { title: string; note?: string | null; onBack?: () => void }) {
  const t = useLocalise();
  return (
    <div className="special-view">
      <h2 className="font-display">{title}</h2>
      {note && <p role="alert">{note}</p>}
      {onBack && (
        <button type="button" className="link-button" onClick={onBack}>
          <ArrowLeft size={12} aria-hidden="true" /> {t("素材库", "Library")}
        </button>
      )}
    </div>
  );
}
