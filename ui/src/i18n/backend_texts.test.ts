// The message patterns follow the back end's own sentences: every pattern is
// found among the string literals of the C++ sources, and every sentence the
// back end may show (a literal that starts with a capital and holds a blank)
// is a pattern, a key, or stands in english-only.json with its reason.
import { readdirSync, readFileSync } from "node:fs";
import { join, relative } from "node:path";
import { describe, expect, it } from "vitest";
import englishOnly from "./english-only.json";
import { UI_KEYS } from "./keys";
import { MESSAGE_PATTERNS } from "./message_rows";

// Vitest runs in ui/.
const ROOT = join(process.cwd(), "..");
// The connector and the file reader speak to programs, not to the page.
const SKIPPED_FOLDERS = new Set(["src/mcp", "src/reader"]);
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
}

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
    for (const text of runs) whole.push({ text, file: name, logged });
    for (let i = 0; i < runs.length; ++i) {
      let text = "";
      for (let j = i; j < runs.length; ++j) {
        text += (j > i ? ANY : "") + runs[j];
        joined.push({ text, file: name, logged });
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

function code(text: string): Code {
  const folded = fold(text);
  const cover = folded.includes(ANY)
    ? new RegExp(`^${folded.split(ANY).map(escape).join("[\\s\\S]+?")}$`)
    : undefined;
  return { text: folded, cover, length: literal_length(folded) };
}

// A pattern and a code text match when one, its variable parts as
// wildcards, covers the other; a code text made mostly of expressions is
// too loose to cover anything.
function matcher(pattern: string): (c: Code) => boolean {
  const parts = pattern.split(PLACEHOLDER).map((p, i) => (i === 0 ? fold(p) : p));
  const whole = new RegExp(`^${parts.map(escape).join("[\\s\\S]+?")}$`);
  const filled = fold(pattern.replace(PLACEHOLDER, ANY));
  const length = literal_length(filled);
  return (c) => whole.test(c.text) || (c.cover !== undefined && c.length >= 4 && 2 * c.length >= length && c.cover.test(filled));
}

const SQL = /^(SELECT|INSERT|UPDATE|DELETE|CREATE|ALTER|DROP|BEGIN|COMMIT|ROLLBACK|WITH|VALUES|WHERE|AND|OR|ORDER|UNION|LIMIT|COUNT|PRAGMA|FROM|SET)\b/;

describe("the patterns and the back end's sentences", () => {
  it("reads the back end's sources", () => {
    expect(FILES.some((f) => f.endsWith("pipeline/undo.cpp"))).toBe(true);
    expect(FILES.some((f) => f.includes("/src/mcp/"))).toBe(false);
    expect(WHOLE.some((l) => l.text === "Rename undone.")).toBe(true);
  });

  // Some thousand literals against two hundred patterns: slow on a busy machine.
  it("every pattern is a sentence of the back end", { timeout: 60_000 }, () => {
    const codes = JOINED.filter((literal) => !literal.logged).map((literal) => code(literal.text));
    const missing = MESSAGE_PATTERNS.map((row) => row[0]).filter((pattern) => !codes.some(matcher(pattern)));
    expect(missing).toEqual([]);
  });

  it("every sentence of the back end is a pattern, a key, or English only with a reason", () => {
    const keys = new Set<string>(UI_KEYS);
    const matchers = MESSAGE_PATTERNS.map((row) => matcher(row[0]));
    const texts = englishOnly.texts as Record<string, string>;
    const files = englishOnly.files as Record<string, string>;
    const uncovered = WHOLE.filter((literal) => !literal.logged && !(literal.file in files))
      .filter((literal) => !literal.file.startsWith("src/rules/"))
      .map((literal) => literal.text)
      .filter((text) => /^[A-Z“]/.test(text) && / /.test(text) && !SQL.test(text))
      .filter((text) => !keys.has(text) && !(text.split(ANY).join("{}") in texts))
      .filter((text) => !matchers.some((m) => m(code(text))));
    expect([...new Set(uncovered)]).toEqual([]);
    for (const [text, reason] of Object.entries({ ...texts, ...files })) expect(reason.length, text).toBeGreaterThan(10);
  });
});
