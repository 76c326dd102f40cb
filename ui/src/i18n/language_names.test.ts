// The OCR languages the back end can name come out in the page's language.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { TABLE_LANGUAGES, apply_language } from "./language";
import { ocr_language_name } from "./language_names";

// The back end's table of OCR language names (Vitest runs in ui/).
const source = readFileSync(join(process.cwd(), "../src/commands/diagnostics.cpp"), "utf8");
const table = source.slice(source.indexOf("kLanguageNames"), source.indexOf("}};", source.indexOf("kLanguageNames")));
const BACK_END_NAMES = [...table.matchAll(/\{"[a-z_]+", "([^"]+)"\}/g)].map((m) => m[1]);

afterEach(() => apply_language("en"));

describe("ocr_language_name", () => {
  it.each(TABLE_LANGUAGES)("%s: every name the back end sends is translated", (code) => {
    expect(BACK_END_NAMES).toContain("Chinese (Traditional)");
    apply_language(code);
    const english = BACK_END_NAMES.filter((name) => ocr_language_name(name) === name);
    expect(english).toEqual([]);
  });

  it.each([
    ["de", "German", "Deutsch"],
    ["ja", "English", "英語"],
    ["zh-Hant", "Chinese (Simplified)", "簡體中文"],
    ["en", "French", "French"],
    // A code the back end has no name for is a language tag of its own.
    ["fr", "hin", "hindi"],
    // Anything else stays as it was sent.
    ["de", "osd", "osd"],
    ["de", "script/Latin", "script/Latin"],
    ["not a tag!", "German", "German"],
  ])("%s: %s is %s", (code, name, shown) => {
    apply_language(code);
    expect(ocr_language_name(name)).toBe(shown);
  });
});
