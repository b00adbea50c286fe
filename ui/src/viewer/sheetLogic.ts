import type { SpreadsheetDataResponse } from "../bridge/records.ts";
import { numeric, parseDelimited } from "./tableLogic.ts";

export interface Sheet {
  name: string;
  rows: string[][];
}

/** Characters ignored when a cell is compared as a number while sorting. */
export const SORT_NOISE = /[,¥$%]/g;
/** Characters ignored when a column's numbers are summed. */
export const STATS_NOISE = /[,¥$€%]/g;

/** The sheets of a reader answer; a sheet without rows gets one row of three empty cells. */
export function sheetsFromResponse(raw: Pick<SpreadsheetDataResponse, "sheets"> | null): Sheet[] {
  const out = (raw?.sheets ?? []).map((sheet) => ({
    name: sheet.name || "Sheet1",
    rows: sheet.rows.length ? sheet.rows.map((row) => [...row]) : [["", "", ""]],
  }));
  return out.length ? out : [{ name: "Sheet1", rows: [["", "", ""]] }];
}

/** The stage's own reading of extracted text when the reader failed. */
export function sheetsFromText(text: string, fileName: string): { sheets: Sheet[]; format: string } {
  const tsv = fileName.toLowerCase().endsWith(".tsv");
  const rows = parseDelimited(text, tsv ? "\t" : ",");
  return { sheets: [{ name: "Sheet1", rows: rows.length ? rows : [["", "", ""]] }], format: tsv ? "tsv" : "csv" };
}

export const gridWidth = (rows: readonly (readonly string[])[]) => Math.max(1, ...rows.map((r) => r.length));

/** Writes one cell, extending the grid with empty cells where it lies beyond it. */
export function setCell(rows: readonly string[][], r: number, c: number, value: string): string[][] {
  const width = Math.max(gridWidth(rows), c + 1);
  const out = rows.map((row) => [...row, ...Array<string>(Math.max(0, width - row.length)).fill("")]);
  while (out.length <= r) out.push(Array<string>(width).fill(""));
  out[r]![c] = value;
  return out;
}

export function sameSheets(a: readonly Sheet[], b: readonly Sheet[]): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}

/** Count of non-empty cells and, where there are numbers, their sum and mean. */
export function columnStats(values: readonly string[]): { nonEmpty: number; sum: number | null; mean: number | null } {
  const nonEmpty = values.filter((v) => v.trim() !== "").length;
  const numbers = values.map((v) => numeric(v, STATS_NOISE)).filter((n): n is number => n !== null);
  if (numbers.length === 0) return { nonEmpty, sum: null, mean: null };
  const sum = numbers.reduce((a, b) => a + b, 0);
  return { nonEmpty, sum, mean: sum / numbers.length };
}

export const statNumber = (n: number) => n.toLocaleString("en-US", { maximumFractionDigits: 2 });

export interface GridWindow {
  /** First and one past the last data row drawn (positions in the shown, filtered list). */
  firstRow: number;
  lastRow: number;
  /** First and one past the last column drawn. */
  firstCol: number;
  lastCol: number;
}

export interface GridMetrics {
  rowHeight: number;
  colWidth: number;
  /** Width of the row-number column left of the first cell. */
  numWidth: number;
}

/**
 * The rows and columns a scrolled grid draws: those in view plus a margin of five rows and two
 * columns either side, so a fast scroll finds cells ready. Data row k sits one row below the
 * header, at (k + 1) × rowHeight.
 */
export function gridWindow(
  view: { top: number; left: number; height: number; width: number },
  rowCount: number,
  colCount: number,
  m: GridMetrics,
): GridWindow {
  const firstRow = Math.min(rowCount, Math.max(0, Math.floor(view.top / m.rowHeight) - 6));
  const lastRow = Math.min(rowCount, Math.max(firstRow, Math.ceil((view.top + view.height) / m.rowHeight) + 5));
  const firstCol = Math.min(colCount, Math.max(0, Math.floor((view.left - m.numWidth) / m.colWidth) - 2));
  const lastCol = Math.min(colCount, Math.max(firstCol, Math.ceil((view.left + view.width - m.numWidth) / m.colWidth) + 2));
  return { firstRow, lastRow, firstCol, lastCol };
}

export const sameWindow = (a: GridWindow, b: GridWindow) =>
  a.firstRow === b.firstRow && a.lastRow === b.lastRow && a.firstCol === b.firstCol && a.lastCol === b.lastCol;
