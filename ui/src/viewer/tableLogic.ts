/** Helpers shared by the grid views (spreadsheet and SQLite results). */

export type Cell = string | null;

/** A value as a number after removing the given characters, or null. */
export function numeric(value: Cell, strip: RegExp): number | null {
  if (value === null) return null;
  const cleaned = value.replace(strip, "").trim();
  if (cleaned === "") return null;
  const n = Number(cleaned);
  return Number.isFinite(n) ? n : null;
}

const collator = new Intl.Collator("zh-CN", { numeric: true });

/** Compares as numbers when both are numbers, else by the zh-CN collation; nulls sort last. */
export function compareCells(a: Cell, b: Cell, strip: RegExp): number {
  if (a === null || b === null) return a === b ? 0 : a === null ? 1 : -1;
  const x = numeric(a, strip);
  const y = numeric(b, strip);
  if (x !== null && y !== null) return x - y;
  return collator.compare(a, b);
}

export type SortDir = "asc" | "desc";

/** Rows sorted by one column; nulls stay last in both directions. */
export function sortRows<T extends readonly Cell[]>(rows: readonly T[], col: number, dir: SortDir, strip: RegExp): T[] {
  return [...rows].sort((r1, r2) => {
    const a = r1[col] ?? null;
    const b = r2[col] ?? null;
    if (a === null || b === null) return compareCells(a, b, strip);
    const c = compareCells(a, b, strip);
    return dir === "asc" ? c : -c;
  });
}

/** The next step of a header click: ascending, descending, unsorted. */
export function nextSort(current: { col: number; dir: SortDir } | null, col: number): { col: number; dir: SortDir } | null {
  if (!current || current.col !== col) return { col, dir: "asc" };
  return current.dir === "asc" ? { col, dir: "desc" } : null;
}

const mdCell = (value: Cell) => (value === null ? "NULL" : value.replace(/\|/g, "\\|").replace(/\r?\n|\r/g, " "));

/** A pipe table: header, "---" separators, rows. */
export function markdownTable(header: readonly Cell[], rows: readonly (readonly Cell[])[]): string {
  const line = (cells: readonly Cell[]) => `| ${cells.map(mdCell).join(" | ")} |`;
  return [line(header), `| ${header.map(() => "---").join(" | ")} |`, ...rows.map(line)].join("\n");
}

// A spreadsheet opening the file would run a cell that begins like a formula (`=cmd|…`,
// `@SUM(…)`, `+HYPERLINK(…)`); the leading quote it reads as "text" keeps such a cell inert.
// Plain numbers, signed ones included, stay numbers.
const FORMULA_START = /^[=+\-@\t\r]/;
const PLAIN_NUMBER = /^[+-]?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?$/;

export function inertCsvText(value: string): string {
  return FORMULA_START.test(value) && !PLAIN_NUMBER.test(value) ? `'${value}` : value;
}

const csvCell = (cell: Cell) => {
  if (cell === null) return "";
  const value = inertCsvText(cell);
  return /[",\n\r]/.test(value) ? `"${value.replace(/"/g, '""')}"` : value;
};

/** CSV text for a spreadsheet: cells that would run as formulas are written as text. */
export function toCsv(header: readonly Cell[], rows: readonly (readonly Cell[])[]): string {
  return [header, ...rows].map((row) => row.map(csvCell).join(",")).join("\n");
}

/** CSV or TSV text read into rows: quoted fields with doubled quotes, rows padded to the widest. */
export function parseDelimited(text: string, separator: "," | "\t"): string[][] {
  const rows: string[][] = [];
  let row: string[] = [];
  let field = "";
  let quoted = false;
  for (let i = 0; i < text.length; i++) {
    const c = text[i]!;
    if (quoted) {
      if (c === '"' && text[i + 1] === '"') {
        field += '"';
        i++;
      } else if (c === '"') quoted = false;
      else field += c;
    } else if (c === '"' && field === "") quoted = true;
    else if (c === separator) {
      row.push(field);
      field = "";
    } else if (c === "\n" || c === "\r") {
      if (c === "\r" && text[i + 1] === "\n") i++;
      row.push(field);
      rows.push(row);
      row = [];
      field = "";
    } else field += c;
  }
  if (field !== "" || row.length > 0) {
    row.push(field);
    rows.push(row);
  }
  const width = Math.max(1, ...rows.map((r) => r.length));
  return rows.filter((r) => r.some((cell) => cell !== "")).map((r) => [...r, ...Array(width - r.length).fill("")]);
}

/** SELECT of all columns of a table, name quoted with inner quotes doubled. */
export function selectAllSql(table: string): string {
  return `SELECT * FROM "${table.replace(/"/g, '""')}" LIMIT 100`;
}
