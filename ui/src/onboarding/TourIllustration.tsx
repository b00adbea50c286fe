import { MEDIA_KIND_DESCRIPTORS, MEDIA_KINDS } from "../media/mediaKinds.ts";

/** The decorative picture above each tour page. */
export function TourIllustration({ page }: { page: number }) {
  return (
    <div className="tour-art" aria-hidden="true">
      {page === 0 && (
        <div className="tour-art__tiles">
          {MEDIA_KINDS.slice(0, 8).map((kind) => (
            <span key={kind} style={{ borderColor: MEDIA_KIND_DESCRIPTORS[kind].color, color: MEDIA_KIND_DESCRIPTORS[kind].color }}>
              {MEDIA_KIND_DESCRIPTORS[kind].badgeText}
            </span>
          ))}
        </div>
      )}
      {page === 1 && (
        <div className="tour-art__browser">
          <div className="tour-art__bar">
            <i />
            <i />
            <i />
            <span className="tour-art__address" />
            <span className="tour-art__badge">翠</span>
          </div>
          <div className="tour-art__tray">
            <span />
            <span />
          </div>
        </div>
      )}
      {page === 2 && (
        <div className="tour-art__timeline">
          <div className="tour-art__track tour-art__track--video" />
          <div className="tour-art__track tour-art__track--subs">
            <span />
            <span />
            <span />
          </div>
          <ul className="tour-art__checks">
            <li>EXIF ✓</li>
            <li>Prompt ✓</li>
            <li>Gallery ✓</li>
          </ul>
        </div>
      )}
      {page === 3 && (
        <div className="tour-art__bridge">
          <span className="tour-art__node">Agent</span>
          <span className="tour-art__link" />
          <span className="tour-art__node tour-art__node--accent">MCP</span>
          <span className="tour-art__link" />
          <span className="tour-art__node">Vault</span>
        </div>
      )}
    </div>
  );
}
