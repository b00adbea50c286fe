import { brandName, pickLocalized } from "../prefs/preferences.ts";

/**
 * Technical failure texts (a C++ exception's name, an HTTP status, a socket error, the shell's
 * own labels) said in words: what went wrong and what to do next, in the interface's language.
 * The original text stays in the error's diagnostics; only the words are shown.
 */

type Words = (language: string) => string;

const say = (zh: string, en: string): Words => (language) => pickLocalized(language, zh, en);

const OUT_OF_MEMORY = say(
  "内存不足，这一步没有完成。请关闭占用内存较多的程序，或分批处理后再试。",
  "Out of memory, so this step did not finish. Close programs that use a lot of memory, or work in smaller batches, then try again.",
);
const INTERNAL_FAULT = say(
  "程序内部出错，这一步没有完成。请再试一次；若仍然出现，请复制诊断信息反馈给我们。",
  "Something went wrong inside the program and this step did not finish. Try again; if it happens again, copy the diagnostics and send them to us.",
);
const TIMED_OUT = say(
  "等待对方回应超时。请检查网络连接，或稍后再试。",
  "Timed out waiting for a reply. Check the network connection, or try again later.",
);
const REFUSED = say(
  "无法连接到对方服务（连接被拒绝）。请确认它已经启动、地址和端口无误，然后再试。",
  "Could not connect to the service (the connection was refused). Make sure it is running and that its address and port are right, then try again.",
);
const UNREACHABLE = say(
  "网络不通，连不上对方服务。请检查网络连接后再试。",
  "The network could not reach the service. Check the network connection, then try again.",
);
const DISK_FULL = say(
  "磁盘空间不足，文件没有写完。请清理出空间后再试。",
  "The disk is full, so the file was not written. Free some space, then try again.",
);
const NO_PERMISSION = say(
  "没有权限读写这个文件或文件夹。请检查它的权限后再试。",
  "There is no permission to read or write this file or folder. Check its permissions, then try again.",
);
const NOT_FOUND_ON_DISK = say(
  "找不到这个文件或文件夹，它可能已被移动或删除。请确认位置后再试。",
  "The file or folder is not there; it may have been moved or deleted. Check where it is, then try again.",
);
const UNKNOWN = say(
  "发生了未知错误，这一步没有完成。请再试一次；若仍然出现，请复制诊断信息反馈给我们。",
  "An unknown error stopped this step. Try again; if it happens again, copy the diagnostics and send them to us.",
);

const connectionLost: Words = (language) =>
  pickLocalized(
    language,
    `与${brandName(language)}程序的连接断开了，这一步可能没有完成。请确认程序仍在运行；页面会自动重新连接，之后再试一次。`,
    `The connection to ${brandName(language)} was lost, so this step may not have finished. Make sure the program is still running; the page reconnects by itself, then try again.`,
  );
const noBridge: Words = (language) =>
  pickLocalized(
    language,
    `此页面没有连接到${brandName(language)}程序，无法执行这一步。请从${brandName(language)}给出的地址打开页面。`,
    `This page is not connected to ${brandName(language)}, so it cannot do this. Open the page from the address ${brandName(language)} gives.`,
  );

/** What an HTTP status means to the user; every status has words, the unknown ones by their class. */
function httpWords(status: number): Words {
  switch (status) {
    case 400:
    case 422:
      return say(
        "对方服务拒绝了这次请求：发送的内容不符合它的要求。请检查填写的内容后再试。",
        "The service turned the request down: what was sent does not meet its requirements. Check what you entered, then try again.",
      );
    case 401:
    case 403:
      return say(
        "对方服务拒绝访问：登录已失效，或没有这项权限。请重新登录或检查密钥后再试。",
        "The service refused access: the sign-in has expired or lacks this permission. Sign in again or check the key, then try again.",
      );
    case 404:
    case 410:
      return say(
        "对方服务上找不到要访问的内容。请确认地址或对象仍然存在后再试。",
        "The service could not find what was asked for. Check that the address or item still exists, then try again.",
      );
    case 408:
    case 504:
      return TIMED_OUT;
    case 413:
      return say(
        "发送的内容太大，对方服务不接受。请换用较小的文件，或分批发送。",
        "What was sent is too large for the service. Use a smaller file, or send it in parts.",
      );
    case 429:
      return say(
        "请求太频繁，对方服务暂时限制了访问。请稍等片刻再试。",
        "Too many requests: the service is limiting access for now. Wait a moment, then try again.",
      );
    case 502:
    case 503:
      return say(
        "对方服务暂时不可用。请稍后再试；若一直如此，请确认该服务运行正常。",
        "The service is not available right now. Try again later; if it stays so, check that the service is running.",
      );
    default:
      return status >= 500
        ? say(
            "对方服务内部出错，这次请求没有完成。请稍后再试；若一直如此，请确认该服务运行正常。",
            "The service had an internal error and did not finish the request. Try again later; if it keeps happening, check that the service is running.",
          )
        : say(
            "对方服务拒绝了这次请求。请检查设置和填写的内容后再试。",
            "The service refused the request. Check the settings and what you entered, then try again.",
          );
  }
}

