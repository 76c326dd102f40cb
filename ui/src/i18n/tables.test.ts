// The checks that keep the translation tables whole: every key in every
// table, the placeholders of each key kept, no English left behind, the
// glossary and the tray's texts used alike, every pattern usable.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { DOC_TYPE_GLOSSARY } from "./glossary";
import keysJson from "./keys.json";
import { UI_KEYS } from "./keys";
import { TABLE_LANGUAGES, apply_language, type TableLanguage } from "./language";
import { MESSAGE_PATTERNS, PATTERN_LANGUAGES } from "./message_rows";
import { compiled_patterns, translate_message } from "./messages";
import { UI_TRANSLATIONS } from "./translations";
// @ts-expect-error: a plain node script without types
import { keys_from_source, keys_json } from "../../scripts/i18n-keys.mjs";

// Languages whose table and pattern column are still being written: each
// holds only some keys and cells, and sentences without one show in English.
// A language leaves this list when its table and its column are complete.
const PENDING: readonly TableLanguage[] = [];
const LANDED = TABLE_LANGUAGES.filter((code) => !PENDING.includes(code));

const column = (code: TableLanguage) => 1 + (PATTERN_LANGUAGES as readonly string[]).indexOf(code);
const entries = (code: TableLanguage) => Object.entries(UI_TRANSLATIONS[code]) as [string, string][];
const cells = (code: TableLanguage) => MESSAGE_PATTERNS.map((row): [string, string] => [row[0], row[column(code)]]);

// Everything written in a language: its table and its pattern column.
function texts(code: TableLanguage): [string, string][] {
  return [...entries(code), ...cells(code).filter(([, text]) => text !== "")];
}

const PLACEHOLDER = /\{\{[a-z]+\}\}|\{[=_]?[a-z]+\}/g;
const placeholders = (text: string) => [...text.matchAll(PLACEHOLDER)].map((m) => m[0]).sort();
const literal_text = (text: string) => text.replace(PLACEHOLDER, " ");

afterEach(() => apply_language("en"));

describe("keys and tables", () => {
  it("keys.json is written from keys.ts, sorted, each key once", () => {
    const source = readFileSync(join(process.cwd(), "src/i18n/keys.ts"), "utf8");
    expect(keys_from_source(source)).toEqual([...UI_KEYS]);
    expect(readFileSync(join(process.cwd(), "src/i18n/keys.json"), "utf8"), "run node scripts/i18n-keys.mjs").toBe(
      keys_json([...UI_KEYS]),
    );
    expect(keysJson).toEqual([...UI_KEYS]);
    const sorted = [...UI_KEYS].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
    expect([...UI_KEYS]).toEqual(sorted);
    expect(new Set(UI_KEYS).size).toBe(UI_KEYS.length);
  });

  it("every written table holds exactly the keys, and every pattern row its eight texts", () => {
    const keys = new Set<string>(UI_KEYS);
    for (const code of LANDED) {
      const missing = [...keys].filter((key) => !(key in UI_TRANSLATIONS[code]));
      expect(missing, `keys without a text in ui/${code}.json`).toEqual([]);
      const extra = Object.keys(UI_TRANSLATIONS[code]).filter((key) => !keys.has(key));
      expect(extra, `texts in ui/${code}.json for no key of keys.ts`).toEqual([]);
      for (const [english, text] of cells(code)) expect(text, `${code}: ${english}`).not.toBe("");
    }
    for (const code of PENDING) {
      for (const key of Object.keys(UI_TRANSLATIONS[code])) expect(keys.has(key), `${code}: ${key}`).toBe(true);
      const complete =
        Object.keys(UI_TRANSLATIONS[code]).length === keys.size && cells(code).every(([, text]) => text !== "");
      expect(complete, `${code} is complete: take it off the pending list`).toBe(false);
    }
    for (const code of TABLE_LANGUAGES) for (const [key, text] of entries(code)) expect(text, `${code}: ${key}`).not.toBe("");
    const english = MESSAGE_PATTERNS.map((row) => row[0]);
    expect(new Set(english).size).toBe(english.length);
    for (const row of MESSAGE_PATTERNS) {
      expect(row, row[0]).toHaveLength(8);
      expect(row[0]).not.toBe("");
    }
  });

  it("a path in a text is written with the Linux separator", () => {
    const keys_and_texts = [...UI_KEYS, ...TABLE_LANGUAGES.flatMap((code) => texts(code).map(([, text]) => text))];
    expect(keys_and_texts.filter((text) => /\w\\\w/.test(text))).toEqual([]);
  });

  it("every translation carries the placeholders of its English text, marks and braces included", () => {
    for (const code of TABLE_LANGUAGES) {
      for (const [english, text] of texts(code)) expect(placeholders(text), `${code}: ${english}`).toEqual(placeholders(english));
    }
  });
});

