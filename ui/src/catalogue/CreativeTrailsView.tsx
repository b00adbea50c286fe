import { Columns2, GitCompare, ListTree, MoreHorizontal, PanelLeftClose, PanelLeftOpen, Star, ZoomIn, ZoomOut } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { bridgeApi } from "../bridge/bridgeApi.ts";
import type { LineageChainHeader, LineageChainHeadersPage, LineageChainSummary } from "../bridge/records.ts";
import { describeError } from "../errors/structuredError.ts";
import { drawablePicture, providerLabel } from "../media/assetDisplay.ts";
import type { SpecialViewRoot } from "../shell/specialViewRoot.ts";
import { kindShortLabel, ListThumb } from "./AssetPreview.tsx";
import { TrailCanvas, type TrailCanvasHandle } from "./TrailCanvas.tsx";
import {
  captureDate,
  chronological,
  clampScale,
  layoutTrail,
  originLabel,
  type TrailDirection,
} from "./trailLayout.ts";
import "./catalogue.css";

export const LAST_ROOT_KEY = "brevonix.lastTrailRoot.v1";
export const DIRECTION_KEY = "brevonix.trailLayoutDir.v1";
export const SEARCH_DELAY_MS = 120;
const PAGE = 40;
const UNASSIGNED = "__unassigned__";
type Kind = "all" | "cross_modal" | "single_modal";

const stored = (key: string) => {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
};
const store = (key: string, value: string) => {
  try {
    localStorage.setItem(key, value);
  } catch {
    // Storage refused: the choice lasts as long as the view.
  }
};

