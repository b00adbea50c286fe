/** Geometry the 3D stage draws: triangles, or line segments with labels for 2D drawings. */
export interface Geometry {
  vertices: number[][];
  faces: number[][];
  segments: Array<[number[], number[]]>;
  labels: Array<{ at: number[]; text: string }>;
  layers: string[];
  drawing: boolean;
}

const empty = (): Geometry => ({ vertices: [], faces: [], segments: [], labels: [], layers: [], drawing: false });

export function icosahedron(): Geometry {
  const t = (1 + Math.sqrt(5)) / 2;
  const g = empty();
  g.vertices = [
    [-1, t, 0], [1, t, 0], [-1, -t, 0], [1, -t, 0], [0, -1, t], [0, 1, t],
    [0, -1, -t], [0, 1, -t], [t, 0, -1], [t, 0, 1], [-t, 0, -1], [-t, 0, 1],
  ];
  g.faces = [
    [0, 11, 5], [0, 5, 1], [0, 1, 7], [0, 7, 10], [0, 10, 11], [1, 5, 9], [5, 11, 4], [11, 10, 2], [10, 7, 6], [7, 1, 8],
    [3, 9, 4], [3, 4, 2], [3, 2, 6], [3, 6, 8], [3, 8, 9], [4, 9, 5], [2, 4, 11], [6, 2, 10], [8, 6, 7], [9, 8, 1],
  ];
  return g;
}

export function parseObj(text: string): Geometry {
  const g = empty();
  for (const line of text.split(/\r?\n/)) {
    const parts = line.trim().split(/\s+/);
    if (parts[0] === "v" && parts.length >= 4) g.vertices.push(parts.slice(1, 4).map(Number));
    else if (parts[0] === "f" && parts.length >= 4) {
      const ids = parts.slice(1).map((p) => {
        const n = parseInt(p.split("/")[0]!, 10);
        return n < 0 ? g.vertices.length + n : n - 1;
      });
      for (let i = 1; i + 1 < ids.length; i++) g.faces.push([ids[0]!, ids[i]!, ids[i + 1]!]);
    }
  }
  return g;
}

export function parseStl(bytes: Uint8Array): Geometry {
  const head = new TextDecoder().decode(bytes.subarray(0, 320));
  const g = empty();
  const isText = head.trimStart().startsWith("solid") && !/[\u0000-\u0008\u000e-\u001f]/.test(head);
  if (isText) {
    const text = new TextDecoder().decode(bytes);
    const re = /vertex\s+(\S+)\s+(\S+)\s+(\S+)/g;
    let m: RegExpExecArray | null;
    while ((m = re.exec(text))) g.vertices.push([Number(m[1]), Number(m[2]), Number(m[3])]);
  } else if (bytes.length >= 84) {
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    const count = Math.min(view.getUint32(80, true), Math.floor((bytes.length - 84) / 50));
    for (let i = 0; i < count; i++) {
      const at = 84 + i * 50 + 12;
      for (let v = 0; v < 3; v++) g.vertices.push([0, 1, 2].map((k) => view.getFloat32(at + v * 12 + k * 4, true)));
    }
  }
  for (let i = 0; i + 2 < g.vertices.length; i += 3) g.faces.push([i, i + 1, i + 2]);
  return g;
}

const COMPONENTS: Record<string, number> = { SCALAR: 1, VEC2: 2, VEC3: 3, VEC4: 4 };

/** Binary glTF: the positions and indices of every mesh primitive, untransformed. */
export function parseGlb(bytes: Uint8Array): Geometry {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (bytes.length < 28 || new TextDecoder().decode(bytes.subarray(0, 4)) !== "glTF") throw new Error("not a binary glTF");
  const jsonLength = view.getUint32(12, true);
  if (20 + jsonLength > bytes.length) throw new Error("glTF JSON chunk beyond the file");
  const json = JSON.parse(new TextDecoder().decode(bytes.subarray(20, 20 + jsonLength)));
  const binAt = 20 + jsonLength;
  const bin = binAt + 8 <= bytes.length ? bytes.subarray(binAt + 8, binAt + 8 + view.getUint32(binAt, true)) : new Uint8Array();
  const binView = new DataView(bin.buffer, bin.byteOffset, bin.byteLength);
  const read = (index: number): number[][] => {
    const acc = json.accessors?.[index];
    const bv = json.bufferViews?.[acc?.bufferView];
    if (!acc || !bv) return [];
    const n = COMPONENTS[acc.type] ?? 1;
    const size = acc.componentType === 5126 || acc.componentType === 5125 ? 4 : acc.componentType === 5123 || acc.componentType === 5122 ? 2 : 1;
    const stride = bv.byteStride || n * size;
    const base = (bv.byteOffset ?? 0) + (acc.byteOffset ?? 0);
    const out: number[][] = [];
    for (let i = 0; i < acc.count; i++) {
      const row: number[] = [];
      for (let k = 0; k < n; k++) {
        const at = base + i * stride + k * size;
        if (at + size > bin.length) return out;
        row.push(
          acc.componentType === 5126 ? binView.getFloat32(at, true)
            : acc.componentType === 5125 ? binView.getUint32(at, true)
              : acc.componentType === 5123 ? binView.getUint16(at, true)
                : binView.getUint8(at),
        );
      }
      out.push(row);
    }
    return out;
  };
  const g = empty();
  for (const mesh of json.meshes ?? []) {
    for (const prim of mesh.primitives ?? []) {
      const offset = g.vertices.length;
      const positions = read(prim.attributes?.POSITION);
      g.vertices.push(...positions);
      const indices = prim.indices !== undefined ? read(prim.indices).map((r) => r[0]!) : positions.map((_, i) => i);
      for (let i = 0; i + 2 < indices.length; i += 3) g.faces.push([offset + indices[i]!, offset + indices[i + 1]!, offset + indices[i + 2]!]);
    }
  }
  return g;
}

