// The page's translation of the back end's messages held against ordinary
// messages in its eight languages (tests/fixtures/ordinary-lines/messages.tsv),
// the table every change to the translation is run against.
import { readFileSync } from "node:fs";
import { resolve } from "node:path";

import { describe, expect, it } from "vitest";

import { apply_language } from "./language";
import { PATTERN_LANGUAGES } from "./message_rows";
import { translate_message } from "./messages";

const TABLE = resolve(__dirname, "../../../tests/fixtures/ordinary-lines/messages.tsv");

const rows = readFileSync(TABLE, "utf8")
  .split("\n")
  .map((line, i) => ({ line, number: i + 1 }))
  .filter(({ line }) => line !== "" && !line.startsWith("#"))
  .map(({ line, number }) => {
    const cells = line.split("\t");
    if (cells.length !== 3) throw new Error(`messages.tsv:${number}: not three tab-separated columns`);
    return { number, code: cells[0], message: cells[1], shown: cells[2] };
  });

describe("ordinary messages", () => {
  it("has messages in every language of the page", () => {
    const codes = new Set(rows.map((r) => r.code));
    expect([...codes].sort()).toEqual(["en", ...PATTERN_LANGUAGES].sort());
  });

  it.each(rows.map((r) => [r.number, r.code, r.message, r.shown] as const))(
    "messages.tsv:%i %s: %j",
    (_number, code, message, shown) => {
      apply_language(code);
      expect(translate_message(message)).toBe(shown);
    },
  );
});
