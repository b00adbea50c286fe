/**
 * Text in the workbench's faces and weights, laid out off screen and never seen, while the
 * window waits for the overview. The first text in a face makes the web view find, open and
 * prepare that font (the Chinese faces are large collections); done here, that happens while
 * the first reads are under way instead of in the first layout of the workbench.
 */
export function FontWarmup() {
  return (
    <div className="font-warmup" aria-hidden="true">
      <span>翠隼资产库全部作品 Brevonix 0123456789</span>
      <span className="font-warmup__medium">全部作品 Aa 12</span>
      <span className="font-warmup__semibold">全部作品 Aa 12</span>
      <span className="font-warmup__bold">全部作品 Aa 12</span>
      <span className="font-warmup__display">全部作品 Aa 12</span>
      <span className="font-warmup__mono">全部作品 Aa 12</span>
    </div>
  );
}
