import { bridgeApi } from "./bridge/bridgeApi.ts";
import { isNativeShell } from "./bridge/shell.ts";
import { startStartupReads } from "./shell/startupReads.ts";
import { setNativeMaterial } from "./theme/theme.ts";
import "./theme/theme.css";
import "./styles.css";

const root = document.getElementById("root");
if (!root) {
  throw new Error("Brevonix: #root element missing from index.html");
}

// The window material must be known before the first paint.
setNativeMaterial(isNativeShell());
// The first screen's reads go out before the interface's code has loaded: this small entry
// sends them, then loads and starts the rest, which takes the answers over when it mounts.
startStartupReads(bridgeApi);
void import("./mount.tsx").then(({ mountApp }) => mountApp(root));
