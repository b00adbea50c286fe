import { AlignJustify, Columns3, LayoutGrid, Rows3, SlidersHorizontal, Filter, Palette } from "lucide-react";
import { useEffect, useRef, useState, type ReactNode } from "react";
import type { DisplayPrefs, ViewLayout } from "../layout/layoutValues.ts";
import { MEDIA_KIND_DESCRIPTORS, MEDIA_KINDS, type MediaKind } from "../media/mediaKinds.ts";
import { activeFilterCount, type GalleryFilters } from "../workspace/scope.ts";
import { useLocalise } from "../i18n/language.ts";

export const LAYOUT_BUTTONS: ReadonlyArray<readonly [ViewLayout, string, string, ReactNode]> = [
  ["justified", "等高对齐行 (Alt+1)", "Justified Rows (Alt+1)", <Rows3 key="j" size={14} />],
  ["waterfall", "瀑布流 (Alt+2)", "Waterfall (Alt+2)", <Columns3 key="w" size={14} />],
  ["grid", "整齐方格 (Alt+3)", "Grid (Alt+3)", <LayoutGrid key="g" size={14} />],
  ["list", "详情列表 (Alt+4)", "List (Alt+4)", <AlignJustify key="l" size={14} />],
];

export const SORT_OPTIONS: ReadonlyArray<readonly [string, string, string]> = [
  ["newest", "按最新", "Newest"],
  ["oldest", "按最早", "Oldest"],
  ["modified", "按修改", "Modified"],
  ["title", "按标题", "Title"],
  ["rating", "按评分", "Rating"],
  ["largest", "按体积", "Size"],
  ["resolution", "分辨率", "Resolution"],
  ["random", "随机", "Random"],
];

const COLOR_FAMILY_EN: Readonly<Record<string, string>> = {
  red: "Red",
  orange: "Orange",
  yellow: "Yellow",
  green: "Green",
  blue: "Blue",
  purple: "Purple",
  mono: "Black & White",
};

const COLOR_FAMILIES: ReadonlyArray<readonly [string, string, string]> = [
  ["red", "红", "#e05252"],
  ["orange", "橙", "#e88a3c"],
  ["yellow", "黄", "#e6c33d"],
  ["green", "绿", "#4fb06a"],
  ["blue", "蓝", "#4a84e0"],
  ["purple", "紫", "#9b6ad9"],
  ["mono", "黑白", "linear-gradient(135deg,#f4f4f4 50%,#222 50%)"],
];

/** Closes a popover on Escape or a click outside the element holding it and its button. */
export function usePopover(onClose: () => void) {
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const onPointer = (event: MouseEvent) => {
      if (ref.current && !ref.current.contains(event.target as Node)) onClose();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") onClose();
    };
    document.addEventListener("mousedown", onPointer);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("mousedown", onPointer);
      document.removeEventListener("keydown", onKey);
    };
  }, [onClose]);
  return ref;
}

export interface FilterControlsProps {
  filters: GalleryFilters;
  onChange(patch: Partial<GalleryFilters>): void;
  onReset(): void;
}

