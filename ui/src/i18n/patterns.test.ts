// Kept apart from the other translation tests: the pattern list must still be
// unbuilt when this file starts.
import { expect, it } from "vitest";
import { apply_language } from "./language";
import { MESSAGE_PATTERNS } from "./message_rows";
import { compiled_patterns, patterns_compiled, translate_message } from "./messages";

it("compiles the patterns on first use, longest literal first, table order for ties", () => {
  apply_language("fr");
  translate_message("System default");
  expect(patterns_compiled()).toBe(false);
  translate_message("Something nobody wrote.");
  expect(patterns_compiled()).toBe(true);
  const list = compiled_patterns();
  expect(list).toHaveLength(MESSAGE_PATTERNS.length);
  for (let i = 1; i < list.length; ++i) {
    expect(list[i - 1].literal).toBeGreaterThanOrEqual(list[i].literal);
    if (list[i - 1].literal === list[i].literal) {
      expect(MESSAGE_PATTERNS.indexOf(list[i - 1].row)).toBeLessThan(MESSAGE_PATTERNS.indexOf(list[i].row));
    }
  }
  const org = list.find((p) => p.row[0] === "Organization “{name}” {_why}")!;
  expect(org.literal).toBe(16);
  expect(list.find((p) => p.row[0] === "{_role} “{name}” {_why}")!.literal).toBe(4);
  // Pattern characters are literal: a dot does not match any character.
  expect(list.find((p) => p.row[0] === "Rename undone.")!.whole.test("Rename undoneX")).toBe(false);
});
