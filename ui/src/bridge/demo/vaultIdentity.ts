import { uiVersion } from "../../version.ts";

/** The fixed identity of the demonstration vault and the machine it pretends to run on. */
export const DEMO_VAULT_PATH = "/Users/demo/Pictures/QuonVault";
export const DEMO_VAULT_NAME = "QuonVault";
export const DEMO_RECENT_VAULTS = [DEMO_VAULT_PATH, "/Users/demo/Pictures/StudioArchive"];
export const DEMO_RPC_PORT = 47831;
export const DEMO_PICTURES_DIR = "/Users/demo/Pictures";
export const DEMO_APP_SUPPORT_DIR = "/Users/demo/Library/Application Support/Brevonix";
export const DEMO_EXTENSION_DIR = `${DEMO_APP_SUPPORT_DIR}/browser-extension`;
export const DEMO_MEDIA_ROOT = "/demo-assets/";
/** The studio's one version (package.json), which the native program also reports. */
export const DEMO_APP_VERSION = uiVersion;