const HTTP_STATUS = /\bHTTP(?:\/\d(?:\.\d)?)?\s*(?:status\s*)?([1-5]\d\d)\b|\bstatus(?: code)?\s*[:=]?\s*([45]\d\d)\b/i;

// Tried in order: the first pattern found in the text decides its words.
const RULES: ReadonlyArray<readonly [RegExp, Words]> = [
  [/\bstd::bad_alloc\b|\bbad_alloc\b|\bout of memory\b|\bENOMEM\b|Cannot allocate memory/i, OUT_OF_MEMORY],
  [/\bthe connection to the studio was lost\b/i, connectionLost],
  [/\bthe command bridge is not available\b/i, noBridge],
  [/\bECONNREFUSED\b|connection refused|couldn't connect to server|failed to connect to/i, REFUSED],
  [/\btimed? ?out\b|\bETIMEDOUT\b|deadline exceeded/i, TIMED_OUT],
  [/failed to fetch|\bNetworkError\b|could not resolve host|\bENOTFOUND\b|network is unreachable|\bEHOSTUNREACH\b/i, UNREACHABLE],
  [/no space left on device|\bENOSPC\b|disk quota exceeded/i, DISK_FULL],
  [/permission denied|\bEACCES\b|operation not permitted|\bEPERM\b/i, NO_PERMISSION],
  [/no such file or directory|\bENOENT\b/i, NOT_FOUND_ON_DISK],
  [
    /\bstd::[a-z_]+|\bbasic_string\b|\bvector::|\bmap::at\b|\bstoi\b|\bstoll?\b|^invalid args `|^task for command \S+ failed unexpectedly|^Web mock API method not implemented/i,
    INTERNAL_FAULT,
  ],
  [/^unknown error$/i, UNKNOWN],
];

/** The words for a technical text, or null when the text is already meant for people. */
function wordsFor(text: string): { words: Words; at: number } | null {
  const http = HTTP_STATUS.exec(text);
  let best: { words: Words; at: number } | null = null;
  for (const [pattern, words] of RULES) {
    const found = pattern.exec(text);
    if (found) {
      best = { words, at: found.index };
      break;
    }
  }
  // An HTTP status is the most telling part, unless the memory or the studio's link failed.
  if (http && (best === null || (best.words !== OUT_OF_MEMORY && best.words !== connectionLost && best.words !== noBridge))) {
    return { words: httpWords(Number(http[1] ?? http[2])), at: http.index };
  }
  return best;
}

// Lead-ins of library and system texts ("filesystem error: cannot open: …", "ShellError: …").
const TECHNICAL_LEAD = /^ShellError|\b(?:error|exception|errno|cannot|can't|could not|unable to|failed to)\b|std::|filesystem|curl|\(\d+\)/i;

/**
 * A failure text as the user reads it: technical texts become words. A leading context that
 * ends in a colon before the technical part ("推送失败：HTTP 413") is kept in front of them.
 */
export function technicalTextInWords(text: string, language: string): string {
  const trimmed = text.trim();
  if (trimmed === "") return UNKNOWN(language);
  const summary = importSummaryInWords(trimmed, language);
  if (summary !== null) return summary;
  const found = wordsFor(trimmed);
  if (found === null) return trimmed;
  const head = trimmed.slice(0, found.at);
  const wide = head.lastIndexOf("：");
  const narrow = head.lastIndexOf(": ");
  const end = Math.max(wide >= 0 ? wide + 1 : -1, narrow >= 0 ? narrow + 2 : -1);
  // Only the words of the step that failed are context; a library's own lead-in is not.
  const context = end > 0 && !TECHNICAL_LEAD.test(head) ? head.slice(0, end) : "";
  return `${context}${found.words(language)}`;
}

const IMPORT_SUMMARY = /^(\d+) new assets? imported(?:; (\d+) files? not imported: (.*?))?(?:; (\d+) sources? not moved to the Trash: (.*))?$/s;

/** The core's summary of an import that could not take every file, with the files it names. */
function importSummaryInWords(text: string, language: string): string | null {
  const found = IMPORT_SUMMARY.exec(text);
  if (!found) return null;
  const [, added, notImported, rawReasons, kept, rawKeptReasons] = found;
  // Each reason names its file, then says why in the system's words.
  const worded = (reasons: string | undefined) =>
    (reasons ?? "")
      .split("; ")
      .map((reason) => technicalTextInWords(reason, language))
      .join(pickLocalized(language, "；", "; "));
  const reasons = worded(rawReasons);
  const keptReasons = worded(rawKeptReasons);
  const parts = [pickLocalized(language, `已导入 ${added} 项`, `${added} imported`)];
  if (notImported !== undefined) {
    parts.push(pickLocalized(language, `${notImported} 个文件未能导入：${reasons}`, `${notImported} not imported: ${reasons}`));
  }
  if (kept !== undefined) {
    parts.push(pickLocalized(language, `${kept} 个源文件未移入回收站：${keptReasons}`, `${kept} sources not moved to the Trash: ${keptReasons}`));
  }
  return parts.join(pickLocalized(language, "；", "; "));
}

/** The words for a failure that gave nothing to read. */
export const unknownFailureWords = (language: string) => UNKNOWN(language);
