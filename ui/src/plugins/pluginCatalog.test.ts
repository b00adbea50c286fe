// Which plug-ins the centre finds, which count as ready, and where plug-ins appear for an asset.
import { describe, expect, it } from "vitest";
import { installedPlugin, pluginManifestOf, previewBinding } from "../bridge/recordFixtures.ts";
import type {
  InstalledPluginRecord,
  PluginCommandSpec,
  PluginContextMenuSpec,
  PluginInspectorSpec,
  PluginManifestV1,
} from "../bridge/records.ts";
import {
  contextMenuItems,
  inspectorPanelsFor,
  OPEN_ARTIFACT_PLUGIN,
  pluginReady,
  previewKeyMatches,
  quickCommandItems,
  searchPlugins,
  viewerFor,
} from "./pluginCatalog.ts";

function plugin(id: string, fields: Partial<PluginManifestV1> = {}, record: Partial<InstalledPluginRecord> = {}) {
  return installedPlugin(pluginManifestOf({ id, name: `Plug-in ${id}`, ...fields }), record);
}
const action = (id: string, binary: string) => ({ id, label: id, binary, description: "", scriptPath: null, timeoutMs: null });
const inspector = (given: Partial<PluginInspectorSpec> & { path: string }): PluginInspectorSpec => ({
  title: null,
  height: null,
  multiSelect: null,
  ...given,
});
const entry = (given: Partial<PluginContextMenuSpec> & { id: string; label: string }): PluginContextMenuSpec => ({
  mediaTypes: null,
  extensions: null,
  selection: null,
  ...given,
});
const command = (given: Partial<PluginCommandSpec> & { id: string; title: string }): PluginCommandSpec => ({
  shortcut: null,
  description: null,
  ...given,
});
const tools = (...present: string[]) =>
  ["ffmpeg", "magick", "open-artifact", "node"].map((name) => ({ name, available: present.includes(name), resolved_path: null }));
const ids = (rows: InstalledPluginRecord[]) => rows.map((r) => r.manifest.id);

describe("plug-in centre search", () => {
  const list = [
    plugin("a.importer", { name: "Importer", keywords: ["eagle", "library"] }),
    plugin("b.palette", { name: "Palette", description: "Extracts COLOURS" }),
    plugin("c.other", { name: "Other" }),
  ];
  it.each([
    ["EAGLE", ["a.importer"]],
    ["  colours ", ["b.palette"]],
    ["B.PAL", ["b.palette"]],
    ["", ["a.importer", "b.palette", "c.other"]],
    ["nothing", []],
  ])("%j finds %j", (query, expected) => {
    expect(ids(searchPlugins(list, query))).toEqual(expected);
  });
});

describe("readiness", () => {
  const two = plugin("x.media", { cliActions: [action("gif", "ffmpeg"), action("resize", "magick"), action("gif2", "ffmpeg")] });
  const bridge = plugin(OPEN_ARTIFACT_PLUGIN, { cliActions: [action("compose", "node")] });
  it.each([
    ["needs nothing", plugin("x.none"), tools(), true],
    ["one of two tools present", two, tools("ffmpeg"), true],
    ["no tool present", two, tools(), false],
    ["bridge missing its outside tool", bridge, tools("node"), false],
    ["bridge with every tool", bridge, tools("node", "open-artifact"), true],
  ])("%s", (_, record, list, ready) => {
    expect(pluginReady(record, list)).toBe(ready);
  });
});

describe("preview keys", () => {
  const asset = (file_name: string, media_type = "image") => ({ file_name, media_type });
  it.each([
    ["png,JPG", asset("a.jpg"), true],
    ["PNG, type:video", asset("clip.mov", "video"), true],
    ["PNG, type:video", asset("x.png"), true],
    ["PNG, type:video", asset("x.gif"), false],
    ["*", asset("notes.txt", "document"), true],
    [",,", asset("a.png"), false],
    ["type:image", { file_name: "raw.bin", media_type: "" }, true],
  ])("%j against %j", (key, row, matches) => {
    expect(previewKeyMatches(key, row)).toBe(matches);
  });

  it("gives panels of enabled plug-ins only, in catalogue order, and the first matching viewer", () => {
    const catalogue = [
      plugin("p.one", {
        preview: {
          png: previewBinding({ inspector: inspector({ path: "a.html", height: 200 }) }),
          "*": previewBinding({ viewer: { path: "v.html", title: null } }),
        },
      }),
      plugin("p.off", { preview: { png: previewBinding({ inspector: inspector({ path: "b.html" }) }) } }, { enabled: false }),
      plugin("p.two", { preview: { "type:image": previewBinding({ inspector: inspector({ path: "c.html", title: "Two" }) }) } }),
    ];
    const panels = inspectorPanelsFor(catalogue, { file_name: "x.png", media_type: "image" });
    expect(panels.map((p) => [p.path, p.title, p.height])).toEqual([
      ["a.html", "Plug-in p.one", 200],
      ["c.html", "Two", 150],
    ]);
    expect(viewerFor(catalogue, { file_name: "x.png", media_type: "" })?.path).toBe("v.html");
  });
});

describe("context-menu entries and quick commands", () => {
  const menu = plugin("m.tools", {
    contextMenu: [
      entry({ id: "one", label: "Single only", selection: "single" }),
      entry({ id: "many", label: "Several only", selection: "multiple" }),
      entry({ id: "vid", label: "Videos", mediaTypes: ["video"] }),
      entry({ id: "gif", label: "To GIF", extensions: ["MP4"] }),
      entry({ id: "any", label: "Anything" }),
    ],
    cliActions: [action("gif", "ffmpeg")],
    commands: [command({ id: "go", title: "Go", shortcut: "⌘⇧G" })],
  });
  const picture = { file_name: "p.png", media_type: "image" };
  const clip = { file_name: "c.mp4", media_type: "video" };
  it.each([
    ["one picture", picture, false, ["one", "any"]],
    ["two selected", picture, true, ["many", "any"]],
    ["one video", clip, false, ["one", "vid", "gif", "any"]],
  ])("%s", (_, asset, multi, expected) => {
    expect(contextMenuItems([menu], tools(), asset, multi).map((i) => i.entryId)).toEqual(expected);
  });

  it("marks command-line entries and names them by plug-in and entry", () => {
    const gif = contextMenuItems([menu], tools(), clip, false).find((i) => i.entryId === "gif")!;
    expect(gif).toMatchObject({ id: "plugin:m.tools:gif", cli: true, label: "To GIF" });
    expect(quickCommandItems([menu], tools())).toMatchObject([
      { id: "plugin-cmd:m.tools:go", title: "Go", shortcut: "⌘⇧G", pluginName: "Plug-in m.tools" },
    ]);
  });

  it("offers nothing of the bridge plug-in while its outside tool is missing", () => {
    const bridge = plugin(OPEN_ARTIFACT_PLUGIN, { contextMenu: [entry({ id: "compose", label: "Compose" })], commands: [command({ id: "c", title: "C" })] });
    expect(contextMenuItems([bridge], tools("node"), picture, false)).toEqual([]);
    expect(quickCommandItems([bridge], tools("node"))).toEqual([]);
    expect(contextMenuItems([bridge], tools("open-artifact"), picture, false)).toHaveLength(1);
  });
});