/** Lineage chains drawn as trees: pick a chain, pan and zoom, set the cover, detach, re-link by dragging. */
export default function CreativeTrailsView({ root }: { root: SpecialViewRoot }) {
  const { showStatus } = root;
  const projects = root.overview.projects ?? [];
  const [project, setProject] = useState("");
  const [filter, setFilter] = useState("");
  const [kind, setKind] = useState<Kind>("all");
  const [page, setPage] = useState<LineageChainHeadersPage | null>(null);
  const [headers, setHeaders] = useState<LineageChainHeader[]>([]);
  const [loading, setLoading] = useState(true);
  const [rootId, setRootId] = useState<string | null>(() => root.preferredRootId ?? stored(LAST_ROOT_KEY));
  const [chain, setChain] = useState<LineageChainSummary | null>(null);
  const [chainLoading, setChainLoading] = useState(false);
  const [nonce, setNonce] = useState(0);
  const [direction, setDirection] = useState<TrailDirection>(() =>
    stored(DIRECTION_KEY) === "horizontal" ? "horizontal" : "vertical",
  );
  const [mode, setMode] = useState<"canvas" | "timeline">("canvas");
  const [sideOpen, setSideOpen] = useState(true);
  const [menuOpen, setMenuOpen] = useState(false);
  const [selected, setSelected] = useState<string | null>(root.selectedAssetId ?? null);
  const [scale, setScale] = useState(1);
  const canvasHandle = useRef<TrailCanvasHandle>(null);
  const firstLoad = useRef(true);
  // The chains listed so far, read when a remembered chain turns out not to exist (it may belong to
  // another vault): its stand-in is the first listed chain, once the list is there.
  const headersRef = useRef<LineageChainHeader[]>([]);
  headersRef.current = headers;
  const missingRoot = useRef<string | null>(null);
  const search = filter.trim() || (root.search ?? "").trim();

  // The chain list: at once for a changed filter, 120 ms after the last change of the search text.
  const loadHeaders = useCallback(
    async (offset: number) => {
      setLoading(true);
      try {
        const answer = await bridgeApi.listLineageChainHeaders({
          project_id: project || null,
          search: search || null,
          filter_kind: kind,
          limit: PAGE,
          offset,
        });
        setPage(answer);
        setHeaders((held) => (offset === 0 ? answer.items : [...held, ...answer.items]));
        return answer;
      } catch (failure) {
        showStatus(`读取创作脉络失败：${describeError(failure)}`);
        return null;
      } finally {
        setLoading(false);
      }
    },
    [project, search, kind, showStatus],
  );
  const lastSearch = useRef(search);
  useEffect(() => {
    const delay = lastSearch.current !== search ? SEARCH_DELAY_MS : 0;
    lastSearch.current = search;
    const timer = setTimeout(() => {
      void loadHeaders(0).then((answer) => {
        if (firstLoad.current && answer) {
          firstLoad.current = false;
          const first = answer.items[0]?.root_asset_id ?? "";
          setRootId((held) => (held === null || held === missingRoot.current ? first || held : held));
        }
      });
    }, delay);
    return () => clearTimeout(timer);
  }, [loadHeaders, nonce]); // eslint-disable-line react-hooks/exhaustive-deps

  // The current chain; an empty answer falls back to the first listed chain.
  useEffect(() => {
    if (!rootId) return;
    let live = true;
    setChainLoading(true);
    bridgeApi
      .getLineageChainDetail(rootId)
      .then((detail) => {
        if (!live) return;
        if (detail && detail.nodes.length > 0) {
          setChain(detail);
          store(LAST_ROOT_KEY, rootId);
          return;
        }
        const first = headersRef.current[0]?.root_asset_id ?? "";
        if (first && first !== rootId) setRootId(first);
        else {
          missingRoot.current = rootId;
          setChain(null);
        }
      })
      .catch((failure: unknown) => live && showStatus(`读取创作脉络失败：${describeError(failure)}`))
      .finally(() => live && setChainLoading(false));
    return () => {
      live = false;
    };
  }, [rootId, nonce]); // eslint-disable-line react-hooks/exhaustive-deps

  const nodes = useMemo(() => chain?.nodes ?? [], [chain]);
  const layout = useMemo(() => layoutTrail(nodes, chain?.edges ?? [], direction), [nodes, chain, direction]);
  const coverId = chain?.cover_asset_id || null;
  const current =
    (selected && layout.byId.has(selected) ? selected : null) ??
    (coverId && layout.byId.has(coverId) ? coverId : null) ??
    layout.nodes[layout.nodes.length - 1]?.id ??
    null;
  const currentNode = current ? layout.byId.get(current) : undefined;
  const reload = () => setNonce((n) => n + 1);

  // The shell's selection follows the current node when a chain opens.
  const openedChain = useRef<string | null>(null);
  useEffect(() => {
    if (!chain || !current || openedChain.current === chain.root_asset_id) return;
    openedChain.current = chain.root_asset_id;
    root.setSelectedId?.(current);
  }, [chain, current]); // eslint-disable-line react-hooks/exhaustive-deps

  const select = (id: string) => {
    setSelected(id);
    root.setSelectedId?.(id);
  };
  const reparent = async (child: string, parent: string) => {
    try {
      await bridgeApi.reparentAssetInLineage(child, parent);
      await root.refreshAssets().catch(() => {});
      showStatus("已更新创作脉络父子演进连线");
    } catch (failure) {
      showStatus(`重连节点失败：${describeError(failure)}`);
    }
    reload();
  };
  const setCover = async (id: string) => {
    try {
      await bridgeApi.setLineageCover(id);
      await root.refreshAssets().catch(() => {});
      showStatus("已设为此条创作脉络的最终定稿封面");
    } catch (failure) {
      showStatus(`设置定稿封面失败：${describeError(failure)}`);
    }
    reload();
  };
  const detach = async (id: string) => {
    setMenuOpen(false);
    try {
      await bridgeApi.detachAssetsFromLineage([id]);
      await root.refreshAssets().catch(() => {});
      showStatus("已将该节点拆分为独立作品");
    } catch (failure) {
      showStatus(`拆分节点失败：${describeError(failure)}`);
    }
    reload();
  };
  const compare = (id: string) => {
    const index = nodes.findIndex((n) => n.id === id);
    const other = nodes[index - 1] ?? nodes.find((n) => n.id !== id);
    if (other) root.openCompare?.(nodes, other.id, id);
  };
  const zoomBy = (factor: number) => canvasHandle.current?.zoomBy(factor);
  const fitNow = () => canvasHandle.current?.fit();

  useEffect(() => {
    if (!menuOpen) return;
    const onKey = (event: KeyboardEvent) => event.key === "Escape" && setMenuOpen(false);
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [menuOpen]);

  const totalAll = page?.total_all ?? 0;
  const projectCounts = page?.project_counts ?? {};
  const projectName = (id: string) => projects.find((p) => p.id === id)?.name ?? "";

  if (page && totalAll === 0 && !loading) {
    return (
      <div className="cat-empty" data-testid="trails-view">
        <h3>还没有形成多版本创作脉络</h3>
        <p>同一作品的多次迭代、衍生与精修会自动串成脉络；在全部资产中合并版本即可开始整理。</p>
        <button type="button" className="cat-button cat-button--primary" onClick={() => root.selectScope({ mode: "all" })}>
          前往全部 AI 资产整理脉络
        </button>
      </div>
    );
  }

  return (
    <div className="trails" data-testid="trails-view">
      {sideOpen && (
        <aside className="trails-side">
          <h4>
            脉络目录 ({page?.total_matched ?? 0})
          </h4>
          <select aria-label="按项目空间筛选" value={project} onChange={(event) => setProject(event.target.value)}>
            <option value="">全部项目 ({totalAll})</option>
            {projects.map((p) => (
              <option key={p.id} value={p.id}>
                {p.name} ({projectCounts[p.id] ?? 0})
              </option>
            ))}
            {(page?.unassigned_count ?? 0) > 0 && <option value={UNASSIGNED}>未归类脉络 ({page?.unassigned_count})</option>}
          </select>
          <input value={filter} placeholder="筛选脉络或提示词..." onChange={(event) => setFilter(event.target.value)} />
          <div className="cat-segment">
            {(
              [
                ["all", "全部"],
                ["cross_modal", "跨模态"],
                ["single_modal", "单模态"],
              ] as const
            ).map(([k, label]) => (
              <button key={k} type="button" aria-pressed={kind === k} onClick={() => setKind(k)}>
                {label}
              </button>
            ))}
          </div>
          {loading && headers.length === 0 && <p className="cat-note">加载脉络中…</p>}
          {!loading && headers.length === 0 && <p className="cat-note">当前筛选下没有多版本脉络</p>}
          <ul className="trails-list">
            {headers.map((h) => {
              const id = h.root_asset_id;
              return (
                <li key={id}>
                  <button type="button" data-chain-id={id} data-current={id === rootId} aria-current={id === rootId} onClick={() => setRootId(id)}>
                    <ListThumb src={h.cover_thumb_url} placeholderClass="trails-list__thumb" />
                    <span className="trails-list__title">{h.title}</span>
                    <span className="cat-note">
                      {h.node_count} 版{h.is_cross_modal && " · 跨模态"}
                      {h.project_id && ` · ${projectName(h.project_id)}`}
                    </span>
                  </button>
                </li>
              );
            })}
          </ul>
          {page?.has_more === true && (
            <button type="button" className="cat-button" onClick={() => void loadHeaders(headers.length)}>
              加载更多脉络
            </button>
          )}
        </aside>
      )}
      <section className="trails-main">
        <div className="trails-bar">
          <button
            type="button"
            className="cat-icon-button"
            title={sideOpen ? "收起脉络目录，释放全幅画布" : "展开脉络目录"}
            aria-label={sideOpen ? "收起脉络目录，释放全幅画布" : "展开脉络目录"}
            onClick={() => setSideOpen((o) => !o)}
          >
            {sideOpen ? <PanelLeftClose size={14} /> : <PanelLeftOpen size={14} />}
          </button>
          <strong className="trails-bar__title">{chain ? chain.title : chainLoading ? "加载脉络中…" : "选择创作脉络"}</strong>
          {chain && <span className="cat-note">{nodes.length}版</span>}
          <span className="cat-spacer" />
          {currentNode && (
            <div className="trails-tools" role="toolbar" aria-label="当前版本">
              <span className="cat-badge">V{currentNode.version}</span>
              <button type="button" className="cat-button" title="与上一版本左右对比" disabled={nodes.length < 2} onClick={() => compare(currentNode.id)}>
                <GitCompare size={12} aria-hidden="true" /> 对比
              </button>
              {currentNode.id === coverId ? (
                <span className="cat-chip cat-chip--warn">
                  <Star size={11} aria-hidden="true" /> 定稿
                </span>
              ) : (
                <button
                  type="button"
                  className="cat-button"
                  title="设为此条创作脉络的最终定稿封面"
                  onClick={() => void setCover(currentNode.id)}
                >
                  <Star size={12} aria-hidden="true" /> 定稿
                </button>
              )}
              <div className="popover-anchor">
                <button type="button" className="cat-icon-button" aria-label="更多操作" aria-expanded={menuOpen} onClick={() => setMenuOpen((o) => !o)}>
                  <MoreHorizontal size={14} />
                </button>
                {menuOpen && (
                  <div className="trails-menu" role="menu">
                    <button type="button" role="menuitem" onClick={() => void detach(currentNode.id)}>
                      拆出为独立作品
                    </button>
                  </div>
                )}
              </div>
            </div>
          )}
        </div>
        {!chain ? (
          <div className="cat-empty">
            {chainLoading || (loading && !page) ? (
              <h3>正在展开创作脉络画布…</h3>
            ) : (
              <>
                <h3>请从左上角「项目空间 › 脉络」选择一条多版本创作脉络</h3>
                {/* With the trail list shown the heading points at it; folded, this opens it again. */}
                {!sideOpen && (
                  <button type="button" className="cat-button" onClick={() => setSideOpen(true)}>
                    打开脉络选择器
                  </button>
                )}
              </>
            )}
          </div>
        ) : mode === "canvas" ? (
          <TrailCanvas
            // A new chain or orientation starts a fresh canvas: nothing is drawn until the fit has placed
            // the view, instead of drawing the new graph once in the old view's part and again after.
            key={`${chain.root_asset_id}|${direction}`}
            layout={layout}
            direction={direction}
            chainKey={chain.root_asset_id}
            current={current}
            coverId={coverId}
            handle={canvasHandle}
            onScale={setScale}
            onSelect={select}
            onOpen={root.openAsset}
            onReparent={(child, parent) => void reparent(child, parent)}
          />
        ) : (
          <ol className="trails-timeline">
            {chronological(nodes).map((node) => {
              const id = node.id;
              const placed = layout.byId.get(id)!;
              return (
                <li key={id} data-node-id={id} data-current={id === current} onClick={() => select(id)}>
                  <strong>V{placed.version}</strong>
                  {drawablePicture(node) && <img src={drawablePicture(node)} alt="" />}
                  <div>
                    <span>
                      {id === coverId && "★ "}
                      {node.title || node.file_name || `版本 V${placed.version}`}
                    </span>
                    <span className="cat-note">
                      {kindShortLabel(node)} · {originLabel(node.origin_type)} · {providerLabel(node.provider)} ·{" "}
                      {captureDate(node.source_created_at)}
                    </span>
                    {node.user_prompt && <p className="cat-note">{node.user_prompt}</p>}
                  </div>
                </li>
              );
            })}
          </ol>
        )}
        <div className="trails-foot">
          <div className="cat-segment">
            <button type="button" aria-pressed={mode === "canvas"} onClick={() => setMode("canvas")}>
              画布
            </button>
            <button type="button" aria-pressed={mode === "timeline"} onClick={() => setMode("timeline")}>
              时间轴
            </button>
          </div>
          <div className="cat-segment">
            {(
              [
                ["vertical", "竖排树", ListTree],
                ["horizontal", "横排流", Columns2],
              ] as const
            ).map(([d, label, Icon]) => (
              <button
                key={d}
                type="button"
                aria-pressed={direction === d}
                onClick={() => {
                  setDirection(d);
                  store(DIRECTION_KEY, d);
                }}
              >
                <Icon size={12} aria-hidden="true" /> {label}
              </button>
            ))}
          </div>
          {mode === "canvas" && (
            <>
              <button type="button" className="cat-icon-button" aria-label="缩小" onClick={() => zoomBy(0.85)}>
                <ZoomOut size={14} />
              </button>
              <button type="button" className="cat-button" data-testid="zoom-percent" title="适配全览" onClick={fitNow}>
                {Math.round(clampScale(scale) * 100)}%
              </button>
              <button type="button" className="cat-icon-button" aria-label="放大" onClick={() => zoomBy(1.18)}>
                <ZoomIn size={14} />
              </button>
              <button type="button" className="cat-button" onClick={fitNow}>
                适配全览
              </button>
              <span className="cat-note">拖拽空白平移 · 双指捏合 / Ctrl+滚轮缩放 · 拖拽卡片可重连父子血缘</span>
            </>
          )}
        </div>
      </section>
    </div>
  );
}