// Format and product names, the same in every language.
const NAMES = [
  "tarnel", "PDF", "PDFs", "OCR", "CSV", "MCP", "Claude", "Claude Desktop", "Excel", "Word", "Word 97–2004", "PowerPoint",
  "OpenDocument", "HTML", "JPG", "PNG", "WebP", "TIFF", "RTF", "Markdown", "MLS", "VIN", "HEIC", "HEIF", "libheif",
  "Tesseract", "Linux", "UTF-8", "MB", "GPS", "RBC", "Office", "ACL", "stdio", "xlsx", "xls", "ods", "docx", "doc",
  "ppt", "odt", "odp", "txt", "csv", "pdf", "tesseract-ocr-eng", "Facture", "Rechnung",
  // "AI" is how Japanese, Korean and Chinese interfaces write it; "Originals"
  // is the real name of the folder on disk.
  "AI", "Originals", "tarnel.app",
  // The updater's sentences name the protocol, the signature format, the
  // release description's format and the binary unit as they are written.
  "https", "minisign", "JSON", "MiB",
  // The kernel's access-control layer that confines the file reader.
  "Landlock",
];

function spelled_the_same(language: string, keys: string[]): Record<string, string> {
  return Object.fromEntries(keys.map((key) => [key, `the ${language} text is spelled the same`]));
}

// Translations equal to their key, per language, each with its reason.
const SAME_AS_KEY: Record<TableLanguage, Record<string, string>> = {
  de: {
    "VIN {vin} {_why}": "VIN is written as it is",
    Detail: "the German word is spelled the same",
    Minimal: "the German word is spelled the same",
    System: "the German word is spelled the same",
    Text: "the German word is spelled the same",
    Updates: "the word German settings use for software updates",
    Version: "the German word is spelled the same",
    Website: "the word German uses for a web site",
  },
  es: spelled_the_same("Spanish", ["General", "VIN {vin} {_why}"]),
  fr: spelled_the_same("French", ["Archive", "Archives", "Client", "Date", "Document", "Image", "Minimal", "Photo", "Photos",
    "Type", "Version", "{n} images", "{year} ({n} document)", "{year} ({n} documents)", "VIN {vin} {_why}"]),
  ja: {},
  ko: { "VIN {vin} {_why}": "VIN is written as it is, and Korean sets the reason's brackets off with a blank" },
  "zh-Hans": {},
  "zh-Hant": {},
};
const ALWAYS_SAME = new Set(["PDF", "Excel", "Word 97–2004", "OpenDocument", "MLS", "VIN", "CSV", "HTML", "JPG", "PNG", "WebP",
  "TIFF", "RTF", "Markdown", "PowerPoint", "Word", "Office"]);

