import { describe, expect, it } from "vitest";
import { dragWidth, loadLayoutProfiles, loadLayoutValues, loadSidebarSections } from "./layoutValues.ts";

describe("panel widths", () => {
  it.each([
    ["sidebar", 236, 500, 340],
    ["sidebar", 236, -500, 190],
    ["inspector", 348, -500, 480],
    ["inspector", 348, 500, 280],
    ["inspector", 348, 20, 328],
  ] as const)("dragging the %s handle from %i by %i gives %i", (panel, start, travel, width) => {
    expect(dragWidth(panel, start, travel)).toBe(width);
  });

  it("reads stored widths within their limits and ignores unreadable values", () => {
    localStorage.setItem("ft_sidebar_w", "9999");
    localStorage.setItem("ft_view_layout", '"mosaic"');
    localStorage.setItem("ft_display_prefs", '{"cellGap": 40, "groupByDate": false}');
    localStorage.setItem("ft_collapse_lineage", "not json");
    const values = loadLayoutValues();
    expect(values).toMatchObject({ sidebarWidth: 340, viewLayout: "justified", collapseLineage: true });
    expect(values.displayPrefs).toMatchObject({ cellGap: 24, groupByDate: false, showModalityBar: true });
  });
});

describe("layout profiles and sidebar sections", () => {
  it("lays stored slots 1 to 9 over the six built-ins and ignores other keys", () => {
    localStorage.setItem(
      "ft_layout_profiles_v4",
      JSON.stringify({ "0": { name: "zero" }, "10": { name: "ten" }, abc: {}, "7": { slot: 3, name: "mine", viewLayout: "grid" } }),
    );
    const profiles = loadLayoutProfiles();
    expect(Object.keys(profiles)).toEqual(["1", "2", "3", "4", "5", "6", "7"]);
    expect(profiles[7]).toMatchObject({ slot: 7, name: "mine", viewLayout: "grid" });
    expect(profiles[6]).toMatchObject({ name: "精审双栏", sortBy: "rating", collapseLineage: false });
    localStorage.setItem("ft_layout_profiles_v4", "{broken");
    expect(Object.keys(loadLayoutProfiles())).toHaveLength(6);
  });

  it("opens projects unless stored false and the other sections only when stored true", () => {
    expect(loadSidebarSections()).toEqual({ smartFolders: false, projects: true, categories: false, providers: false, tags: false });
    localStorage.setItem("brevonix.sidebarSections.v1", JSON.stringify({ projects: false, tags: true, categories: "yes" }));
    expect(loadSidebarSections()).toMatchObject({ projects: false, tags: true, categories: false });
  });
});
