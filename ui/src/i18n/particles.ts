// What changes next to a filled placeholder once its value is known.
//
// Korean particles. A Korean row is written before its value is known, so it
// carries both forms of the particle that follows a placeholder
// ("{name}을(를)", "{format}(으)로"); once the value is there, the form its
// last sound takes is chosen: "PDF로", "휴지통으로", "날짜를", also past the
// quotation mark that closes a quoted value ("“영수증”을"). A value whose last
// sound the page cannot tell (a Latin name, a path, a date) keeps both
// forms, which reads correctly either way.
//
// Japanese blanks. The Japanese rows set Latin words and numbers apart with
// a blank ("tarnel は 1 日に 1 回"), and so stand a blank on each side of a
// placeholder, whose value their writer could not know. Between two
// Japanese words there is none: where the value's end is Japanese too, the
// blank between it and the row's Japanese goes ("PNG は ゴミ箱に移ります",
// not "ゴミ箱 に"). A blank beside a Latin end stays.
import { current_language } from "./language";

type Sound = "vowel" | "rieul" | "consonant";

// Each fallback and its forms after a vowel, after ㄹ and after any other
// final consonant.
const PARTICLES: readonly { both: string; vowel: string; rieul: string; consonant: string }[] = [
  { both: "을(를)", vowel: "를", rieul: "을", consonant: "을" },
  { both: "이(가)", vowel: "가", rieul: "이", consonant: "이" },
  { both: "은(는)", vowel: "는", rieul: "은", consonant: "은" },
  { both: "과(와)", vowel: "와", rieul: "과", consonant: "과" },
  { both: "(으)로", vowel: "로", rieul: "로", consonant: "으로" },
  { both: "(이)라", vowel: "라", rieul: "이라", consonant: "이라" },
];

// How the Latin words the page fills in whole are read, by their last sound:
// the product's own name ("타넬"), the format labels and the file extensions
// of the conversions (PDF is "피디에프", Excel "엑셀", HTML "에이치티엠엘").
// Only a value that is one of them is known: "Report.pdf" is a name, read
// however its owner reads it.
const LATIN_WORDS: Record<string, Sound> = {
  tarnel: "rieul",
  pdf: "vowel",
  jpg: "vowel",
  png: "vowel",
  webp: "vowel",
  tiff: "vowel",
  csv: "vowel",
  rtf: "vowel",
  word: "vowel",
  opendocument: "vowel",
  excel: "rieul",
  html: "rieul",
  "word 97–2004": "vowel",
};

// A count as a Sino-Korean number ends: 일, 이, 삼, 사, 오, 육, 칠, 팔, 구; a
// number ending in 0 ends in 십, 백, 천, 만 or 영, all closed. Only a value
// that is a number alone: a date is read with its units ("5일").
const DIGITS: readonly Sound[] = [
  "consonant", "rieul", "vowel", "consonant", "vowel", "vowel", "consonant", "rieul", "rieul", "vowel",
];

// The last sound of a value, or null when the page cannot tell it. A closing
// parenthesis is read past: "날짜(문서에 적힌 만큼 자세히)" is followed as
// "날짜" is.
export function last_sound(value: string): Sound | null {
  let text = value.trimEnd();
  if (text.endsWith(")") && text.includes("(")) text = text.slice(0, text.lastIndexOf("(")).trimEnd();
  const last = text.at(-1);
  if (last === undefined) return null;
  const code = last.charCodeAt(0);
  if (code >= 0xac00 && code <= 0xd7a3) {
    const final = (code - 0xac00) % 28;
    return final === 0 ? "vowel" : final === 8 ? "rieul" : "consonant";
  }
  if (/^\d+$/.test(text)) return DIGITS[Number(last)];
  return LATIN_WORDS[text.replace(/^\./, "").toLowerCase()] ?? null;
}

// A character of Japanese writing: kana, kanji, and the ideographic and
// full-width marks.
const JAPANESE = /[\p{Script=Hiragana}\p{Script=Katakana}\p{Script=Han}\u3000-\u303F\uFF00-\uFF60]/u;

// The text before and after a value, with the blanks the page's language
// does not put between the value and them taken away.
export function around_value(before: string, value: string, after: string): [string, string] {
  if (current_language() !== "ja") return [before, after];
  const head = / $/.test(before) && JAPANESE.test(before.at(-2) ?? "") && JAPANESE.test(value.charAt(0));
  const tail = /^ /.test(after) && JAPANESE.test(after.charAt(1)) && JAPANESE.test(value.at(-1) ?? "");
  return [head ? before.slice(0, -1) : before, tail ? after.slice(1) : after];
}

// The marks that may close a quoted value before its particle.
const CLOSING_QUOTE = /^[”’」』]*/;

// `text` with every `{name}` replaced by `value`, and what stands next to
// each settled as above.
export function fill_placeholder(text: string, name: string, value: string): string {
  const pieces = text.split(`{${name}}`);
  if (pieces.length === 1) return text;
  const sound = last_sound(value);
  let out = pieces[0];
  for (let piece of pieces.slice(1)) {
    [out, piece] = around_value(out, value, piece);
    const quote = CLOSING_QUOTE.exec(piece)![0];
    const rest = piece.slice(quote.length);
    const particle = sound === null ? undefined : PARTICLES.find((p) => rest.startsWith(p.both));
    out += value + (particle ? quote + particle[sound!] + rest.slice(particle.both.length) : piece);
  }
  return out;
}
