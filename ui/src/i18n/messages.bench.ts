// What translating a long reason costs: a 30-sentence text of sentences that
// translate on their own, sentences with a value that holds an abbreviation
// or a path, and sentences that translate nowhere, in German and Japanese;
// and a text four times as long.
// Run with `npx vitest bench --run src/i18n/messages.bench.ts` in ui/.
import { bench, describe } from "vitest";

import { apply_language } from "./language";
import { translate_message } from "./messages";

const SENTENCES = [
  (i: number) => `Approved; Dr. Oetker ${i} is now trusted for invoice.`,
  () => "Rename undone.",
  (i: number) => `Could not create /srv/Dr. Who ${i}: Permission denied.`,
  (i: number) => `Something else happened ${i} times.`,
  () => "Conversion undone.",
  (i: number) => `Too many files named Inc. Report ${i}.pdf.`,
];

// `n` sentences, each kind in turn, each value its own.
function reason(n: number): string {
  return Array.from({ length: n }, (_, i) => SENTENCES[i % SENTENCES.length](i)).join(" ");
}

// Four times the sentences should take about four times as long.
for (const n of [30, 120]) {
  const text = reason(n);
  describe(`translate_message, ${n} sentences`, () => {
    for (const code of ["de", "ja"]) {
      bench(code, () => {
        apply_language(code);
        translate_message(text);
      });
    }
  });
}
