import { describe, expect, it } from "vitest";
import { diagramKind, drawioModel, drawioSvg, inflateRaw, mermaidSvg, parseOutline, THEMES, writeOutline } from "./diagram.ts";
import { sanitizeFragment } from "./htmlSafety.ts";
import { applyRetype, BRIDGE_MARK, isRetypeMessage, retypeBridge, withSandboxPolicy } from "./htmlRetype.ts";
import { cellText, convertCell, notebookCode, parseNotebook, sourceLines, writeNotebook } from "./notebook.ts";

const PAGE = `<!doctype html><html><head><title>t</title></head><body><h1>Hello</h1><p>One <b>two</b></p><div id="app"></div><script>document.getElementById("app").innerHTML = "<p>Made by script</p>";</script></body></html>`;

describe("in-place HTML text edits", () => {
  it("replaces the element found by its path and keeps the doctype", () => {
    const out = applyRetype(PAGE, { __brev_html_retype: true, path: [0], newText: "Hi there", oldText: " Hello ", tagName: "h1" })!;
    expect(out.startsWith("<!doctype html>")).toBe(true);
    expect(out).toContain("<h1>Hi there</h1>");
  });

  it("falls back to the one innermost element with the old text when the path moved", () => {
    const out = applyRetype(PAGE, { __brev_html_retype: true, path: [5, 2], newText: "three", oldText: "two" })!;
    expect(out).toContain("<p>One <b>three</b></p>");
  });

  it("refuses text that the page's own script created, leaving no result", () => {
    expect(applyRetype(PAGE, { __brev_html_retype: true, path: [2, 0], newText: "x", oldText: "Made by script", tagName: "P" })).toBeNull();
    expect(applyRetype("<p>a</p><p>a</p>", { __brev_html_retype: true, path: [9], newText: "b", oldText: "a" })).toBeNull();
  });

  it("never saves the editing bridge into the source", () => {
    const framed = `${PAGE}${retypeBridge()}`;
    expect(framed).toContain(BRIDGE_MARK);
    const out = applyRetype(framed, { __brev_html_retype: true, path: [0], newText: "X", oldText: "Hello" })!;
    expect(out).not.toContain(BRIDGE_MARK);
  });

  it("posts one edit when ending the edit takes the focus away at once", () => {
    // The frame's browser may fire the blur while the edit ends (removing the editing attribute
    // from the focused element): the bridge must not report the same edit twice.
    document.body.innerHTML = "<h1>Hello</h1><p>text</p>";
    const script = /<script[^>]*>([\s\S]*)<\/script>/.exec(retypeBridge())![1]!;
    const posted: unknown[] = [];
    const post = window.postMessage;
    window.postMessage = ((message: unknown) => posted.push(message)) as typeof window.postMessage;
    try {
      new Function(script)();
      const heading = document.querySelector("h1")!;
      const remove = heading.removeAttribute.bind(heading);
      heading.removeAttribute = (name: string) => {
        remove(name);
        if (name === "contenteditable") heading.dispatchEvent(new FocusEvent("blur"));
      };
      heading.dispatchEvent(new MouseEvent("dblclick", { bubbles: true }));
      expect(heading.getAttribute("contenteditable")).toBe("true");
      heading.textContent = "Hello there";
      heading.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter" }));
      expect(posted).toEqual([{ __brev_html_retype: true, path: [0], newText: "Hello there", oldText: "Hello", tagName: "H1" }]);
    } finally {
      window.postMessage = post;
      document.body.innerHTML = "";
    }
  });

  it("accepts only well-formed edit messages", () => {
    expect(isRetypeMessage({ __brev_html_retype: true, path: [0, 1], newText: "a" })).toBe(true);
    for (const bad of [null, "x", { path: [0], newText: "a" }, { __brev_html_retype: true, path: [-1], newText: "a" }, { __brev_html_retype: true, path: [0], newText: 3 }]) {
      expect(isRetypeMessage(bad)).toBe(false);
    }
  });

  it("puts a no-remote-loads policy first in the head", () => {
    expect(withSandboxPolicy("<html><head><title>x</title></head></html>")).toMatch(/^<html><head><meta http-equiv="Content-Security-Policy" content="default-src 'none';/);
    expect(withSandboxPolicy("<p>bare</p>")).toMatch(/^<meta http-equiv="Content-Security-Policy"[^>]*><p>bare<\/p>$/);
  });

  it("strips active content and remote sources from fragments", () => {
    const out = sanitizeFragment(`<p onclick="x()">a<script>bad()</script><img src="https://t.example/p.png" onerror="y()"><img src="data:image/png;base64,AA=="><a href="javascript:z()">l</a><iframe src="/x"></iframe></p>`);
    expect(out).toBe('<p>a<img><img src="data:image/png;base64,AA=="><a>l</a></p>');
  });
});

async function deflateRaw(text: string): Promise<Uint8Array> {
  const stream = new Response(text).body!.pipeThrough(new CompressionStream("deflate-raw"));
  return new Uint8Array(await new Response(stream).arrayBuffer());
}

describe("diagrams", () => {
  it("tells the kinds apart by name, content and the recorded kind", () => {
    expect(diagramKind("a.drawio", "", null)).toBe("drawio");
    expect(diagramKind("a.xml", "<mxGraphModel>", null)).toBe("drawio");
    expect(diagramKind("a.txt", '<map version="1.0.1">', null)).toBe("freemind");
    expect(diagramKind("a.opml", "", null)).toBe("opml");
    expect(diagramKind("a.json", "{}", "excalidraw")).toBe("excalidraw");
    expect(diagramKind("a.excalidraw", "{}", null)).toBe("excalidraw");
    expect(diagramKind("a.mmd", "graph TD", null)).toBe("mermaid");
  });

  it("inflates compressed draw.io content and draws its cells with escaped labels", async () => {
    const model = '<mxGraphModel><root><mxCell id="0"/><mxCell id="1" parent="0"/><mxCell id="a" value="&lt;b&gt;Start&lt;/b&gt; &amp;" style="rounded=1;fillColor=#ff0000" vertex="1" parent="1"><mxGeometry x="10" y="10" width="100" height="40" as="geometry"/></mxCell><mxCell id="b" value="End" style="ellipse" vertex="1" parent="1"><mxGeometry x="200" y="10" as="geometry"/></mxCell><mxCell id="e" edge="1" source="a" target="b" style="dashed=1" parent="1"/></root></mxGraphModel>';
    const packed = btoa(String.fromCharCode(...(await deflateRaw(encodeURIComponent(model)))));
    const xml = await drawioModel(`<mxfile><diagram id="d">${packed}</diagram></mxfile>`);
    expect(xml).toBe(model);
    const svg = drawioSvg(xml, THEMES[0]!);
    expect(svg).toContain('rx="10" fill="#ff0000"');
    expect(svg).toContain("<ellipse");
    expect(svg).toContain('stroke-dasharray="6 4"');
    expect(svg).toContain(">Start &amp;</text>");
  });

  it("stops inflating past the size cap", async () => {
    const packed = await deflateRaw("x".repeat(5000));
    await expect(inflateRaw(packed, 1000)).rejects.toThrow("16 MiB");
    expect(new TextDecoder().decode(await inflateRaw(packed, 10_000))).toHaveLength(5000);
  });

  it("writes a FreeMind map edited in the tree back as FreeMind", () => {
    const tree = parseOutline('<map version="0.9.0"><node TEXT="Root"><node TEXT="A &amp; B"/><node/></node></map>', "freemind");
    expect(tree).toEqual({ text: "Root", children: [{ text: "A & B", children: [] }, { text: "未命名节点", children: [] }] });
    tree.children.push({ text: "新分支节点", children: [] });
    const out = writeOutline(tree, "freemind");
    expect(out).toBe('<?xml version="1.0" encoding="UTF-8"?>\n<map version="1.0.1">\n  <node TEXT="Root">\n    <node TEXT="A &amp; B"/>\n    <node TEXT="未命名节点"/>\n    <node TEXT="新分支节点"/>\n  </node>\n</map>\n');
    expect(out).not.toContain("opml");
  });

  it("keeps OPML titles and notes through a round trip", () => {
    const source = '<opml version="2.0"><head><title>Plan</title></head><body><outline text="A" _note="n"/><outline text="B"><outline text="B1"/></outline></body></opml>';
    const tree = parseOutline(source, "opml");
    expect(tree).toEqual({ text: "Plan", children: [{ text: "A", note: "n", children: [] }, { text: "B", children: [{ text: "B1", children: [] }] }] });
    expect(parseOutline(writeOutline(tree, "opml"), "opml")).toEqual(tree);
  });

  it("lays out a Mermaid flowchart with cycles and escapes its labels", () => {
    const svg = mermaidSvg("flowchart LR\n  A[<Start>] --> B{Go}\n  B -->|yes| C\n  C --> B", THEMES[1]!);
    expect(svg).toContain("&lt;Start&gt;");
    expect(svg).toContain(">yes</text>");
    expect(svg.match(/<rect x=/g)).toHaveLength(3);
  });
});

describe("notebooks", () => {
  it("converts cells, keeps line breaks and writes two-space JSON with a final newline", () => {
    const parsed = parseNotebook(JSON.stringify({ nbformat: 4, cells: [{ cell_type: "code", source: ["a = 1\n", "a"], execution_count: 3, outputs: [{ output_type: "stream", text: "1" }], metadata: {} }] }));
    expect("notebook" in parsed).toBe(true);
    const nb = (parsed as { notebook: Parameters<typeof writeNotebook>[0] }).notebook;
    const md = convertCell(nb.cells[0]!);
    expect(md).toEqual({ cell_type: "markdown", metadata: {}, source: ["a = 1\n", "a"] });
    expect(convertCell(md)).toMatchObject({ cell_type: "code", execution_count: null, outputs: [] });
    expect(sourceLines("x\ny\n")).toEqual(["x\n", "y\n"]);
    expect(cellText(nb.cells[0]!)).toBe("a = 1\na");
    expect(notebookCode(nb)).toBe("# %% [cell 1]\na = 1\na");
    expect(writeNotebook(nb)).toMatch(/^\{\n {2}"nbformat": 4,[\s\S]*\}\n$/);
    expect(parseNotebook("{}")).toEqual({ error: "该 .ipynb 文件缺少标准 cells 数组" });
    expect("error" in parseNotebook("{")).toBe(true);
  });
});
