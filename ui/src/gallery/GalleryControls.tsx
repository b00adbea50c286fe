import { AlignJustify, Columns3, LayoutGrid, Rows3, SlidersHorizontal, Filter, Palette } from "lucide-react";
import { useEffect, useRef, useState, type ReactNode } from "react";
import type { DisplayPrefs, ViewLayout } from "../layout/layoutValues.ts";
import { MEDIA_KIND_DESCRIPTORS, MEDIA_KINDS, type MediaKind } from "../media/mediaKinds.ts";
import { activeFilterCount, type GalleryFilters } from "../workspace/scope.ts";

export const LAYOUT_BUTTONS: ReadonlyArray<readonly [ViewLayout, string, ReactNode]> = [
  ["justified", "等高对齐行 (Alt+1)", <Rows3 key="j" size={14} />],
  ["waterfall", "瀑布流 (Alt+2)", <Columns3 key="w" size={14} />],
  ["grid", "整齐方格 (Alt+3)", <LayoutGrid key="g" size={14} />],
  ["list", "详情列表 (Alt+4)", <AlignJustify key="l" size={14} />],
];

export const SORT_OPTIONS: ReadonlyArray<readonly [string, string]> = [
  ["newest", "按最新"],
  ["oldest", "按最早"],
  ["modified", "按修改"],
  ["title", "按标题"],
  ["rating", "按评分"],
  ["largest", "按体积"],
  ["resolution", "分辨率"],
  ["random", "随机"],
];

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
        aria-label="筛选"
        data-active={count > 0}
        aria-expanded={open}
        onClick={() => setOpen((v) => !v)}
      >
        <Filter size={13} aria-hidden="true" />
        <span className="bar-button__text">筛选</span>
        {count > 0 && <span className="bar-button__count">{count}</span>}
      </button>
      {open && (
        <div className="popover-panel glass-popover filter-panel" role="dialog" aria-label="筛选">
          <div className="popover-row">
            {(
              [
                ["all", "全部比例"],
                ["square", "方图"],
                ["landscape", "横版"],
                ["portrait", "竖版"],
              ] as const
            ).map(([value, label]) => (
              <button
                key={value}
                type="button"
                className="seg-button"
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
                title={label}
                aria-label={label}
                data-active={filters.colorFilter === family}
                style={{ background: swatch }}
                onClick={() => onChange({ colorFilter: filters.colorFilter === family ? "all" : family })}
              />
            ))}
            <label className="color-picker" title="拾色排序">
              <Palette size={12} aria-hidden="true" />
              <input
                type="color"
                value={filters.colorHex || "#c85a3a"}
                onChange={(event) => onChange({ colorHex: event.target.value })}
              />
              <span>{filters.colorHex ? filters.colorHex.toUpperCase() : "拾色排序"}</span>
            </label>
            {filters.colorHex !== "" && (
              <button type="button" className="seg-button" onClick={() => onChange({ colorHex: "" })}>
                清除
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
            {toggle("hasPsdOnly", "含 PSD")}
            {toggle("hasAnnotationsOnly", "含标注")}
            {toggle("untaggedOnly", "未打标")}
          </div>
          <button type="button" className="link-button" onClick={onReset}>
            重置全部筛选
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
        title="显示设置"
        aria-label="显示设置"
        aria-expanded={open}
        onClick={() => setOpen(!open)}
      >
        <SlidersHorizontal size={14} />
      </button>
      {open && (
        <div className="popover-panel glass-popover display-panel" role="dialog" aria-label="显示设置">
          <Slider label="缩略图尺寸 (Ctrl+滚轮)" value={props.cardSize} min={130} max={340} step={10} onChange={props.onCardSize} />
          <Slider label="卡片间距" value={display.cellGap} min={4} max={24} step={2} onChange={(v) => props.onDisplay({ cellGap: v })} />
          <Slider
            label="圆角半径"
            value={display.cornerRadius}
            min={0}
            max={20}
            step={2}
            onChange={(v) => props.onDisplay({ cornerRadius: v })}
          />
          <div className="popover-row popover-row--labelled">
            <span>卡片边框线宽</span>
            {(["无", "1px", "2px"] as const).map((label, width) => (
              <button
                key={label}
                type="button"
                className="seg-button"
                data-active={display.borderWidth === width}
                onClick={() => props.onDisplay({ borderWidth: width })}
              >
                {label}
              </button>
            ))}
          </div>
          <p className="popover-hint">
            布局预设：<kbd>Alt+1~9</kbd> 秒切 · <kbd>Ctrl+Alt+1~9</kbd> 保存当前样式
          </p>
          {check("折叠同族版本", props.collapseLineage, props.onCollapseLineage)}
          {check("显示顶部形态筛选条", display.showModalityBar, (v) => props.onDisplay({ showModalityBar: v }))}
          {check("按时间线日期分组", display.groupByDate, (v) => props.onDisplay({ groupByDate: v }))}
          {check("卡片底部显示标题", display.showTitle, (v) => props.onDisplay({ showTitle: v }))}
          {check("卡片底部显示尺寸来源", display.showMeta, (v) => props.onDisplay({ showMeta: v }))}
          <div className="popover-row popover-row--labelled">
            <span>方格视图画幅显示</span>
            {(
              [
                ["contain", "完整适应"],
                ["cover", "裁切填满"],
              ] as const
            ).map(([fit, label]) => (
              <button
                key={fit}
                type="button"
                className="seg-button"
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
    <div className="modality-bar" role="toolbar" aria-label="形态筛选">
      <button type="button" className="modality-chip" data-active={selected === "all"} onClick={() => onSelect("all")}>
        全部形态
      </button>
      {featured.map(chip)}
      {rest.length > 0 && (
        <div className="popover-anchor" ref={ref}>
          <button type="button" className="modality-chip" aria-expanded={moreOpen} onClick={() => setMoreOpen((v) => !v)}>
            更多形态 ({rest.length})
          </button>
          {moreOpen && (
            <div className="popover-panel glass-popover modality-more">
              <h4>其他已收录类型</h4>
              {rest.map(chip)}
            </div>
          )}
        </div>
      )}
    </div>
  );
}