/** The filter button and its panel of aspect, colour, rating and toggle controls. */
export function FilterButton({ filters, onChange, onReset }: FilterControlsProps) {
  const t = useLocalise();
  const [open, setOpen] = useState(false);
  const ref = usePopover(() => setOpen(false));
  const count = activeFilterCount(filters);
  const toggle = (key: "hasPsdOnly" | "hasAnnotationsOnly" | "untaggedOnly", label: string) => (
    <button
      type="button"
      className="seg-button"
      data-active={filters[key]}
      aria-pressed={filters[key]}
      onClick={() => onChange({ [key]: !filters[key] })}
    >
      {label}
    </button>
  );
  return (
    <div className="popover-anchor" ref={ref}>
      <button
        type="button"
        className="bar-button"
        aria-label={t("筛选", "Filter")}
        data-active={count > 0}
        aria-expanded={open}
        onClick={() => setOpen((v) => !v)}
      >
        <Filter size={13} aria-hidden="true" />
        <span className="bar-button__text">{t("筛选", "Filter")}</span>
        {count > 0 && <span className="bar-button__count">{count}</span>}
      </button>
      {open && (
        <div className="popover-panel glass-popover filter-panel" role="dialog" aria-label={t("筛选", "Filter")}>
          <div className="popover-row">
            {(
              [
                ["all", t("全部比例", "All Ratios")],
                ["square", t("方图", "Square")],
                ["landscape", t("横版", "Landscape")],
                ["portrait", t("竖版", "Portrait")],
              ] as const
            ).map(([value, label]) => (
              <button
                key={value}
                type="button"
                className="seg-button"
                aria-pressed={filters.aspectFilter === value}
                data-active={filters.aspectFilter === value}
                onClick={() => onChange({ aspectFilter: value })}
              >
                {label}
              </button>
            ))}
          </div>
          <div className="popover-row">
            {COLOR_FAMILIES.map(([family, label, swatch]) => (
              <button
                key={family}
                type="button"
                className="color-swatch"
                title={t(label, COLOR_FAMILY_EN[family] ?? family)}
                aria-label={t(label, COLOR_FAMILY_EN[family] ?? family)}
                data-active={filters.colorFilter === family}
                style={{ background: swatch }}
                onClick={() => onChange({ colorFilter: filters.colorFilter === family ? "all" : family })}
              />
            ))}
            <label className="color-picker" title={t(t("拾色排序", "Sort by Colour"), "Sort by Colour")}>
              <Palette size={12} aria-hidden="true" />
              <input
                type="color"
                value={filters.colorHex || "#c85a3a"}
                onChange={(event) => onChange({ colorHex: event.target.value })}
              />
              <span>{filters.colorHex ? filters.colorHex.toUpperCase() : t("拾色排序", "Sort by Colour")}</span>
            </label>
            {filters.colorHex !== "" && (
              <button type="button" className="seg-button" onClick={() => onChange({ colorHex: "" })}>
                {t("清除", "Clear")}
              </button>
            )}
          </div>
          <div className="popover-row">
            <button
              type="button"
              className="seg-button"
              data-active={filters.minRating >= 4}
              onClick={() => onChange({ minRating: filters.minRating >= 4 ? 0 : 4 })}
            >
              ≥4★
            </button>
            {toggle("hasPsdOnly", t("含 PSD", "Has PSD"))}
            {toggle("hasAnnotationsOnly", t("含标注", "Annotated"))}
            {toggle("untaggedOnly", t("未打标", "Untagged"))}
          </div>
          <button type="button" className="link-button" onClick={onReset}>
            {t("重置全部筛选", "Reset All Filters")}
          </button>
        </div>
      )}
    </div>
  );
}

export interface DisplaySettingsProps {
  cardSize: number;
  display: DisplayPrefs;
  collapseLineage: boolean;
  open: boolean;
  setOpen(open: boolean): void;
  onCardSize(size: number): void;
  onDisplay(patch: Partial<DisplayPrefs>): void;
  onCollapseLineage(on: boolean): void;
}

function Slider(props: { label: string; value: number; min: number; max: number; step: number; onChange(v: number): void }) {
  return (
    <label className="slider-row">
      <span>{props.label}</span>
      <span className="tabular-nums slider-row__value">{props.value}px</span>
      <input
        type="range"
        min={props.min}
        max={props.max}
        step={props.step}
        value={props.value}
        onChange={(event) => props.onChange(Number(event.target.value))}
      />
    </label>
  );
}

