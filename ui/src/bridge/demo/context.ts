import { downloadBlob } from "../dialogs.ts";
import { emitLocalEvent } from "../events.ts";
import type {
  AiJobRecord,
  BrevonixUserProfile,
  ComputeGatewayConfigView,
  DetectedCliTool,
  DiscoveredResource,
  InstalledPluginRecord,
  LocalCliProviderInfo,
  PerfCacheConfig,
  PluginLogEntry,
  StyleKitRecord,
  WorkbenchSessionRecord,
  WorkflowPreset,
} from "../records.ts";
import { generatedAssets } from "./generatedAssets.ts";
import { buildSampleVault } from "./sampleVault.ts";
import type { MockVault } from "./types.ts";

/** The pace of the emulated long jobs: slow enough to watch their progress and cancel them. */
export const DEFAULT_JOB_STEP_MS = 120;

/** What the simulated services keep for the life of the page. */
export type ServiceState = {
  styleKits: StyleKitRecord[];
  workbenchSessions: WorkbenchSessionRecord[];
  aiJobs: AiJobRecord[];
  gateway: ComputeGatewayConfigView;
  workflowPresets: WorkflowPreset[];
  cliInstalled: boolean;
  mcpEnabled: boolean;
  disabledMcpTools: Set<string>;
  updaterEndpointOverride: string | null;
  agentClients: LocalCliProviderInfo[];
  discovered: DiscoveredResource[];
  thumbCacheUsedBytes: number;
  perfCacheConfig: PerfCacheConfig;
  cliTools: DetectedCliTool[];
  pluginLog: PluginLogEntry[];
  plugins: InstalledPluginRecord[];
  signedInUser: BrevonixUserProfile | null;
};

/** Everything one demonstration bridge works on. */
export interface DemoContext {
  vault: MockVault;
  /** The preferences the native side would keep: language, close-to-tray, editor. */
  prefs: { app_language: string; close_to_tray: boolean; preferred_editor_app: string | null };
  services: ServiceState;
  /** When the page loaded; sample times count back from it. */
  loadedAt: number;
  emit(eventName: string, payload: unknown): void;
  download(fileName: string, content: string, mimeType: string): void;
  /** The long jobs running now (imports and media tasks), by id, and the pace of their steps. */
  jobs: DemoJobs;
}

export interface DemoJobs {
  /** Milliseconds per step of an emulated long job; 0 runs it without waiting. */
  stepMs: number;
  /** The cancel flags of the running jobs, by import or task id. */
  running: Map<string, { cancelled: boolean }>;
}

export interface DemoOptions {
  emit?: (eventName: string, payload: unknown) => void;
  download?: (fileName: string, content: string, mimeType: string) => void;
  now?: number;
  /** Generated assets added to the sample vault, for trying the interface on a large library. */
  extraAssets?: number;
  /** Milliseconds per step of the emulated long jobs (per imported file, per task stage). */
  jobStepMs?: number;
}

export function createDemoContext(
  createServices: (loadedAt: number) => ServiceState,
  options: DemoOptions = {},
): DemoContext {
  const loadedAt = options.now ?? Date.now();
  const vault = buildSampleVault(loadedAt);
  vault.assets.push(...generatedAssets(vault.assets, options.extraAssets ?? 0, loadedAt));
  return {
    vault,
    prefs: { app_language: "zh-CN", close_to_tray: true, preferred_editor_app: null },
    services: createServices(loadedAt),
    loadedAt,
    emit: options.emit ?? emitLocalEvent,
    download: options.download ?? downloadBlob,
    jobs: { stepMs: Math.max(0, options.jobStepMs ?? DEFAULT_JOB_STEP_MS), running: new Map() },
  };
}