// Keys whose translation in Japanese, Korean and Chinese keeps Latin words
// beyond the names above, each with its reason.
const LATIN_KEPT: Record<string, string> = {
  "from “Your … {word}”": "quotes the document's own English words",
  "network paths (//server/share) are not supported yet": "an example path",
  "One folder per client, for agents working several properties per client: Clients/Smith/Smith_123_Maple_St_Purchase_Agreement.":
    "an example path, shown as the profile names it",
  "One folder per deal: Deals/Chen_2024_Sedan/Chen_2024_Sedan_Bill_of_Sale. Titles and registrations by VIN.":
    "an example path, shown as the profile names it",
  "One folder per property: Transactions/123_Maple_St/123_Maple_St_Smith_Purchase_Agreement.":
    "an example path, shown as the profile names it",
  "Add this to {path} (Claude → Settings → Developer → Edit Config), then restart Claude.":
    "the menu names of Claude, which the user must find as Claude shows them",
  "Use one short name for a company, whatever its documents print: for example RBC instead of Royal Bank of Canada. Applies to new files and to suggestions waiting in Review. You can also set one from Review.":
    "the example company's own name",
  "Rules match the document type in any language: an “Invoice” rule also applies to Facture, Rechnung, 請求書, 发票, and 청구서.":
    "the example shows the type's name in other languages",
  "the platform `{platform}` was not found in the response `platforms` object":
    "the field of the release description, named as the file spells it",
  "no GIF or BMP decoder is installed": "the image formats' names",
  "the encoder takes 8-bit RGB or RGBA pixels": "the pixel formats' names",
  "a path that contains a NUL character cannot be stored": "the character's name",
  "the file is still open for writing by another program (os error 11)": "the system's error number, as the system's own texts carry it",
  "the file changed while it was being moved (os error 16)": "the system's error number, as the system's own texts carry it",
  "the system's limit of file watchers is reached (fs.inotify.max_user_instances) (os error 24)":
    "the system setting to raise, spelled as the system spells it, and the system's error number",
  "the system's limit of watched folders is reached (fs.inotify.max_user_watches) (os error 28)":
    "the system setting to raise, spelled as the system spells it, and the system's error number",
};

const FUNCTION_WORDS = new Set(["the", "and", "is", "are", "your", "with", "this", "for", "of", "to"]);

function without_names(text: string): string {
  let out = literal_text(text);
  for (const name of [...NAMES].sort((a, b) => b.length - a.length)) out = out.split(name).join(" ");
  return out;
}

// What reads as English in a translation: nothing for a good one.
function english_left(code: TableLanguage, key: string, text: string): string[] {
  if (/^(ja|ko|zh)/.test(code)) {
    if (LATIN_KEPT[key]) return [];
    return [...without_names(text).matchAll(/[A-Za-z]{2,}/g)].map((m) => m[0]);
  }
  const words = [...without_names(text).matchAll(/[A-Za-z]+/g)].map((m) => m[0].toLowerCase());
  const found = [...new Set(words.filter((w) => FUNCTION_WORDS.has(w)))];
  return found.length >= 2 ? found : [];
}

describe("no English left", () => {
  it("a translation equals its key only for names", () => {
    const same = TABLE_LANGUAGES.flatMap((code) =>
      texts(code)
        .filter(([key, text]) => text === key && /[A-Za-z]/.test(literal_text(key)))
        .filter(([key]) => !ALWAYS_SAME.has(key) && !(key in SAME_AS_KEY[code]))
        .map(([key]) => `${code}: ${key}`),
    );
    expect(same).toEqual([]);
  });

  it("no English words in a translation", () => {
    const left = TABLE_LANGUAGES.flatMap((code) =>
      texts(code)
        .filter(([key, text]) => english_left(code, key, text).length > 0)
        .map(([key, text]) => `${code}: ${key} → ${text} (${english_left(code, key, text).join(", ")})`),
    );
    expect(left).toEqual([]);
  });

  it("a message of every pattern comes out whole in every written language", () => {
    for (const code of LANDED) {
      apply_language(code);
      const left = MESSAGE_PATTERNS.filter((row) => row[column(code)] !== row[0])
        .map((row) => [row[0], row[0].replace(PLACEHOLDER, (p) => (p.startsWith("{=") ? "invoice" : "42"))])
        .map(([english, message]) => [english, message, translate_message(message)])
        .filter(([english, message, out]) => out === message || english_left(code, english, out.split("42").join(" ")).length > 0)
        .map(([, message, out]) => `${code}: ${message} → ${out}`);
      expect(left).toEqual([]);
    }
  });
});

