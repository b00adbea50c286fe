import { bridgeApi } from "./bridge/bridgeApi.ts";
import { isNativeShell } from "./bridge/shell.ts";
import { startStartupReads } from "./shell/startupReads.ts";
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
void import("./mount.tsx").then(({ mountApp }) => mountApp(root));
