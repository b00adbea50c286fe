import { useEffect, useRef, useState } from "react";
import { describeError } from "../../errors/structuredError.ts";
import { icosahedron, initialCamera, normalise, parseModel, type Geometry } from "../mesh.ts";
import { CommonButtons, StageLoading } from "../StageParts.tsx";
import { baseName, canvasPngBase64 } from "../stageModel.ts";
import type { StageProps } from "../stageTypes.ts";
import { tr, useLocalise } from "../../i18n/language.ts";

const W = 920;
const H = 540;
const LIGHT = (() => {
  const l = [0.45, -0.6, -0.66];
  const n = Math.hypot(...l);
  return l.map((v) => v / n);
})();

function draw(ctx: CanvasRenderingContext2D, g: Geometry, cam: { yaw: number; pitch: number; distance: number }, wire: boolean, zUp: boolean) {
  ctx.fillStyle = "#101114";
  ctx.fillRect(0, 0, W, H);
  const [cy, sy, cp, sp] = [Math.cos(cam.yaw), Math.sin(cam.yaw), Math.cos(cam.pitch), Math.sin(cam.pitch)];
  const view = (p: number[]) => {
    let [x, y, z] = [p[0] ?? 0, p[1] ?? 0, p[2] ?? 0];
    if (zUp) [y, z] = [z, -y];
    const x1 = cy * x + sy * z;
    const z1 = -sy * x + cy * z;
    const y2 = cp * y - sp * z1;
    const z2 = sp * y + cp * z1;
    return [x1, y2, z2 + cam.distance];
  };
  const project = (v: number[]) => {
    const s = (0.62 * Math.min(W, H)) / Math.max(0.25, v[2]!);
    return [W / 2 + v[0]! * s, H / 2 - v[1]! * s];
  };
  ctx.strokeStyle = "#5ac8cc";
  ctx.lineWidth = 1;
  for (const [a, b] of g.segments) {
    const [p, q] = [project(view(a)), project(view(b))];
    ctx.beginPath();
    ctx.moveTo(p[0]!, p[1]!);
    ctx.lineTo(q[0]!, q[1]!);
    ctx.stroke();
  }
  ctx.fillStyle = "#ededf1";
  ctx.font = "11px sans-serif";
  for (const label of g.labels) {
    const p = project(view(label.at));
    ctx.fillText(label.text, p[0]!, p[1]!);
  }
  const vs = g.vertices.map(view);
  const faces = g.faces
    .filter((f) => f.every((i) => vs[i]))
    .map((f) => ({ f, depth: (vs[f[0]!]![2]! + vs[f[1]!]![2]! + vs[f[2]!]![2]!) / 3 }))
    .sort((a, b) => b.depth - a.depth);
  for (const { f } of faces) {
    const [a, b, c] = f.map((i) => vs[i]!);
    const pts = [a!, b!, c!].map(project);
    ctx.beginPath();
    ctx.moveTo(pts[0]![0]!, pts[0]![1]!);
    ctx.lineTo(pts[1]![0]!, pts[1]![1]!);
    ctx.lineTo(pts[2]![0]!, pts[2]![1]!);
    ctx.closePath();
    if (wire) {
      ctx.strokeStyle = "rgba(90,200,204,0.7)";
      ctx.stroke();
    } else {
      const u = [b![0]! - a![0]!, b![1]! - a![1]!, b![2]! - a![2]!];
      const v = [c![0]! - a![0]!, c![1]! - a![1]!, c![2]! - a![2]!];
      const n = [u[1]! * v[2]! - u[2]! * v[1]!, u[2]! * v[0]! - u[0]! * v[2]!, u[0]! * v[1]! - u[1]! * v[0]!];
      const len = Math.hypot(...n) || 1;
      const shade = 0.24 + 0.76 * Math.abs((n[0]! * LIGHT[0]! + n[1]! * LIGHT[1]! + n[2]! * LIGHT[2]!) / len);
      const tone = Math.round(shade * 220);
      ctx.fillStyle = `rgb(${tone},${Math.round(tone * 1.02)},${Math.round(tone * 1.06)})`;
      ctx.fill();
    }
  }
}