// The tray's entries, one row per language: en, fr, es, de, ja, ko, zh-Hans,
// zh-Hant, as the program's tray table holds them.
function tray_texts(): string[][] {
  const source = readFileSync(join(process.cwd(), "../src/app/tray_texts.cpp"), "utf8");
  const table = source.slice(source.indexOf("kTexts = {{"), source.indexOf("}};", source.indexOf("kTexts = {{")));
  const rows = [...table.matchAll(/\{((?:\s*"(?:[^"\\]|\\.)*",?)+)\s*\}/g)];
  return rows.map((row) => [...row[1].matchAll(/"((?:[^"\\]|\\.)*)"/g)].map((m) => JSON.parse(`"${m[1]}"`)));
}

describe("consistency", () => {
  // Diagnostics read "Landlock file rules: 有効", and Activity "候補： Acme.pdf".
  it("Chinese and Japanese write the full-width colon, with no blank after it", () => {
    for (const code of ["ja", "zh-Hans", "zh-Hant"] as const) {
      // A colon quoted as the character itself is no punctuation of the text.
      const faults = texts(code).filter(([, text]) => /：\s|:/.test(text.replace(/[「“]:[」”]/g, "")));
      expect(faults, code).toEqual([]);
    }
  });

  it("no two document types share a name in one language", () => {
    for (const code of TABLE_LANGUAGES) {
      const names = DOC_TYPE_GLOSSARY.map((row) => row[column(code)]);
      expect(names.filter((name, i) => names.indexOf(name) !== i), code).toEqual([]);
    }
  });

  it("the glossary's names are the table's", () => {
    for (const code of TABLE_LANGUAGES) {
      for (const name of ["Invoice", "Bill", "Receipt", "Statement", "Agreement", "Photo"] as const) {
        const text = UI_TRANSLATIONS[code][name];
        const entry = DOC_TYPE_GLOSSARY.find((row) => row[0] === name)!;
        if (text !== undefined) expect(text, `${code}: ${name}`).toBe(entry[column(code)]);
      }
    }
  });

  it("the page's monitoring entries are the tray's", () => {
    const tray = tray_texts();
    expect(tray).toHaveLength(8);
    expect(tray[0].slice(1, 3)).toEqual(["Pause monitoring", "Resume monitoring"]);
    for (const code of TABLE_LANGUAGES) {
      const row = tray[column(code)];
      const table = UI_TRANSLATIONS[code];
      if (table["Pause monitoring"] !== undefined) expect(table["Pause monitoring"], code).toBe(row[1]);
      if (table["Resume monitoring"] !== undefined) expect(table["Resume monitoring"], code).toBe(row[2]);
      // The sidebar's status and the tray's tooltip say the same, the
      // tooltip in lower case where the language has one.
      const first_lower = (text: string) => text.charAt(0).toLowerCase() + text.slice(1);
      const one = table["Watching {n} folder"];
      const many = table["Watching {n} folders"];
      if (one !== undefined) expect(first_lower(one.replace("{n}", "1")), code).toBe(first_lower(row[6]));
      if (many !== undefined) expect(first_lower(many), code).toBe(first_lower(row[7]));
    }
  });
});

describe("patterns", () => {
  it("every pattern compiles, with at least four literal characters", () => {
    const list = compiled_patterns();
    expect(list).toHaveLength(MESSAGE_PATTERNS.length);
    for (const p of list) {
      expect(p.literal, p.row[0]).toBeGreaterThanOrEqual(4);
      const sample = p.row[0].replace(PLACEHOLDER, "x");
      expect(p.whole.test(sample), p.row[0]).toBe(true);
    }
  });
});
