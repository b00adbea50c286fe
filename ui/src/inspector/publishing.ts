import { tr } from "../i18n/language.ts";

// Labels are getters: read when drawn, in the language of the moment.
/** How far an asset is on its way to the public, and where it was published. */
export const WORKFLOW_STATUSES = [
  {
    id: "draft",
    get label() {
      return tr("草稿", "Draft");
    },
    color: "var(--text-muted)",
  },
  {
    id: "review",
    get label() {
      return tr("待审", "In Review");
    },
    color: "var(--gold)",
  },
  {
    id: "ready",
    get label() {
      return tr("待发", "Ready");
    },
    color: "var(--accent)",
  },
  {
    id: "published",
    get label() {
      return tr("已发", "Published");
    },
    color: "var(--success)",
  },
] as const;

export type WorkflowStatus = (typeof WORKFLOW_STATUSES)[number]["id"];

export function workflowStatusOf(value: unknown): (typeof WORKFLOW_STATUSES)[number] {
  return WORKFLOW_STATUSES.find((status) => status.id === value) ?? WORKFLOW_STATUSES[0];
}

export const PUBLISH_CHANNELS = [
  {
    id: "xhs",
    get label() {
      return tr("小红书", "Rednote");
    },
    get short() {
      return tr("小红书", "Rednote");
    },
  },
  {
    id: "wechat",
    get label() {
      return tr("微信公众号", "WeChat Official Account");
    },
    get short() {
      return tr("公众号", "WeChat");
    },
  },
  {
    id: "bilibili",
    get label() {
      return tr("B站", "Bilibili");
    },
    get short() {
      return tr("B站", "Bilibili");
    },
  },
  {
    id: "douyin",
    get label() {
      return tr("抖音 / 视频号", "Douyin / Channels");
    },
    get short() {
      return tr("抖音", "Douyin");
    },
  },
  {
    id: "zhihu",
    get label() {
      return tr("知乎", "Zhihu");
    },
    get short() {
      return tr("知乎", "Zhihu");
    },
  },
  { id: "x", label: "X / Twitter", short: "X" },
] as const;

export interface PublishRecord {
  channel: string;
  status: "published" | "todo";
  published_at: number | null;
  post_url: string | null;
  is_hit: boolean;
}

/** The records of an item, each with its fields in their stored types. */
export function publishRecordsOf(value: unknown): PublishRecord[] {
  if (!Array.isArray(value)) return [];
  return value
    .filter((entry): entry is Record<string, unknown> => typeof entry === "object" && entry !== null)
    .map((entry) => ({
      channel: String(entry.channel ?? ""),
      status: entry.status === "published" ? "published" : "todo",
      published_at: typeof entry.published_at === "number" ? entry.published_at : null,
      post_url: typeof entry.post_url === "string" ? entry.post_url : null,
      is_hit: entry.is_hit === true,
    }));
}

export interface PublishUpdate {
  workflow_status: string;
  publish_records: PublishRecord[];
}

/**
 * Toggles a channel's published mark. Taking a mark back leaves the workflow status alone (a
 * piece published elsewhere stays published); setting one makes the asset published.
 */
export function togglePublishedChannel(
  records: readonly PublishRecord[],
  status: string,
  channel: string,
  now: number,
): PublishUpdate {
  const existing = records.find((record) => record.channel === channel);
  if (existing?.status === "published") {
    return {
      workflow_status: status,
      publish_records: records.map((record) =>
        record.channel === channel ? { ...record, status: "todo", published_at: null } : record,
      ),
    };
  }
  const publish_records = existing
    ? records.map((record) => (record.channel === channel ? { ...record, status: "published" as const, published_at: now } : record))
    : [...records, { channel, status: "published" as const, published_at: now, post_url: null, is_hit: false }];
  return { workflow_status: "published", publish_records };
}

/** Sets a channel's link or hit mark, adding a published record when it has none. */
export function patchChannel(
  records: readonly PublishRecord[],
  channel: string,
  patch: Partial<Pick<PublishRecord, "post_url" | "is_hit">>,
  now: number,
): PublishRecord[] {
  if (!records.some((record) => record.channel === channel)) {
    return [...records, { channel, status: "published", published_at: now, post_url: null, is_hit: false, ...patch }];
  }
  return records.map((record) => (record.channel === channel ? { ...record, ...patch } : record));
}
