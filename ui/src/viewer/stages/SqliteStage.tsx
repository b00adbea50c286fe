import { useEffect, useMemo, useState } from "react";
import { bridgeApi } from "../../bridge/index.ts";
import type { SqliteInspectResponse, SqliteQueryResponse } from "../../bridge/records.ts";
import { describeError } from "../../errors/structuredError.ts";
import { CommonButtons, StageError, StageLoading } from "../StageParts.tsx";
import { baseName, sizeLabel } from "../stageModel.ts";
import type { StageProps } from "../stageTypes.ts";
import { markdownTable, nextSort, selectAllSql, sortRows, toCsv, type Cell, type SortDir } from "../tableLogic.ts";
import { useLocalise } from "../../i18n/language.ts";

const PAGE = 100;
const QUERY_LIMIT = 250;
const NUMBER_NOISE = /[,]/g;

interface Result {
  columns: string[];
  rows: Cell[][];
  total: number | null;
  truncated: boolean;
  elapsed: number;
}

function toResult(raw: SqliteQueryResponse): Result {
  return {
    columns: raw.columns,
    rows: raw.rows.map((row) => [...row]),
    total: raw.total_rows,
    truncated: raw.truncated,
    elapsed: raw.elapsed_ms,
  };
}

export default function SqliteStage({ asset, handlers }: StageProps) {
  const t = useLocalise();
  const [info, setInfo] = useState<SqliteInspectResponse | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [table, setTable] = useState<string | null>(null);
  const [page, setPage] = useState(0);
  const [custom, setCustom] = useState(false);
  const [sql, setSql] = useState("");
  const [consoleOpen, setConsoleOpen] = useState(false);
  const [result, setResult] = useState<Result | null>(null);
  const [running, setRunning] = useState(false);
  const [queryError, setQueryError] = useState<string | null>(null);
  const [filter, setFilter] = useState("");
  const [sort, setSort] = useState<{ col: number; dir: SortDir } | null>(null);
  const [ddl, setDdl] = useState(false);
  const notify = (message: string) => handlers.notify?.(message);

  useEffect(() => {
    let live = true;
    bridgeApi.inspectSqliteDatabase(asset.id).then(
      (raw) => {
        if (!live) return;
        setInfo(raw);
        const first = raw.tables[0];
        if (first) chooseTable(first.name);
      },
      (failure: unknown) => live && setError(describeError(failure)),
    );
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [asset.id]);

  const runQuery = async (input: { table?: string; sql?: string; offset: number; limit: number }) => {
    setRunning(true);
    setQueryError(null);
    setSort(null);
    try {
      const raw = await bridgeApi.querySqliteDatabase({ assetId: asset.id, table: input.table ?? null, sql: input.sql ?? null, limit: input.limit, offset: input.offset });
      setResult(toResult(raw));
    } catch (failure) {
      setResult(null);
      setQueryError(describeError(failure));
    } finally {
      setRunning(false);
    }
  };
  function chooseTable(name: string) {
    setTable(name);
    setCustom(false);
    setPage(0);
    setSql(selectAllSql(name));
    void runQuery({ table: name, offset: 0, limit: PAGE });
  }
  const goPage = (next: number) => {
    if (!table) return;
    setPage(next);
    void runQuery({ table, offset: next * PAGE, limit: PAGE });
  };
  const runCustom = () => {
    const text = sql.trim();
    if (!text) return;
    setCustom(true);
    setPage(0);
    void runQuery({ sql: text, offset: 0, limit: QUERY_LIMIT });
  };

  const shown = useMemo(() => {
    if (!result) return [];
    const needle = filter.trim().toLowerCase();
    const rows = needle ? result.rows.filter((row) => row.some((cell) => cell !== null && cell.toLowerCase().includes(needle))) : result.rows;
    return sort ? sortRows(rows, sort.col, sort.dir, NUMBER_NOISE) : rows;
  }, [result, filter, sort]);

  if (error !== null) {
    return (
      <StageError title={t("无法解析该 SQLite 数据库", "This SQLite database cannot be read")} error={error || t("文件可能已损坏或非标准 SQLite 3 格式", "The file may be damaged or not standard SQLite 3")}>
        <CommonButtons handlers={handlers} />
      </StageError>
    );
  }
  if (info === null) return <StageLoading text={t("正在以只读安全模式解析 SQLite 数据库结构…", "Reading the database structure, read-only…")} />;

  const tables = info.tables;
  const current = tables.find((t) => t.name === table) ?? null;
  const exportCsv = async () => {
    if (!result || !handlers.saveAssetEdit) return;
    const base = baseName(asset, "database");
    const part = custom ? "query" : (table ?? "query");
    try {
      await handlers.saveAssetEdit({
        mode: "new_version",
        textContent: toCsv(result.columns, shown),
        fileName: `${base}-${part}.csv`,
        mimeType: "text/csv",
        mediaType: "spreadsheet",
        title: `${asset.title} · ${part}.csv`,
        editNote: custom ? t(`从 SQLite 只读 SQL 查询导出 ${shown.length} 行 CSV`, `${shown.length} rows of CSV from a read-only SQLite query`) : t(`从 SQLite 数据表 ${table} 导出 ${shown.length} 行 CSV`, `${shown.length} rows of CSV from the SQLite table ${table}`),
      });
    } catch (failure) {
      notify(t(`导出失败：${describeError(failure)}`, `Export failed: ${describeError(failure)}`));
    }
  };

  const footer = (() => {
    if (!result) return "";
    if (custom) return t(`返回 ${result.rows.length} 行${result.truncated ? "（已达 250 行上限）" : ""}`, `${result.rows.length} rows${result.truncated ? " (the 250-row limit)" : ""}`);
    if (result.rows.length === 0) return t("0 行", "0 rows");
    const from = page * PAGE + 1;
    const to = page * PAGE + result.rows.length;
    return result.total !== null ? t(`显示第 ${from}–${to} 行 / 共 ${result.total} 行`, `Rows ${from}–${to} of ${result.total}`) : t(`显示第 ${from}–${to} 行`, `Rows ${from}–${to}`);
  })();
  const canNext = !custom && result !== null && (result.truncated || (result.total !== null && (page + 1) * PAGE < result.total));

  return (
    <div className="stage stage--sqlite">
      <header className="stage-header">
        <span className="stage-badge">SQLITE · {t(`${tables.length} 张表`, `${tables.length} tables`)} · {sizeLabel(info.file_size)}</span>
        <span className="stage-chip" title={t("原生只读连接（SQLITE_OPEN_READ_ONLY + PRAGMA query_only = ON），绝对不会改写原库", "A read-only connection (SQLITE_OPEN_READ_ONLY + PRAGMA query_only = ON): the database is never changed")}>{t("只读保护", "Read-Only")}</span>
        <span className="stage-spacer" />
        <button type="button" onClick={() => setConsoleOpen(!consoleOpen)}>{t("SQL 查数台", "SQL Console")}</button>
        <CommonButtons handlers={handlers} />
      </header>
      <div className="stage-split">
        <aside className="stage-side">
          <div className="stage-side__title">{t("数据表与视图", "Tables and Views")}</div>
          {tables.length === 0 ? (
            <div className="stage-empty">{t("空数据库（无用户表）", "Empty database (no user tables)")}</div>
          ) : (
            tables.map((t) => (
              <button key={t.name} type="button" aria-pressed={t.name === table} onClick={() => chooseTable(t.name)}>
                {t.name} {t.kind === "view" && <small>VIEW</small>} <small>{t.row_count}</small>
              </button>
            ))
          )}
          {current && (
            <div className="stage-columns">
              <div className="stage-side__title">{t("字段结构", "Columns")} ({current.columns.length})</div>
              {current.columns.map((c) => (
                <div key={c.name}>
                  {c.pk === true ? "🔑 " : ""}
                  {c.name} <small>{c.col_type || "ANY"}</small>
                  {c.not_null === true ? " !" : ""}
                </div>
              ))}
              <button type="button" onClick={() => setDdl(!ddl)}>{t("查看 DDL", "Show DDL")}</button>
              {ddl && <pre>{current.sql ?? ""}</pre>}
            </div>
          )}
        </aside>
        <section className="stage-main">
          {consoleOpen && (
            <div className="stage-console">
              <div>{t("输入只读 SQL（支持 SELECT / WITH / PRAGMA / EXPLAIN · Ctrl+Enter 运行）", "Read-only SQL (SELECT / WITH / PRAGMA / EXPLAIN · Ctrl+Enter runs it)")}</div>
              <textarea
                aria-label="SQL"
                value={sql}
                placeholder={selectAllSql("table_name")}
                onChange={(e) => setSql(e.target.value)}
                onKeyDown={(e) => {
                  if ((e.metaKey || e.ctrlKey) && e.key === "Enter") runCustom();
                }}
              />
              <button type="button" className="primary" onClick={runCustom}>{t("执行查询", "Run Query")}</button>
              {custom && table && <button type="button" onClick={() => chooseTable(table)}>{t("返回表浏览", "Back to the Table")}</button>}
            </div>
          )}
          <div className="stage-toolbar">
            <strong>{custom ? t("自定义只读 SQL 结果", "Read-only SQL result") : (table ?? t("未选择表", "No table chosen"))}</strong>
            {result && <span>{t(`${result.columns.length} 列`, `${result.columns.length} columns`)} · {result.elapsed} ms</span>}
            <input className="stage-filter" placeholder={t("筛选当前页内容…", "Filter this page…")} value={filter} onChange={(e) => setFilter(e.target.value)} />
            <span className="stage-spacer" />
            {result && (
              <>
                <button type="button" onClick={() => handlers.copyText?.(markdownTable(result.columns, shown), t(`SQLite 结果表（${shown.length} 行）`, `SQLite result (${shown.length} rows)`))}>{t("复制 Markdown", "Copy Markdown")}</button>
                <button type="button" onClick={() => void exportCsv()}>{t("导出 CSV 入库", "Export CSV to the Library")}</button>
              </>
            )}
          </div>
          {queryError && <StageError title={t("查询失败", "Query failed")} error={queryError} />}
          {running ? (
            <StageLoading text={t("正在查询数据…", "Querying…")} />
          ) : result === null ? (
            <div className="stage-empty">{t("暂无可展示的结果集", "No result to show")}</div>
          ) : shown.length === 0 ? (
            <div className="stage-empty">{filter.trim() ? t("当前页无匹配记录", "Nothing on this page matches") : custom ? t("暂无可展示的结果集", "No result to show") : t("此表暂无数据行", "This table has no rows")}</div>
          ) : (
            <div className="stage-grid-scroll">
              <table className="stage-table" data-testid="sqlite-result">
                <thead>
                  <tr>
                    {result.columns.map((name, i) => (
                      <th key={i} onClick={() => setSort(nextSort(sort, i))}>
                        {name}
                        {sort?.col === i ? (sort.dir === "asc" ? " ▲" : " ▼") : ""}
                      </th>
                    ))}
                  </tr>
                </thead>
                <tbody>
                  {shown.map((row, r) => (
                    <tr key={r}>
                      {row.map((cell, c) => (
                        <td key={c} className={cell === null ? "null" : cell.startsWith("<BLOB · ") ? "blob" : ""}>
                          {cell === null ? "NULL" : cell}
                        </td>
                      ))}
                    </tr>
                  ))}
                </tbody>
              </table>
            </div>
          )}
          <footer className="stage-toolbar">
            <span>{footer}</span>
            <span className="stage-spacer" />
            {!custom && (
              <>
                <button type="button" disabled={page === 0} onClick={() => goPage(page - 1)}>{t("上一页", "Previous")}</button>
                <span>{t(`第 ${page + 1} 页`, `Page ${page + 1}`)}</span>
                <button type="button" disabled={!canNext} onClick={() => goPage(page + 1)}>{t("下一页", "Next")}</button>
              </>
            )}
          </footer>
        </section>
      </div>
    </div>
  );
}
