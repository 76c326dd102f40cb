// The message patterns follow the back end's own sentences: every pattern is
// found among the string literals of the C++ sources, and every sentence the
// back end may show (a literal that starts with a capital, or with a value
// followed by a capital or ending as a sentence does, and holds a blank) is
// a pattern, a key, or stands in english-only.json with its reason. The
// sentences the back end joins into one reason translate whole in every
// language.
import { readdirSync, readFileSync } from "node:fs";
import { join, relative } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import englishOnly from "./english-only.json";
import { UI_KEYS } from "./keys";
import { apply_language } from "./language";
import { MESSAGE_PATTERNS, PATTERN_LANGUAGES } from "./message_rows";
import { translate_message } from "./messages";

// Vitest runs in ui/.
const ROOT = join(process.cwd(), "..");
// The connector and the file reader speak to programs, not to the page; the
// end-to-end build's hooks speak to the test driver.
const SKIPPED_FOLDERS = new Set(["src/mcp", "src/reader", "src/app/shell/e2e"]);
// Stands for the text a "{}" of fmt, or an expression joined to a literal,
// puts in the sentence.
const ANY = "\u0001";

function sources(folder: string): string[] {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const full = join(folder, entry.name);
    if (entry.isDirectory()) return SKIPPED_FOLDERS.has(relative(ROOT, full)) ? [] : sources(full);
    return /\.(cpp|h)$/.test(entry.name) ? [full] : [];
  });
}

function unescape(text: string): string {
  return text.replace(/\\(n|t|"|'|\\|x[0-9a-fA-F]{2}|u[0-9a-fA-F]{4}|U[0-9a-fA-F]{8})/g, (_, c: string) => {
    if (c === "n") return "\n";
    if (c === "t") return "\t";
    if (/^[xuU]/.test(c)) return String.fromCodePoint(parseInt(c.slice(1), 16));
    return c;
  });
}

interface Literal {
  text: string; // with ANY where fmt or a joined expression puts text
  file: string;
  logged: boolean; // part of a log call
  statement: string; // the code of its statement around the literals
}

const kMaxJoinedRuns = 8;