/** A 2D CAD drawing: lines, polylines, circles as segments, texts as labels, with their layers. */
export function parseDxf(text: string, maxPoints = 24_000): Geometry {
  const g = empty();
  g.drawing = true;
  const lines = text.split(/\r?\n/);
  const pairs: Array<[number, string]> = [];
  for (let i = 0; i + 1 < lines.length; i += 2) pairs.push([parseInt(lines[i]!.trim(), 10), lines[i + 1]!.trim()]);
  const layers = new Set<string>();
  let points = 0;
  let i = 0;
  while (i < pairs.length && points < maxPoints) {
    const [code, value] = pairs[i]!;
    if (code !== 0 || !["LINE", "LWPOLYLINE", "TEXT", "MTEXT", "CIRCLE"].includes(value)) {
      i++;
      continue;
    }
    const fields: Array<[number, string]> = [];
    i++;
    while (i < pairs.length && pairs[i]![0] !== 0) fields.push(pairs[i++]!);
    const get = (c: number) => fields.find(([k]) => k === c)?.[1];
    const layer = get(8);
    if (layer) layers.add(layer);
    const n = (c: number) => Number(get(c) ?? 0);
    if (value === "LINE") {
      g.segments.push([[n(10), n(20), 0], [n(11), n(21), 0]]);
      points += 2;
    } else if (value === "LWPOLYLINE") {
      const xs = fields.filter(([k]) => k === 10).map(([, v]) => Number(v));
      const ys = fields.filter(([k]) => k === 20).map(([, v]) => Number(v));
      const closed = (Number(get(70) ?? 0) & 1) === 1;
      for (let k = 0; k + 1 < xs.length; k++) g.segments.push([[xs[k]!, ys[k]!, 0], [xs[k + 1]!, ys[k + 1]!, 0]]);
      if (closed && xs.length > 2) g.segments.push([[xs[xs.length - 1]!, ys[ys.length - 1]!, 0], [xs[0]!, ys[0]!, 0]]);
      points += xs.length;
    } else if (value === "CIRCLE") {
      const [cx, cy, r] = [n(10), n(20), n(40)];
      for (let k = 0; k < 24; k++) {
        const a0 = (k / 24) * 2 * Math.PI;
        const a1 = ((k + 1) / 24) * 2 * Math.PI;
        g.segments.push([[cx + r * Math.cos(a0), cy + r * Math.sin(a0), 0], [cx + r * Math.cos(a1), cy + r * Math.sin(a1), 0]]);
      }
      points += 24;
    } else {
      g.labels.push({ at: [n(10), n(20), 0], text: get(1) ?? "" });
      points += 1;
    }
  }
  g.layers = [...layers];
  return g;
}

export function parseModel(fileName: string, bytes: Uint8Array): Geometry {
  const ext = (fileName.split(".").pop() ?? "").toLowerCase();
  if (ext === "glb") return parseGlb(bytes);
  if (ext === "stl") return parseStl(bytes);
  if (ext === "obj") return parseObj(new TextDecoder().decode(bytes));
  if (ext === "dxf") return parseDxf(new TextDecoder().decode(bytes));
  throw new Error(`unsupported model format: ${ext}`);
}

/** Centres the geometry and scales it into a unit box. */
export function normalise(g: Geometry): Geometry {
  const points = [...g.vertices, ...g.segments.flat(), ...g.labels.map((l) => l.at)];
  if (points.length === 0) return g;
  const min = [Infinity, Infinity, Infinity];
  const max = [-Infinity, -Infinity, -Infinity];
  for (const p of points) {
    for (let k = 0; k < 3; k++) {
      min[k] = Math.min(min[k]!, p[k] ?? 0);
      max[k] = Math.max(max[k]!, p[k] ?? 0);
    }
  }
  const centre = min.map((m, k) => (m + max[k]!) / 2);
  const span = Math.max(1e-9, max[0]! - min[0]!, max[1]! - min[1]!, max[2]! - min[2]!);
  const f = (p: number[]) => p.map((v, k) => ((v - centre[k]!) / span) * 2);
  return { ...g, vertices: g.vertices.map(f), segments: g.segments.map(([a, b]) => [f(a), f(b)]), labels: g.labels.map((l) => ({ ...l, at: f(l.at) })) };
}

/** The camera a stage starts with: drawings are seen flat, in wireframe and without turning. */
export function initialCamera(drawing: boolean) {
  return drawing
    ? { yaw: 0, pitch: 0, distance: 2.35, shading: "wireframe" as const, autoRotate: false }
    : { yaw: 0.5, pitch: 0.28, distance: 3.1, shading: "solid" as const, autoRotate: true };
}