/** The display-settings popover of the title bar. */
export function DisplaySettings(props: DisplaySettingsProps) {
  const t = useLocalise();
  const { display, open, setOpen } = props;
  const ref = usePopover(() => setOpen(false));
  const check = (label: string, checked: boolean, onChange: (on: boolean) => void) => (
    <label className="check-row">
      <input type="checkbox" checked={checked} onChange={(event) => onChange(event.target.checked)} />
      {label}
    </label>
  );
  return (
    <div className="popover-anchor" ref={ref}>
      <button
        type="button"
        className="icon-button"
        title={t("显示设置", "Display Settings")}
        aria-label={t("显示设置", "Display Settings")}
        aria-expanded={open}
        onClick={() => setOpen(!open)}
      >
        <SlidersHorizontal size={14} />
      </button>
      {open && (
        <div className="popover-panel glass-popover display-panel" role="dialog" aria-label={t("显示设置", "Display Settings")}>
          <Slider label={t("缩略图尺寸 (Ctrl+滚轮)", "Thumbnail Size (Ctrl+Wheel)")} value={props.cardSize} min={130} max={340} step={10} onChange={props.onCardSize} />
          <Slider label={t("卡片间距", "Card Gap")} value={display.cellGap} min={4} max={24} step={2} onChange={(v) => props.onDisplay({ cellGap: v })} />
          <Slider
            label={t("圆角半径", "Corner Radius")}
            value={display.cornerRadius}
            min={0}
            max={20}
            step={2}
            onChange={(v) => props.onDisplay({ cornerRadius: v })}
          />
          <div className="popover-row popover-row--labelled">
            <span>{t("卡片边框线宽", "Card Border")}</span>
            {(["无", "1px", "2px"] as const).map((label, width) => (
              <button
                key={label}
                type="button"
                className="seg-button"
                aria-pressed={display.borderWidth === width}
                data-active={display.borderWidth === width}
                onClick={() => props.onDisplay({ borderWidth: width })}
              >
                {label === "无" ? t("无", "None") : label}
              </button>
            ))}
          </div>
          <p className="popover-hint">
            {t("布局预设：", "Layout presets: ")}<kbd>Alt+1~9</kbd>{t(" 秒切 · ", " recall · ")}<kbd>Ctrl+Alt+1~9</kbd>{t(" 保存当前样式", " save the current style")}
          </p>
          {check(t("折叠同族版本", "Collapse Versions"), props.collapseLineage, props.onCollapseLineage)}
          {check(t("显示顶部形态筛选条", "Show the Kind Bar"), display.showModalityBar, (v) => props.onDisplay({ showModalityBar: v }))}
          {check(t("按时间线日期分组", "Group by Date"), display.groupByDate, (v) => props.onDisplay({ groupByDate: v }))}
          {check(t("卡片底部显示标题", "Show Titles on Cards"), display.showTitle, (v) => props.onDisplay({ showTitle: v }))}
          {check(t("卡片底部显示尺寸来源", "Show Size and Source on Cards"), display.showMeta, (v) => props.onDisplay({ showMeta: v }))}
          <div className="popover-row popover-row--labelled">
            <span>{t("方格视图画幅显示", "Grid Cell Fit")}</span>
            {(
              [
                ["contain", t("完整适应", "Fit")],
                ["cover", t("裁切填满", "Fill")],
              ] as const
            ).map(([fit, label]) => (
              <button
                key={fit}
                type="button"
                className="seg-button"
                aria-pressed={display.gridFit === fit}
                data-active={display.gridFit === fit}
                onClick={() => props.onDisplay({ gridFit: fit })}
              >
                {label}
              </button>
            ))}
          </div>
        </div>
      )}
    </div>
  );
}

export interface ModalityBarProps {
  counts: Record<string, number>;
  selected: string;
  onSelect(kind: string): void;
}

const FEATURED_KINDS: readonly MediaKind[] = ["image", "video", "presentation", "document", "svg", "html"];

/** The row of media kinds above the gallery, with counts; hidden with fewer than two kinds in use. */
export function ModalityBar({ counts, selected, onSelect }: ModalityBarProps) {
  const t = useLocalise();
  const [moreOpen, setMoreOpen] = useState(false);
  const ref = usePopover(() => setMoreOpen(false));
  const used = MEDIA_KINDS.filter((kind) => (counts[kind] ?? 0) > 0);
  if (used.length < 2 && selected === "all") return null;
  const featured = FEATURED_KINDS.filter((kind) => (counts[kind] ?? 0) > 0 || kind === selected).slice(0, 5);
  const rest = used.filter((kind) => !featured.includes(kind));
  const pick = (kind: string) => onSelect(kind === selected ? "all" : kind);
  const chip = (kind: MediaKind) => {
    const d = MEDIA_KIND_DESCRIPTORS[kind];
    return (
      <button
        key={kind}
        type="button"
        className="modality-chip"
        aria-pressed={selected === kind}
        data-active={selected === kind}
        onClick={() => pick(kind)}
      >
        <span className="modality-chip__dot" style={{ background: d.color }} />
        {d.shortLabel}
        <span className="modality-chip__count tabular-nums">{counts[kind] ?? 0}</span>
      </button>
    );
  };
  return (
    <div className="modality-bar" role="toolbar" aria-label={t("形态筛选", "Filter by Kind")}>
      <button type="button" className="modality-chip" aria-pressed={selected === "all"} data-active={selected === "all"} onClick={() => onSelect("all")}>
        {t("全部形态", "All Kinds")}
      </button>
      {featured.map(chip)}
      {rest.length > 0 && (
        <div className="popover-anchor" ref={ref}>
          <button type="button" className="modality-chip" aria-expanded={moreOpen} onClick={() => setMoreOpen((v) => !v)}>
            {t("更多形态", "More Kinds")} ({rest.length})
          </button>
          {moreOpen && (
            <div className="popover-panel glass-popover modality-more">
              <h4>{t("其他已收录类型", "Other Kinds in the Library")}</h4>
              {rest.map(chip)}
            </div>
          )}
        </div>
      )}
    </div>
  );
}
