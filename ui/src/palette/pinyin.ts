/**
 * Pinyin keys of texts, for finding Chinese titles by their initials ("sy" → 山野) or full
 * pinyin. Common characters of asset titles have their full pinyin below; any other ideograph
 * gets its initial from the platform's Chinese collator.
 */

const FULL_PINYIN_SOURCE =
  "图tu 画hua 像xiang 片pian 视shi 频pin 音yin 文wen 档dang 案an 海hai 报bao 封feng 面mian 设she 计ji 模mo 板ban 型xing 提ti 示shi 词ci 配pei 方fang 沙sha 漠mo 光guang 影ying 暗an 房fang 晨chen 雾wu 玻bo 璃li 曜yao 石shi 瓷ci 玉yu 品pin 牌pai 主zhu 场chang 景jing 人ren 物wu 肖xiao 商shang 业ye 交jiao 付fu 稿gao 定ding 草cao 待dai 审shen 发fa 布bu 小xiao 红hong 书shu 公gong 众zhong 号hao 抖dou 站zhan 知zhi 乎hu 爆bao 款kuan 演yan 幻huan 灯deng 网wang 页ye 互hu 原yuan 代dai 码ma 矢shi 量liang 标biao 色se 彩cai 极ji 简jian 风feng 格ge 赛sai 博bo 朋peng 克ke 国guo 潮chao 东dong 茶cha 礼li 盒he 包bao 装zhuang 产chan 拍pai 摄she 静jing 动dong 漫man 插cha 卡ka 通tong 写xie 实shi 胶jiao 卷juan 电dian 广guang 告gao 宣xuan 传chuan 创chuang 意yi 工gong 作zuo 室shi 项xiang 目mu 资zi 源yuan 库ku 版ban 本ben 迭die 树shu 分fen 析xi 研yan 究jiu 总zong 结jie 周zhou 月yue 年nian 新xin 春chun 夏xia 秋qiu 冬dong 山shan 水shui 花hua 鸟niao 猫mao 狗gou 城cheng 市shi 夜ye 空kong 星xing 云yun 雨yu 雪xue 日ri 落luo 蓝lan 绿lv 金jin 银yin 黑hei 白bai 灰hui 紫zi 粉fen 橙cheng 黄huang 科ke 技ji 未wei 来lai 智zhi 能neng 助zhu 手shou 界jie 组zu 件jian 统tong 管guan 理li 建jian 筑zhu 内nei 居ju 家jia 美mei 食shi 咖ka 啡fei 甜tian 点dian 服fu 饰shi 珠zhu 宝bao 化hua 妆zhuang 护hu 肤fu 汽qi 车che 游you 戏xi 角jiao 器qi 械xie 声sheng";

const FULL_PINYIN: ReadonlyMap<string, string> = new Map(
  FULL_PINYIN_SOURCE.split(" ").map((entry) => {
    const [char, ...rest] = Array.from(entry);
    return [char!, rest.join("")] as const;
  }),
);

/** The first character of each initial in Chinese collation order. */
const BOUNDARIES = Array.from("阿芭擦搭蛾发噶哈击喀垃妈拿哦啪期然撒塌挖昔压匝");
const BOUNDARY_LETTERS = Array.from("abcdefghjklmnopqrstwxyz");

const MAX_CHARS = 160;
const MAX_CACHED_KEYS = 6000;

let collator: Intl.Collator | null = null;
function chineseCollator(): Intl.Collator {
  collator ??= new Intl.Collator("zh-CN", { sensitivity: "base" });
  return collator;
}

const isIdeograph = (char: string) => {
  const code = char.codePointAt(0) ?? 0;
  return code >= 0x4e00 && code <= 0x9fff;
};

/** The initial the collator gives an ideograph: the letter of the last boundary at or before it. */
export function collatorInitial(char: string, compare: (a: string, b: string) => number = chineseCollator().compare): string {
  let lo = 0;
  let hi = BOUNDARIES.length - 1;
  let found = -1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if (compare(BOUNDARIES[mid]!, char) <= 0) {
      found = mid;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return found < 0 ? "" : BOUNDARY_LETTERS[found]!;
}

const initialCache = new Map<string, string>();

/** The pinyin initial of one character; a character that is no ideograph gives itself, lower-cased. */
export function pinyinInitial(char: string): string {
  const cached = initialCache.get(char);
  if (cached !== undefined) return cached;
  const full = FULL_PINYIN.get(char);
  const initial = full !== undefined ? full[0]! : !isIdeograph(char) ? char.toLowerCase() : collatorInitial(char);
  initialCache.set(char, initial);
  return initial;
}

export interface PinyinKey {
  lower: string;
  initials: string;
  full: string;
}

const keyCache = new Map<string, PinyinKey>();

export function pinyinKey(text: string): PinyinKey {
  const cached = keyCache.get(text);
  if (cached) return cached;
  const chars = Array.from(text).slice(0, MAX_CHARS);
  let initials = "";
  let full = "";
  for (const char of chars) {
    if (isIdeograph(char)) {
      const initial = pinyinInitial(char);
      initials += initial;
      full += FULL_PINYIN.get(char) ?? initial;
    } else if (/^[\p{L}\p{N}]$/u.test(char)) {
      initials += char.toLowerCase();
      full += char.toLowerCase();
    }
  }
  const key = { lower: chars.join("").toLowerCase(), initials, full };
  if (keyCache.size >= MAX_CACHED_KEYS) keyCache.clear();
  keyCache.set(text, key);
  return key;
}

function inOrder(letters: string, within: string): boolean {
  let at = 0;
  for (const letter of letters) {
    at = within.indexOf(letter, at);
    if (at < 0) return false;
    at += letter.length;
  }
  return true;
}

/** How well a text matches a query: literal text first, then initials, then full pinyin. */
export function quickJumpScore(text: string, query: string): number {
  const q = query.trim().toLowerCase().replace(/\s+/gu, "");
  if (q === "") return 0;
  const key = pinyinKey(text);
  if (key.lower.startsWith(q)) return 100;
  if (key.lower.includes(q)) return 85;
  if (key.initials.startsWith(q)) return 75;
  if (key.initials.includes(q)) return 65;
  if (key.full.startsWith(q)) return 55;
  if (key.full.includes(q)) return 45;
  if (inOrder(q, key.initials)) return 30;
  return 0;
}
