import type {
  ApplySmartProposalItemInput,
  ComputeGatewayConfigPatchInput,
  IngestDiscoveredResult,
  SmartAiConfigUpdateInput,
  UndoStateView,
  WorkbenchGenerateRequestInput,
} from "./records.generated.ts";

/**
 * Records exchanged with the native commands. Every record the core defines is
 * generated from its definition into records.generated.ts (`make records`) and
 * re-exported here; the bridges and the views import them from this module.
 * The few records below are answered by commands whose work the core does not
 * carry yet: they stay plain JSON objects until it does.
 */
export type JsonObject = { [key: string]: unknown };

export type * from "./records.generated.ts";

// The names the interface has always used for two core records.
export type UndoState = UndoStateView;
export type DiscoveredIngestOutcome = IngestDiscoveredResult;
// The AI organiser's two inputs, under the names its bridge methods use.
export type ApplySmartProposalItem = ApplySmartProposalItemInput;
export type SmartAiConfigUpdate = SmartAiConfigUpdateInput;
// The generation gateway's two inputs, under the names its bridge methods use.
export type ComputeGatewayConfigPatch = ComputeGatewayConfigPatchInput;
export type WorkbenchGenerateRequest = WorkbenchGenerateRequestInput;

/**
 * One step of a local import started with an `importId` ("vault://import-progress"); `done`
 * on the last one, which also says whether a cancel stopped it. Replaced by the core's
 * generated record once it defines one.
 */
export interface ImportProgressEvent {
  import_id: string;
  processed: number;
  total: number;
  added: number;
  skipped: number;
  failed: number;
  current_name: string;
  done: boolean;
  cancelled: boolean;
}

