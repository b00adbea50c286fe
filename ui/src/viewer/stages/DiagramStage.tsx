import { useEffect, useMemo, useState } from "react";
import { describeError } from "../../errors/structuredError.ts";
import {
  diagramKind,
  drawioModel,
  drawioSvg,
  excalidrawSvg,
  mermaidSvg,
  mindMapSvg,
  outlineMarkdown,
  parseOutline,
  THEMES,
  writeOutline,
  type OutlineNode,
} from "../diagram.ts";
import { CommonButtons, SaveBar, saveStageText, SourceEditor, StageLoading, useSaving } from "../StageParts.tsx";
import { baseName, downloadBlob, downloadName, downloadText, utf8Base64 } from "../stageModel.ts";
import type { StageProps } from "../stageTypes.ts";
import { useLocalise } from "../../i18n/language.ts";

export default function DiagramStage({ asset, text, handlers }: StageProps) {
  const t = useLocalise();
  const [source, setSource] = useState(text ?? "");
  const [mode, setMode] = useState<"preview" | "split" | "code">("split");
  const [themeId, setThemeId] = useState("obsidian");
  const [zoom, setZoom] = useState(100);
  const [svg, setSvg] = useState<{ markup: string } | { error: string } | null>(null);
  const { saving, run } = useSaving(handlers);
  useEffect(() => setSource(text ?? ""), [text]);
  const kind = diagramKind(asset.fileName, source, asset.previewMeta.diagram_kind);
  const theme = THEMES.find((t) => t.id === themeId)!;
  const outline = kind === "freemind" || kind === "opml";
  const tree = useMemo(() => (outline ? parseOutline(source, kind) : null), [outline, source, kind]);

  useEffect(() => {
    let live = true;
    const draw = async () => {
      if (kind === "drawio") return drawioSvg(await drawioModel(source), theme);
      if (tree) return mindMapSvg(tree, theme);
      if (kind === "excalidraw") return excalidrawSvg(source, theme);
      return mermaidSvg(source, theme);
    };
    draw().then(
      (markup) => live && setSvg({ markup }),
      (failure: unknown) => live && setSvg({ error: describeError(failure) }),
    );
    return () => {
      live = false;
    };
  }, [kind, source, theme, tree]);

  if (text === null) return <StageLoading text={t("正在加载图表源码…", "Loading the diagram source…")} />;
  const dirty = source !== text;
  const markup = svg && "markup" in svg ? svg.markup : null;
  const editTree = (next: OutlineNode) => setSource(writeOutline(next, kind as "freemind" | "opml"));

  const saveSvg = async () => {
    if (!markup || !handlers.saveAssetEdit) return;
    await handlers.saveAssetEdit({
      mode: "new_version",
      textContent: markup,
      fileName: `${baseName(asset, "diagram")}.svg`,
      mimeType: "image/svg+xml",
      mediaType: "svg",
      title: t(`${asset.title} · 导出矢量 SVG`, `${asset.title} · vector SVG`),
      editNote: t("由可视架构图导出为无损 SVG 衍生资产", "Lossless SVG made from the diagram"),
    }).catch((failure: unknown) => handlers.notify?.(describeError(failure)));
  };
  const exportPng = () => {
    if (!markup) return;
    const img = new Image();
    img.onload = () => {
      const canvas = document.createElement("canvas");
      canvas.width = (img.naturalWidth || 960) * 2;
      canvas.height = (img.naturalHeight || 540) * 2;
      canvas.getContext("2d")?.drawImage(img, 0, 0, canvas.width, canvas.height);
      canvas.toBlob((b) => b && downloadBlob(b, `${downloadName(asset.title, "diagram")}_2x.png`));
    };
    img.src = `data:image/svg+xml;base64,${utf8Base64(markup)}`;
  };

  const picture = svg === null ? (
    <StageLoading text={t("正在绘制…", "Drawing…")} />
  ) : "error" in svg ? (
    <div className="stage-error" role="alert">{svg.error}</div>
  ) : (
    <div className="diagram-canvas" style={{ background: theme.bg }}>
      <img data-testid="diagram-image" alt={asset.title} src={`data:image/svg+xml;base64,${utf8Base64(svg.markup)}`} style={{ transform: `scale(${zoom / 100})` }} />
    </div>
  );

  return (
    <div className="stage stage--diagram" data-kind={kind}>
      <header className="stage-header">
        <span className="stage-badge">{kind.toUpperCase()}</span>
        {(["preview", "split", "code"] as const).map((m, i) => (
          <button key={m} type="button" aria-pressed={mode === m} onClick={() => setMode(m)}>
            {[outline ? t("纯导图", "Map Only") : t("纯画布", "Canvas Only"), outline ? t("导图 + 大纲编辑", "Map + Outline") : t("分屏热改", "Split Live Edit"), t("源码", "Source")][i]}
          </button>
        ))}
        {THEMES.map((t) => (
          <button key={t.id} type="button" aria-pressed={themeId === t.id} onClick={() => setThemeId(t.id)}>{t.label}</button>
        ))}
        <button type="button" onClick={() => setZoom(Math.max(50, zoom - 20))}>-</button>
        <span>{zoom}%</span>
        <button type="button" onClick={() => setZoom(Math.min(250, zoom + 20))}>+</button>
        <span className="stage-spacer" />
        <button type="button" disabled={!markup} onClick={() => void saveSvg()}>{t("存为 SVG 衍生图", "Save as SVG Version")}</button>
        <button type="button" disabled={!markup} onClick={exportPng}>{t("导出 2× PNG", "Export 2× PNG")}</button>
        <button type="button" onClick={() => handlers.copyText?.(source, t("图表源码", "diagram source"))}>{t("复制", "Copy")}</button>
        {tree && <button type="button" onClick={() => handlers.copyText?.(outlineMarkdown(tree), t("Markdown 大纲", "Markdown outline"))}>{t("复制 Markdown 大纲", "Copy Markdown Outline")}</button>}
        <button type="button" disabled={!dirty} onClick={() => setSource(text)}>{t("还原", "Revert")}</button>
        {handlers.exportOriginal && <button type="button" onClick={dirty ? () => downloadText(source, asset.fileName || `${asset.title}.mmd`) : handlers.exportOriginal}>{t("导出原件", "Export Original")}</button>}
        <CommonButtons handlers={{ openExternally: handlers.openExternally }} />
      </header>
      <div className="stage-split">
        {mode !== "code" && picture}
        {mode === "split" && tree ? (
          <OutlineEditor root={tree} onChange={editTree} />
        ) : mode !== "preview" ? (
          <SourceEditor value={source} onChange={setSource} onSaveNewVersion={() => dirty && save("new_version")} />
        ) : null}
      </div>
      <SaveBar dirty={dirty} saving={saving} nextVersion={asset.nextVersionNum} onSave={save} />
    </div>
  );

  function save(m: "overwrite" | "new_version") {
    void run(async () => {
      await saveStageText(handlers, m, source, m === "overwrite" ? t("原地修订架构图源码", "Diagram source edited in place") : t("架构图分屏修订", "Diagram split edit"));
      return "";
    });
  }
}

