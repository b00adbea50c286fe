// What the gallery offers other views: how a dragged card is recognised.
export { ASSET_DRAG_TYPE } from "./AssetCard.tsx";
export { draggedAssetIds, isAssetDrag } from "./assetDrag.ts";