// One entry per run of adjacent literals ("a" "b" is one text), and, for
// every statement, the runs of it joined with ANY between them.
function literals(file: string): { whole: Literal[]; joined: Literal[] } {
  const source = readFileSync(file, "utf8");
  const name = relative(ROOT, file);
  const token = /R"(\w*)\(([\s\S]*?)\)\1"|"((?:[^"\\\n]|\\.)*)"|\/\/[^\n]*|\/\*[\s\S]*?\*\/|'(?:[^'\\\n]|\\.)+'|[;{}]/g;
  const whole: Literal[] = [];
  const joined: Literal[] = [];
  let runs: string[] = [];
  let statement = "";
  let last = 0;
  const fmt = (text: string) => text.replace(/\{(:[^{}]*)?\}/g, ANY);
  const flush = () => {
    const logged = /\blog::|->(trace|debug|info|warn|error|critical)\(|spdlog::/.test(statement);
    for (const text of runs) whole.push({ text, file: name, logged, statement });
    // A sentence is put together from a few runs at most; a table of
    // hundreds of words in one initializer would otherwise make every span
    // of them a text.
    for (let i = 0; i < runs.length; ++i) {
      let text = "";
      for (let j = i; j < runs.length && j < i + kMaxJoinedRuns; ++j) {
        text += (j > i ? ANY : "") + runs[j];
        joined.push({ text, file: name, logged, statement });
      }
    }
    runs = [];
    statement = "";
  };
  let open = false; // the last token was a literal, so a next one continues its run
  for (const m of source.matchAll(token)) {
    const between = source.slice(last, m.index).replace(/\/\/[^\n]*|\/\*[\s\S]*?\*\//g, "");
    statement += between;
    last = m.index + m[0].length;
    const tok = m[0];
    if (tok === ";" || tok === "{" || tok === "}") {
      flush();
      open = false;
      continue;
    }
    if (tok.startsWith("//") || tok.startsWith("/*") || tok.startsWith("'")) continue;
    let text = fmt(m[3] !== undefined ? unescape(m[3]) : m[2]);
    if (open && !/\S/.test(between)) {
      runs[runs.length - 1] = runs[runs.length - 1].replace(new RegExp(`${ANY}$`), "") + text;
    } else {
      if (/\+\s*$/.test(between) || /^\s/.test(text)) text = ANY + text;
      runs.push(text);
    }
    // A literal that ends in a blank or is followed by "+" has more text after it.
    const after = /^\s*(\S)/.exec(source.slice(last));
    if ((after && after[1] === "+") || /\s$/.test(text)) runs[runs.length - 1] += ANY;
    open = true;
  }
  flush();
  return { whole, joined };
}

const FILES = sources(join(ROOT, "src"));
const TEXTS = FILES.map(literals);
const WHOLE = TEXTS.flatMap((t) => t.whole);
const JOINED = TEXTS.flatMap((t) => t.joined);

const PLACEHOLDER = /\{\{[a-z]+\}\}|\{[=_]?[a-z]+\}/g;
const escape = (text: string) => text.replace(/[.*+?^${}()|[\]\\/]/g, "\\$&");
// The pipeline capitalises extraction failures, so the first letter is
// compared without case.
const fold = (text: string) => text.charAt(0).toLowerCase() + text.slice(1);
const literal_length = (text: string) => text.split(ANY).join("").length;

interface Code {
  text: string; // first letter folded
  cover?: RegExp; // the text with its variable parts as wildcards
  length: number; // characters outside the variable parts
}

// Each text's expression is compiled once: the walks below hold some
// thousand texts against every pattern and key, and compiling again per pair
// fills the heap with compiled code.
const codes_made = new Map<string, Code>();
function code(text: string): Code {
  const made = codes_made.get(text);
  if (made) return made;
  const folded = fold(text);
  const cover = folded.includes(ANY)
    ? new RegExp(`^${folded.split(ANY).map(escape).join("[\\s\\S]+?")}$`)
    : undefined;
  const result = { text: folded, cover, length: literal_length(folded) };
  codes_made.set(text, result);
  return result;
}

// What a pattern's placeholder may stand for in a code text: what the code
// puts there (ANY) and the marks and digits it writes around or instead of
// it ("64 MB"), never a word of the code's own. A placeholder that took the
// code's words too would let "the file was moved to {path}" stand for "the
// file was moved to {}, but what a program wrote to it meanwhile could not
// be kept: {}", which then shows half in English. Only a placeholder whose
// value translates by its own row ({error}, a "_" fragment) may take words,
// and only a sentence that has a row ("OCR failed: {error}" for "OCR
// failed: the image has no pixels"). A row that opens with a fragment
// ("{_why} Renamed it as it is.") is a closing sentence: its fragment is
// whatever sentences come before it, each translated by its own row.
const FILLED = "[^\\p{L}]+?";
const TRANSLATED = /^\{(error|_[a-z]+)\}$/;

function matcher(pattern: string): (c: Code, inner?: string[]) => boolean {
  const names = pattern.match(PLACEHOLDER) ?? [];
  const parts = pattern.split(PLACEHOLDER).map((p, i) => (i === 0 ? fold(p) : p));
  const source = parts.map(escape).reduce((out, part, i) => {
    const name = names[i - 1];
    return out + (TRANSLATED.test(name) ? "([\\s\\S]+?)" : FILLED) + part;
  });
  const whole = new RegExp(`^${source}$`, "u");
  const filled = fold(pattern.replace(PLACEHOLDER, ANY));
  const length = literal_length(filled);
  const closing = /^\{_[a-z]+\} /.test(pattern);
  // `inner` receives the sentences of the code's own that the match's
  // placeholders took.
  return (c, inner) => {
    if (c.cover !== undefined && c.length >= 4 && 2 * c.length >= length && c.cover.test(filled)) return true;
    const m = whole.exec(c.text);
    if (m === null) return false;
    const words = m.slice(1).filter((value, i) => !(closing && i === 0) && /\p{L}/u.test(value));
    if (!words.every(fragment_has_row)) return false;
    inner?.push(...words);
    return true;
  };
}

// Whether a sentence the code writes inside another is one a row covers.
const fragment_rows = new Map<string, boolean>();
function fragment_has_row(text: string): boolean {
  let known = fragment_rows.get(text);
  if (known === undefined) {
    fragment_rows.set(text, false); // a row that would cover itself through its own placeholder
    known = FRAGMENT_MATCHERS().some((m) => m(code(text)));
    fragment_rows.set(text, known);
  }
  return known;
}
let fragment_matchers: ((c: Code) => boolean)[] | undefined;
const FRAGMENT_MATCHERS = () =>
  (fragment_matchers ??= MESSAGE_PATTERNS.filter((row) => /^[a-z]/.test(row[0])).map((row) => matcher(row[0])));

// A sentence for the user: it holds a blank and some words, and starts with a
// capital; or, where it starts with values, the text after them starts with
// a capital or the whole ends as a sentence does ("{} not found, and …").
function is_sentence(text: string): boolean {
  const words = text.split(ANY).join(" ");
  if (!/ /.test(text.trim()) || !/[A-Za-z]{2,} [A-Za-z]{2,}/.test(words)) return false;
  if (/^[A-Z“]/.test(text)) return true;
  if (!text.startsWith(ANY)) return false;
  return /^[A-Z“]/.test(text.replace(new RegExp(`^(${ANY}\\s*)+`), "")) || /[.!?]$/.test(text);
}

const SQL = /^(SELECT|INSERT|UPDATE|DELETE|CREATE|ALTER|DROP|BEGIN|COMMIT|ROLLBACK|WITH|VALUES|WHERE|AND|OR|ORDER|UNION|LIMIT|COUNT|PRAGMA|FROM|SET)\b/;

describe("the patterns and the back end's sentences", () => {
  // A placeholder stands for what the code puts there, never for words the
  // code writes itself, unless they are a sentence with a row of its own.
  it.each([
    ["the file was moved to {path}", "the file was moved to \u0001", true],
    ["the file was moved to {path}", "the file was moved to \u0001, but what a program wrote to it meanwhile could not be kept: \u0001", false],
    ["PDF is larger than {n} MB; skipped to protect performance.", "PDF is larger than 64 MB; skipped to protect performance.", true],
    ["Could not read file: {error}", "could not read file: \u0001", true],
    ["Could not read file: {error}", "could not read file: the image has no pixels", true],
    ["Could not read file: {error}", "could not read file: the page has no pixels", false],
    ["Too many files named {name}.", "Too many files named \u0001 here.", false],
    ["{_why} Renamed it as it is.", "Couldn't save it as \u0001: \u0001 Renamed it as it is.", true],
  ])("%s covers %j: %s", (pattern, text, covers) => {
    expect(matcher(pattern)(code(text.replace(/\\u0001/g, ANY)))).toBe(covers);
  });

  it("reads the back end's sources", () => {
    expect(FILES.some((f) => f.endsWith("pipeline/undo.cpp"))).toBe(true);
    expect(FILES.some((f) => f.includes("/src/mcp/"))).toBe(false);
    expect(WHOLE.some((l) => l.text === "Rename undone.")).toBe(true);
  });

  // Some thousand literals against two hundred patterns: slow on a busy machine.
  it("every pattern is a sentence of the back end", { timeout: 60_000 }, () => {
    const codes = JOINED.filter((literal) => !literal.logged).map((literal) => code(literal.text));
    // A sentence written inside another in one literal ("OCR failed: the
    // image has no pixels") is one of the back end's too.
    const inner: string[] = [];
    for (const row of MESSAGE_PATTERNS.filter((r) => /\{(error|_[a-z]+)\}/.test(r[0]))) {
      const matches = matcher(row[0]);
      for (const c of codes) matches(c, inner);
    }
    const sentences = [...codes, ...new Set(inner)].map((text) => (typeof text === "string" ? code(text) : text));
    const missing = MESSAGE_PATTERNS.map((row) => row[0]).filter((pattern) => {
      const matches = matcher(pattern);
      return !sentences.some((c) => matches(c));
    });
    expect(missing).toEqual([]);
  });

  it("every sentence of the back end is a pattern, a key, or English only with a reason", () => {
    const keys = new Set<string>(UI_KEYS);
    const matchers = MESSAGE_PATTERNS.map((row) => matcher(row[0]));
    const texts = englishOnly.texts as Record<string, string>;
    const files = englishOnly.files as Record<string, string>;
    // A key covers a text whose variable parts it fills ("{} couldn't reach {}." is the
    // key with the product and the site).
    const key_matchers = [...keys].map((key) => matcher(key.replace(/\{[a-z]+\}/g, ANY)));
    const uncovered = WHOLE.filter((literal) => !literal.logged && !(literal.file in files))
      .filter((literal) => !literal.file.startsWith("src/rules/"))
      .map((literal) => literal.text)
      .filter((text) => is_sentence(text) && !SQL.test(text.replace(new RegExp(`^(${ANY}\\s*)+`), "")))
      .filter((text) => !keys.has(text) && !(text.split(ANY).join("{}") in texts))
      .filter((text) => !matchers.some((m) => m(code(text))))
      .filter((text) => !key_matchers.some((m) => m(code(text))));
    expect([...new Set(uncovered)].map((text) => text.split(ANY).join("{}"))).toEqual([]);
    for (const [text, reason] of Object.entries({ ...texts, ...files })) expect(reason.length, text).toBeGreaterThan(10);
  });

  // A sentence written to stand inside another ("OCR failed: {}", "“{}”:
  // {}", "Rename failed: {}") starts in lower case. Every one in the sources
  // is a row translated in every language, or stands in english-only.json's
  // "fragments" (by file or by text) with why the page never shows it inside
  // a pattern; a new one fails here until it is one or the other.
  it("every sentence written to stand inside another has its row in every language, or a reason", () => {
    const rows = new Map(MESSAGE_PATTERNS.map((row) => [row[0], row]));
    const matchers = MESSAGE_PATTERNS.map((row) => ({ row, matches: matcher(row[0]) }));
    const excused = englishOnly.fragments as { files: Record<string, string>; texts: Record<string, string> };
    const in_folder = (file: string) => Object.keys(excused.files).some((f) => file === f || file.startsWith(`${f}/`));
    const fragments = WHOLE.filter((l) => !l.logged && /^[a-z]/.test(l.text) && !in_folder(l.file))
      .map((l) => l.text)
      .filter((text) => / /.test(text) && /[a-z]{2,} [a-z]{2,}/.test(text.split(ANY).join(" ")))
      .filter((text) => !SQL.test(text.toUpperCase()) && !(text.split(ANY).join("{}") in excused.texts));
    const untranslated = [...new Set(fragments)].filter((text) => {
      const row = rows.get(text) ?? matchers.find((m) => m.matches(code(text)))?.row;
      return !row || row.some((cell) => cell === "");
    });
    expect(untranslated.map((text) => text.split(ANY).join("{}"))).toEqual([]);
    for (const [text, reason] of Object.entries({ ...excused.files, ...excused.texts }))
      expect(reason.length, text).toBeGreaterThan(10);
  });

  // Where a pattern holds a sentence of the back end, the sentence is a
  // fragment ({_error}), looked up in the rows: a plain value is left as it
  // came, and a German page would read "OCR fehlgeschlagen: the image …".
  it.each(PATTERN_LANGUAGES)("%s: a sentence inside a pattern is translated with it", (language) => {
    apply_language(language);
    for (const message of [
      "OCR failed: the image appears to be damaged and could not be read",
      "Could not read PDF: the PDF is password-protected",
      "Rename failed: the file is still open for writing by another program (os error 11)",
      // One PDF of several images names the one that failed.
      "“page2.png”: This image couldn't be opened.",
      // A move that stands while a late writer's bytes were kept nowhere.
      "Rename failed: the file was moved to /home/u/2024_Acme.pdf, but what a program wrote to it meanwhile could not be kept: No space left on device (os error 28)",
      "OCR failed: the image is too narrow to read",
      "Could not read file: the reader stopped on this file",
    ]) {
      const shown = translate_message(message);
      expect(shown, message).not.toMatch(/the image|the PDF|the file|This image|but what|the reader/);
    }
  });
});

// Values for the placeholders of a pattern; a "_" value is a fragment the
// back end puts there, which has a row of its own.
const SAMPLE: Record<string, string> = {
  "{_label}": "Date (as precise as the document)",
  "{_error}": "system folders cannot be watched: /usr/share",
  "{=type}": "an invoice",
  "{detail}": "Corner_Market",
  "{label}": "Total",
  "{list}": "84.99, 90.00",
  "{pct}": "42",
};

interface Sentence {
  english: string; // the back end's sentence with sample values
  words: string[]; // its English that no translation keeps
}

// A back-end sentence as the page receives it, through the pattern that
// covers it.
function sentence(text: string): Sentence | string {
  const row = MESSAGE_PATTERNS.find((r) => matcher(r[0])(code(text)));
  if (!row) return text.split(ANY).join("{}");
  const pattern = row[0];
  const english = pattern.replace(PLACEHOLDER, (p) => SAMPLE[p] ?? "X1");
  const fragments = (pattern.match(PLACEHOLDER) ?? []).filter((p) => p.startsWith("{_")).map((p) => SAMPLE[p] ?? "X1");
  const words = [...pattern.split(PLACEHOLDER), ...fragments].map((t) => t.trim()).filter((t) => /[A-Za-z]{3}/.test(t));
  return { english, words };
}

// The literals of the statements a reason or a note is made of, in a folder.
function parts(folder: string, statement: RegExp): string[] {
  const found = WHOLE.filter((l) => l.file.startsWith(folder) && !l.logged && statement.test(l.statement));
  return [...new Set(found.map((l) => l.text))];
}

describe("reasons of several sentences", () => {
  // A reason: its first sentence, then the analysis's concerns, then the
  // sentence of a refused folder rule, joined with blanks.
  const openers = parts("src/pipeline/", /\breason_with_concerns\(/);
  const concerns = parts("src/", /\bconcerns\.(push_back|emplace_back)\(/);
  const refusals = parts("src/naming/", /\bDestination::refused\(/);
  // A naming preview's note: the missing first detail, then a refused
  // folder rule's sentence with the preview's ending after it.
  const notes = parts("src/naming/preview", /\bnotes\.push_back\(/);
  const ending = notes.find((n) => n.startsWith(ANY) && !n.includes("not found"));
  const missing = [...openers, ...concerns, ...refusals, ...notes].map(sentence).filter((s) => typeof s === "string");
  const found = (list: string[]) => list.map(sentence).filter((s): s is Sentence => typeof s !== "string");

  const rest = found(concerns);
  const refused = found(refusals);
  // Each opener with the concerns in both orders, the refusals taken in turn.
  const reasons: Sentence[][] = found(openers).flatMap((first, i) => [
    [first, ...rest, refused[(2 * i) % refused.length]],
    [first, ...[...rest].reverse(), refused[(2 * i + 1) % refused.length]],
  ]);
  const [label_note] = found(notes.filter((n) => n !== ending));
  if (ending) {
    const words = ending.split(ANY).map((t) => t.trim()).filter((t) => /[A-Za-z]{3}/.test(t));
    for (const refusal of refused) {
      reasons.push([label_note, { english: ending.split(ANY).join(refusal.english), words: [...words, ...refusal.words] }]);
    }
  }

  afterAll(() => apply_language("en"));

  it("every sentence they are made of has a pattern", () => {
    expect(openers).toContain("Not enough information found to build a name.");
    expect(concerns).toContain("Very little text to work with.");
    expect(refusals).toContain("The folder rule points outside the watched folder.");
    expect(ending).toBeDefined();
    expect(missing).toEqual([]);
  });

  it.each(PATTERN_LANGUAGES)("%s: no English sentence is left", (language) => {
    apply_language(language);
    const left: string[] = [];
    for (const reason of reasons) {
      const text = reason.map((s) => s.english).join(" ");
      const shown = translate_message(text);
      for (const words of reason.flatMap((s) => s.words)) if (shown.includes(words)) left.push(`“${words}” in: ${shown}`);
    }
    expect(left).toEqual([]);
  });
});