export default function ModelStage({ asset, handlers }: StageProps) {
  const t = useLocalise();
  const canvas = useRef<HTMLCanvasElement>(null);
  const [geometry, setGeometry] = useState<{ g: Geometry; real: boolean } | null>(null);
  const [cam, setCam] = useState({ yaw: 0.5, pitch: 0.28, distance: 3.1 });
  const [wire, setWire] = useState(false);
  const [zUp, setZUp] = useState(false);
  const [spin, setSpin] = useState(true);
  const drag = useRef<{ x: number; y: number } | null>(null);
  const url = typeof asset.item.original_url === "string" ? asset.item.original_url : "";

  const reset = (g: Geometry) => {
    const start = initialCamera(g.drawing);
    setCam({ yaw: start.yaw, pitch: start.pitch, distance: start.distance });
    setWire(start.shading === "wireframe");
    setSpin(start.autoRotate);
  };

  useEffect(() => {
    let live = true;
    const fallback = () => {
      const g = icosahedron();
      if (live) {
        setGeometry({ g, real: false });
        reset(g);
      }
    };
    if (!url) return fallback();
    fetch(url)
      .then((r) => {
        if (!r.ok) throw new Error(String(r.status));
        return r.arrayBuffer();
      })
      .then((data) => {
        const g = normalise(parseModel(asset.fileName, new Uint8Array(data)));
        if (g.vertices.length === 0 && g.segments.length === 0) throw new Error("empty");
        if (live) {
          setGeometry({ g, real: true });
          reset(g);
        }
      })
      .catch(fallback);
    return () => {
      live = false;
    };
  }, [url, asset.fileName]);

  useEffect(() => {
    const ctx = canvas.current?.getContext("2d");
    if (ctx && geometry) draw(ctx, geometry.g, cam, wire, zUp);
  }, [geometry, cam, wire, zUp]);

  useEffect(() => {
    if (!spin) return;
    let frame = requestAnimationFrame(function tick() {
      setCam((c) => ({ ...c, yaw: c.yaw + 0.008 }));
      frame = requestAnimationFrame(tick);
    });
    return () => cancelAnimationFrame(frame);
  }, [spin]);

  if (!geometry) return <StageLoading text={t("正在解析 3D 几何网格…", "Reading the 3D mesh…")} />;
  const { g, real } = geometry;
  const meta = asset.previewMeta;
  const counts = real ? [g.vertices.length, g.faces.length] : [meta.mesh_vertices ?? g.vertices.length, meta.mesh_faces ?? g.faces.length];
  const caption = g.drawing
    ? tr(`CAD 图纸 · ${g.segments.length} 线段${g.layers.length ? ` · ${g.layers.length} 图层` : ""}`, `CAD drawing · ${g.segments.length} segments${g.layers.length ? ` · ${g.layers.length} layers` : ""}`)
    : `${real ? tr("实文件网格", "File mesh") : tr("几何预览", "Geometry preview")} · ${counts[0]} V · ${counts[1]} F`;

  const capture = async () => {
    if (!canvas.current || !handlers.saveAssetEdit) return;
    try {
      await handlers.saveAssetEdit({
        mode: "new_version",
        bytesBase64: canvasPngBase64(canvas.current),
        fileName: `${baseName(asset, "model")}-angle-ref.png`,
        mimeType: "image/png",
        mediaType: "image",
        title: t(`${asset.title} · 3D 机位参考图`, `${asset.title} · 3D camera reference`),
        editNote: t("从 3D 模型当前视角截取参考图入库", "Reference picture taken from the 3D model's current view"),
      });
    } catch (failure) {
      handlers.notify?.(describeError(failure));
    }
  };

  return (
    <div className="stage stage--model">
      <header className="stage-header">
        <span className="stage-badge" data-testid="model-caption">{caption}</span>
        <span className="stage-spacer" />
        <button type="button" onClick={() => setWire(!wire)}>{wire ? t("切换实体着色", "Solid Shading") : t("切换线框", "Wireframe")}</button>
        <button type="button" onClick={() => setZUp(!zUp)}>{zUp ? "Y-Up" : "Z-Up"}</button>
        <button type="button" onClick={() => setSpin(!spin)}>{spin ? t("暂停", "Pause") : t("旋转", "Rotate")}</button>
        <button type="button" onClick={() => reset(g)}>{t("复位", "Reset")}</button>
        <button type="button" className="primary" onClick={() => void capture()}>{t("截当前机位入库二创", "Capture This View for Remixing")}</button>
        <CommonButtons handlers={handlers} />
      </header>
      <canvas
        ref={canvas}
        width={W}
        height={H}
        className="model-canvas"
        data-wireframe={wire ? "1" : "0"}
        data-rotating={spin ? "1" : "0"}
        onPointerDown={(e) => (drag.current = { x: e.clientX, y: e.clientY })}
        onPointerMove={(e) => {
          if (!drag.current) return;
          const dx = e.clientX - drag.current.x;
          const dy = e.clientY - drag.current.y;
          drag.current = { x: e.clientX, y: e.clientY };
          setCam((c) => ({ ...c, yaw: c.yaw + dx * 0.01, pitch: Math.max(-1.45, Math.min(1.45, c.pitch + dy * 0.01)) }));
        }}
        onPointerUp={() => (drag.current = null)}
        onWheel={(e) => setCam((c) => ({ ...c, distance: Math.max(0.6, Math.min(12, c.distance * (e.deltaY > 0 ? 1.1 : 1 / 1.1))) }))}
      />
      <div className="stage-hint">{t("左键拖拽自由旋转机位 · 滚轮缩放距离 · 摆好构图后可一键截屏入库喂给 AI 重绘渲染", "Drag to orbit · wheel to zoom · frame the shot, then capture it for an AI re-render")}</div>
    </div>
  );
}