function OutlineEditor({ root, onChange }: { root: OutlineNode; onChange(next: OutlineNode): void }) {
  const t = useLocalise();
  const update = (path: number[], change: (n: OutlineNode) => OutlineNode | null): OutlineNode => {
    const walk = (n: OutlineNode, rest: number[]): OutlineNode | null => {
      if (rest.length === 0) return change(n);
      const [head, ...tail] = rest;
      const children = n.children.map((c, i) => (i === head ? walk(c, tail) : c)).filter((c): c is OutlineNode => c !== null);
      return { ...n, children };
    };
    return walk(root, path) ?? root;
  };
  const row = (n: OutlineNode, path: number[]) => (
    <li key={path.join(".")}>
      <input aria-label={t("节点", "Node")} value={n.text} onChange={(e) => onChange(update(path, (x) => ({ ...x, text: e.target.value })))} />
      <button type="button" title={t("新增子节点", "Add Child Node")} onClick={() => onChange(update(path, (x) => ({ ...x, children: [...x.children, { text: t("新分支节点", "New branch node"), children: [] }] })))}>+</button>
      {path.length > 0 && <button type="button" title={t("删除节点", "Delete Node")} onClick={() => onChange(update(path, () => null))}>×</button>}
      {n.children.length > 0 && <ul>{n.children.map((c, i) => row(c, [...path, i]))}</ul>}
    </li>
  );
  return <ul className="outline-editor">{row(root, [])}</ul>;
}
