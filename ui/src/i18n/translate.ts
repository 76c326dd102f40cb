// Interface texts: the English text is its own key, looked up in the table of
// the language in force each time it is drawn.
import { current_language, is_table_language } from "./language";
import type { UiKey } from "./keys";
import { fill_placeholder } from "./particles";
import { UI_TRANSLATIONS } from "./translations";

export type Values = Record<string, string | number>;

// Replaces "{name}" by each value in the order given, settling a Korean
// particle after it (particles.ts); nothing else of the text is
// interpreted, so a placeholder without a value stays as written.
export function fill(text: string, values?: Values): string {
  if (!values) return text;
  for (const [name, value] of Object.entries(values)) {
    text = fill_placeholder(text, name, String(value));
  }
  return text;
}

// The table text of any key, or nothing; for the message translation.
export function table_text(key: string): string | undefined {
  const code = current_language();
  if (!is_table_language(code)) return undefined;
  const text = (UI_TRANSLATIONS[code] as Partial<Record<string, string>>)[key];
  return text ? text : undefined;
}

// A text the back end sends for display (a profile name, a file kind, the
// tagline): a key of the same table, not known to the page in advance.
export function translate_label(text: string, values?: Values): string {
  return fill(table_text(text) ?? text, values);
}

// What stands between two sentences of the page's language: nothing in
// Chinese and Japanese, whose sentences end in "。" with no blank after it;
// a blank elsewhere.
export function sentence_gap(): string {
  return /^(ja|zh)/.test(current_language()) ? "" : " ";
}

// Names one after another, as the page's language lists them: with the
// enumeration comma "、" in Chinese and Japanese, whose names stand without
// blanks, and ", " elsewhere.
export function list_text(items: readonly string[]): string {
  return items.join(/^(ja|zh)/.test(current_language()) ? "、" : ", ");
}

// A text that ends as a sentence: one whose end has no full stop (a reason
// the back end words as a phrase, "Not moved: …") gets the full stop of the
// page's language, so that the sentence after it does not run on.
export function as_sentence(text: string): string {
  const trimmed = text.trimEnd();
  if (trimmed === "" || /[.!?…。！？]$/u.test(trimmed)) return text;
  return trimmed + (/^(ja|zh)/.test(current_language()) ? "。" : ".");
}

// Translated sentences as one text, the empty ones left out.
export function sentences(...texts: string[]): string {
  return texts.filter((text) => text !== "").join(sentence_gap());
}

export function translate(key: UiKey, values?: Values): string {
  return translate_label(key, values);
}

// The singular key when n is exactly 1, else the plural one; n comes first
// among the values, so a given value named n takes its place.
export function translate_plural(n: number, one: UiKey, many: UiKey, values?: Values): string {
  return translate(n === 1 ? one : many, { n, ...values });
}
