import { lazy, Suspense, type ComponentType, type LazyExoticComponent } from "react";
import { displayAddress } from "../media/assetDisplay.ts";
import { MEDIA_KIND_DESCRIPTORS } from "../media/mediaKinds.ts";
import { CommonButtons, StageLoading } from "./StageParts.tsx";
import { chooseStage, stageRevision, type StageName } from "./stageModel.ts";
import type { StageProps } from "./stageTypes.ts";
import { useLocalise } from "../i18n/language.ts";

type Stage = LazyExoticComponent<ComponentType<StageProps>>;

// One lazily loaded chunk per stage.
const STAGES: Record<Exclude<StageName, "plain">, Stage> = {
  video: lazy(() => import("./stages/VideoStage.tsx")),
  audio: lazy(() => import("./stages/AudioStage.tsx")),
  presentation: lazy(() => import("./stages/PresentationStage.tsx")),
  document: lazy(() => import("./stages/DocumentStage.tsx")),
  spreadsheet: lazy(() => import("./stages/SpreadsheetStage.tsx")),
  diagram: lazy(() => import("./stages/DiagramStage.tsx")),
  subtitle: lazy(() => import("./stages/SubtitleStage.tsx")),
  sqlite: lazy(() => import("./stages/SqliteStage.tsx")),
  archive: lazy(() => import("./stages/ArchiveStage.tsx")),
  model3d: lazy(() => import("./stages/ModelStage.tsx")),
  svg: lazy(() => import("./stages/SvgStage.tsx")),
  html: lazy(() => import("./stages/HtmlStage.tsx")),
  code: lazy(() => import("./stages/CodeStage.tsx")),
};

/** The stage for one asset of any kind other than a raster image. */
export function MediaStage(props: StageProps) {
  const t = useLocalise();
  const { asset } = props;
  const name = chooseStage(asset.kind, asset.fileName, asset.mimeType);
  if (name === "plain") return <PlainStage {...props} />;
  const Chosen = STAGES[name];
  return (
    <div className="media-stage" data-stage={name}>
      <Suspense fallback={<StageLoading text={t("正在载入舞台…", "Loading the stage…")} />}>
        {/* A new asset (another version included), or a new file of this one after an edit in
            place, starts the stage afresh: its source, length, loop and edits. */}
        <Chosen key={stageRevision(asset)} {...props} />
      </Suspense>
    </div>
  );
}

function PlainStage({ asset, handlers }: StageProps) {
  const item = asset.item;
  const src = displayAddress(
    typeof item.original_url === "string" ? item.original_url : null,
    typeof item.thumb_url === "string" ? item.thumb_url : null,
    asset.fileName,
    asset.mimeType,
  );
  return (
    <div className="media-stage" data-stage="plain">
      <header className="stage-header">
        <span className="stage-badge">{MEDIA_KIND_DESCRIPTORS[asset.kind].label}</span>
        <span className="stage-title">{asset.title}</span>
        <span className="stage-spacer" />
        <CommonButtons handlers={handlers} />
      </header>
      {src && <img className="stage-plain-image" src={src} alt={asset.title} />}
    </div>
  );
}
