import { bridgeApi } from "./bridge/bridgeApi.ts";
import { isNativeShell } from "./bridge/shell.ts";
import { startStartupReads, startupReadsSettled } from "./workspace/startupReads.ts";
import { setFontPlatform, setNativeMaterial } from "./theme/theme.ts";
import "./theme/theme.css";
import "./styles.css";

const root = document.getElementById("root");
if (!root) {
  throw new Error("Brevonix: #root element missing from index.html");
}

// The window material and the font stacks must be known before the first layout.
setNativeMaterial(isNativeShell());
setFontPlatform(navigator.userAgent);
// The first screen's reads go out before the interface's code has loaded: this small entry
// sends them, then loads and starts the rest, which takes the answers over when it mounts.
startStartupReads(bridgeApi);
// Answers that are in when the rest has loaded are handled before it mounts, so that its first
// render is the whole first screen; a slow answer holds the first render back 100 ms at most.
const STARTUP_READS_WAIT_MS = 100;
void import("./mount.tsx").then(async ({ mountApp }) => {
  await startupReadsSettled(STARTUP_READS_WAIT_MS);
  mountApp(root);
});
