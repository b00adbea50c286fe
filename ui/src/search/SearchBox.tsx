import { Hash, Search, X } from "lucide-react";
import { useMemo, useRef, useState } from "react";
import { keyCaps } from "../keys/keyLabels.ts";
import {
  applyTagSuggestion,
  clearChipTokens,
  pickLabel,
  pillIsActive,
  removeChipToken,
  searchChips,
  SYNTAX_PILL_GROUPS,
  togglePillToken,
  type ChipLanguage,
} from "./searchChips.ts";
import "./search.css";
import { tr } from "../i18n/language.ts";

export interface TagInfo {
  name: string;
  count: number;
}

export interface SearchBoxProps {
  value: string;
  placeholder: string;
  /** Special views filter themselves; they get no syntax panel. */
  withSyntax: boolean;
  lang: ChipLanguage;
  tags: TagInfo[];
  onChange(text: string): void;
}

const TAG_SUGGESTIONS_FOR_PREFIX = 10;
const FREQUENT_TAGS = 8;

/** Tag suggestions for the text: completions of a trailing "#word", else the most used tags. */
export function tagSuggestions(text: string, tags: readonly TagInfo[]): { title: string; tags: TagInfo[] } {
  const lastWord = text.split(/\s+/u).at(-1) ?? "";
  if (lastWord.startsWith("#")) {
    const part = lastWord.slice(1).toLowerCase();
    return {
      title: tr("匹配标签自动补全", "Matching Tags"),
      tags: tags.filter((tag) => tag.name.toLowerCase().includes(part)).slice(0, TAG_SUGGESTIONS_FOR_PREFIX),
    };
  }
  return { title: tr("高频标签快捷筛选", "Frequent Tags"), tags: tags.slice(0, FREQUENT_TAGS) };
}

/** The title bar's search field with its panel of tag suggestions and syntax pills. */
export function SearchBox({ value, placeholder, withSyntax, lang, tags, onChange }: SearchBoxProps) {
  const [open, setOpen] = useState(false);
  const inputRef = useRef<HTMLInputElement>(null);
  const suggestions = useMemo(() => tagSuggestions(value, tags), [value, tags, lang]);
  const panelOpen = open && withSyntax;

  return (
    <div
      className="search-box"
      onBlur={(event) => {
        if (!event.currentTarget.contains(event.relatedTarget as Node | null)) setOpen(false);
      }}
    >
      <Search className="search-box__icon" size={14} aria-hidden="true" />
      <input
        ref={inputRef}
        className="search-box__input"
        // A plain text field: a search field would also clear itself on Escape.
        type="text"
        role="searchbox"
        value={value}
        placeholder={placeholder}
        spellCheck={false}
        onChange={(event) => onChange(event.target.value)}
        onFocus={() => setOpen(true)}
        onKeyDown={(event) => {
          if (event.key === "Escape" && panelOpen) {
            event.preventDefault();
            event.stopPropagation();
            setOpen(false);
          }
        }}
      />
      {value === "" ? (
        <kbd className="search-box__hint">{keyCaps("Ctrl+K").join("+")}</kbd>
      ) : (
        <button type="button" className="search-box__clear" aria-label={lang === "en" ? "Clear search" : "清空搜索"} onClick={() => onChange("")}>
          <X size={12} />
        </button>
      )}
      {panelOpen && (
        <div className="search-panel glass-popover" role="dialog" aria-label={lang === "en" ? "Search syntax" : "检索语法"}>
          {suggestions.tags.length > 0 && (
            <section className="search-panel__section">
              <h4>{suggestions.title}</h4>
              <div className="search-panel__pills">
                {suggestions.tags.map((tag) => (
                  <button
                    key={tag.name}
                    type="button"
                    className="search-pill"
                    onMouseDown={(event) => event.preventDefault()}
                    onClick={() => onChange(applyTagSuggestion(value, tag.name))}
                  >
                    <Hash size={10} aria-hidden="true" />
                    {tag.name}
                    <span className="search-pill__count">{tag.count}</span>
                  </button>
                ))}
              </div>
            </section>
          )}
          <section className="search-panel__section">
            <h4>{lang === "en" ? "Quick Filter Syntax (Click to Toggle)" : "智能检索语法速选（点击叠加 / 再点取消）"}</h4>
            {SYNTAX_PILL_GROUPS.map((group) => (
              <div key={group.title[0]} className="search-panel__group">
                <span className="search-panel__group-title">{pickLabel(group.title, lang)}</span>
                <div className="search-panel__pills">
                  {group.pills.map((pill) => {
                    const active = pillIsActive(value, pill.token);
                    return (
                      <button
                        key={pill.token}
                        type="button"
                        className="search-pill"
                        data-active={active}
                        aria-pressed={active}
                        title={pill.token}
                        onMouseDown={(event) => event.preventDefault()}
                        onClick={() => onChange(togglePillToken(value, pill.token))}
                      >
                        {pickLabel(pill.label, lang)}
                      </button>
                    );
                  })}
                </div>
              </div>
            ))}
          </section>
        </div>
      )}
    </div>
  );
}

export interface ChipBarProps {
  value: string;
  lang: ChipLanguage;
  onChange(text: string): void;
}

/** The recognised filters of the search text, each removable. Nothing when there are none. */
export function ChipBar({ value, lang, onChange }: ChipBarProps) {
  const chips = useMemo(() => searchChips(value, lang), [value, lang]);
  if (chips.length === 0) return null;
  const en = lang === "en";
  return (
    <div className="chip-bar" role="list" aria-label={en ? "Active Filters" : "当前筛选"}>
      <span className="chip-bar__title">{en ? "Active Filters:" : "当前筛选："}</span>
      {chips.map((chip) => (
        <span key={chip.key} role="listitem" className="filter-chip" data-excluded={chip.excluded}>
          <span className="filter-chip__label">{chip.label}</span>
          <span className="filter-chip__sep">{en ? ": " : "："}</span>
          <span className="filter-chip__value">{chip.value}</span>
          <button
            type="button"
            className="filter-chip__remove"
            aria-label={en ? `Remove ${chip.raw}` : `移除 ${chip.raw}`}
            onClick={() => onChange(removeChipToken(value, chip.raw))}
          >
            <X size={10} />
          </button>
        </span>
      ))}
      <button type="button" className="chip-bar__clear" onClick={() => onChange(clearChipTokens(value, lang))}>
        {en ? "Clear Filters" : "清空筛选"}
      </button>
    </div>
  );
}
