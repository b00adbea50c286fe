/** Jupyter notebooks as the code stage reads and writes them. */

export interface NotebookCell {
  cell_type: string;
  source: string | string[];
  metadata?: unknown;
  execution_count?: number | null;
  outputs?: Array<Record<string, unknown>>;
  [key: string]: unknown;
}
export interface Notebook {
  cells: NotebookCell[];
  metadata?: Record<string, unknown>;
  nbformat?: number;
  nbformat_minor?: number;
  [key: string]: unknown;
}

export function parseNotebook(text: string): { notebook: Notebook } | { error: string } {
  let json: unknown;
  try {
    json = JSON.parse(text);
  } catch (failure) {
    return { error: `JSON 解析失败：${(failure as Error).message}` };
  }
  if (!json || typeof json !== "object" || !Array.isArray((json as Notebook).cells)) return { error: "该 .ipynb 文件缺少标准 cells 数组" };
  return { notebook: json as Notebook };
}

export const cellText = (cell: NotebookCell) => (Array.isArray(cell.source) ? cell.source.join("") : (cell.source ?? ""));

/** The source as lines that keep their line breaks. */
export function sourceLines(text: string): string[] {
  return text === "" ? [] : (text.match(/[^\n]*\n|[^\n]+$/g) ?? []);
}

export function convertCell(cell: NotebookCell): NotebookCell {
  if (cell.cell_type === "code") return { cell_type: "markdown", metadata: cell.metadata ?? {}, source: cell.source };
  return { ...cell, cell_type: "code", execution_count: null, outputs: Array.isArray(cell.outputs) ? cell.outputs : [] };
}

export function newCell(kind: "code" | "markdown", text = kind === "markdown" ? "## 新建说明段落" : ""): NotebookCell {
  return kind === "code"
    ? { cell_type: "code", metadata: {}, source: sourceLines(text), execution_count: null, outputs: [] }
    : { cell_type: "markdown", metadata: {}, source: sourceLines(text) };
}

export const writeNotebook = (nb: Notebook) => `${JSON.stringify(nb, null, 2)}\n`;

/** Every code cell preceded by a cell marker, separated by blank lines. */
export function notebookCode(nb: Notebook): string {
  return nb.cells
    .map((c, i) => (c.cell_type === "code" ? `# %% [cell ${i + 1}]\n${cellText(c)}` : null))
    .filter((s): s is string => s !== null)
    .join("\n\n");
}

export const stripAnsi = (s: string) => s.replace(/\u001b\[[0-9;]*[A-Za-z]/g, "");
