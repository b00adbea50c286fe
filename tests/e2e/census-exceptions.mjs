// The controls both census runs leave unclicked, each with its reason, and the runs' report.

/** `{ selector, reason }`: a control matching `selector` is not clicked. */
export const SHARED_EXCEPTIONS = [
  // A fit changes nothing on a canvas a fresh load already shows fitted.
  { selector: "main button", label: "适配全览", reason: "a no-op on a canvas already fitted" },
];

/** Prints the screens and what was clicked; throws with every failure. */
export function reportCensus(name, { screens, failures, skipped, unvisited }, own = []) {
  const total = screens.reduce((sum, screen) => sum + screen.clicked, 0);
  console.log(`${name}: ${total} controls clicked on ${screens.length} screens`);
  for (const screen of screens) console.log(`  ${screen.name}: ${screen.clicked}`);
  if (skipped.length > 0) console.log(`  not clicked (listed exceptions): ${skipped.join(", ")}`);
  for (const { selector, label, reason } of [...SHARED_EXCEPTIONS, ...own])
    console.log(`  exception ${selector}${label ? ` "${label}"` : ""}: ${reason}`);
  if (unvisited.length > 0) console.log(`  screens the walk could not open again: ${unvisited.join(", ")}`);
  if (failures.length > 0) throw new Error(`${failures.length} controls failed:\n${failures.join("\n")}`);
}
