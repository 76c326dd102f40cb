// Translating what the back end says: a message sentence by sentence, through
// the interface table and the message patterns; a document-type name through
// the glossary. Whatever does not translate shows in English, so nothing the
// back end said is ever lost.
import { DOC_TYPE_GLOSSARY } from "./glossary";
import { current_language } from "./language";
import { MESSAGE_PATTERNS, PATTERN_LANGUAGES, type PatternRow } from "./message_rows";
import { fill_placeholder } from "./particles";
import { sentence_gap, table_text } from "./translate";

// The column of a language in the pattern and glossary rows (1-based, after
// the English text), or nothing for English and unknown codes.
export function pattern_column(code: string = current_language()): number | undefined {
  const i = (PATTERN_LANGUAGES as readonly string[]).indexOf(code);
  return i < 0 ? undefined : i + 1;
}

interface CompiledPattern {
  whole: RegExp;
  head: string; // the text before the first placeholder, which a match starts with
  tail: string; // the text after the last one, which a match ends with
  names: string[]; // with their marks: "=type", "_why", "path"
  texts: string[]; // the pattern's own text before, between and after them
  row: PatternRow;
  literal: number; // UTF-16 code units outside the placeholders
}

const PLACEHOLDER = /\{([=_]?[a-z]+)\}/g;

// What a placeholder may take: any text, line breaks included. Lazy: an
// ambiguous split gives the first placeholder the shortest text with which
// the rest still matches. A value may hold a period and a blank, as an
// abbreviation does ("Dr. Oetker", "Inc. Report.pdf"); a split whose value
// takes in a sentence that translates on its own is refused afterwards
// (`takes_a_sentence`).
const VALUE = "([\\s\\S]+?)";
// A placeholder the pattern itself quotes (“{name}”) takes anything up to
// the closing quote.
const QUOTED = "([^”]+?)";

function compile(row: PatternRow): CompiledPattern {
  const english = row[0];
  const names: string[] = [];
  const texts: string[] = [];
  let source = "";
  let literal = 0;
  let last = 0;
  for (const m of english.matchAll(PLACEHOLDER)) {
    const text = english.slice(last, m.index);
    source += text.replace(/[.*+?^${}()|[\]\\/]/g, "\\$&");
    literal += text.length;
    texts.push(text);
    source += text.endsWith("“") && english.startsWith("”", m.index + m[0].length) ? QUOTED : VALUE;
    names.push(m[1]);
    last = m.index + m[0].length;
  }
  const tail = english.slice(last);
  source += tail.replace(/[.*+?^${}()|[\]\\/]/g, "\\$&");
  literal += tail.length;
  texts.push(tail);
  return { whole: new RegExp(`^${source}$`), head: texts[0], tail, names, texts, row, literal };
}

let compiled: CompiledPattern[] | undefined;

// Built on the first message that is not an interface key, then kept; the
// same list serves every language.
export function compiled_patterns(): readonly CompiledPattern[] {
  if (!compiled) {
    // Array.prototype.sort is stable: equal counts keep table order.
    compiled = MESSAGE_PATTERNS.map(compile).sort((a, b) => b.literal - a.literal);
  }
  return compiled;
}

export function patterns_compiled(): boolean {
  return compiled !== undefined;
}

// The translations of the pieces of one message, by their text: a sentence
// that many splits would take in is looked up once, so a long reason costs
// time in proportion to its length.
type Memo = Map<string, string | undefined>;

// One piece of a message, translated as a whole, or nothing.
export function translate_sentence(text: string, column: number, memo: Memo = new Map()): string | undefined {
  if (memo.has(text)) return memo.get(text);
  const out = translate_piece(text, column, memo);
  memo.set(text, out);
  return out;
}

// An error text is one of the back end's sentences when it is one whole
// (“b.png”: This image couldn't be opened.), or one written to stand inside
// another, which starts in lower case ("the image appears to be damaged
// …"); a system's text read as any other pattern ("disk “No. 2” is full"
// as a quoted name) would change.
const WRITTEN_TO_STAND_INSIDE = (p: CompiledPattern) => p.names.length === 0 || /^[a-z]/.test(p.row[0]);

function translate_piece(
  text: string,
  column: number,
  memo: Memo,
  only?: (p: CompiledPattern) => boolean,
): string | undefined {
  if (!only) {
    const direct = table_text(text);
    if (direct) return direct;
  }
  for (const p of compiled_patterns()) {
    if (only && !only(p)) continue;
    const translated = p.row[column];
    // A match starts and ends with the pattern's own text: the pattern
    // runs only where both are there.
    if (!translated || !text.startsWith(p.head) || !text.endsWith(p.tail)) continue;
    const m = p.whole.exec(text);
    if (!m || takes_a_sentence(text, p, m, column, memo)) continue;
    let out = translated;
    p.names.forEach((name, i) => {
      const matched = m[i + 1];
      let value = matched;
      if (name.startsWith("=")) value = lookup_doc_type(matched, column);
      else if (name.startsWith("_")) value = fragment_translation(matched, column, memo) ?? matched;
      // An error text: the back end's own sentence, written to stand there,
      // translates by its row; the system's text ("Permission denied (os
      // error 13)") is left as it came.
      else if (name === "error") value = translate_piece(matched, column, memo, WRITTEN_TO_STAND_INSIDE) ?? matched;
      out = fill_placeholder(out, name, value);
    });
    return out;
  }
  return undefined;
}

// A sentence end: ".", "!" or "?" followed by white space, where
// translate_message cuts a message into pieces.
const SENTENCE_END = /[.!?](?=\s)/;

// The sentences of a text as [start, end), between its sentence ends and
// without the blanks that join them.
function sentence_spans(text: string): [number, number][] {
  const spans: [number, number][] = [];
  let start = 0;
  for (const m of text.matchAll(/[.!?](\s+)/g)) {
    spans.push([start, m.index + 1]);
    start = m.index + m[0].length;
  }
  if (start < text.length) spans.push([start, text.length]);
  return spans;
}

// Whether a placeholder of the match takes in a whole sentence of the text
// (other than all of its own value) that the message reads better without:
// a sentence that translates on its own, which that split would hide inside
// a value left as it is ("Could not create /x: Permission denied. Rename
// undone."); or, for a fragment, any sentence when the fragment does not
// translate with it ("Something else. Date (…) not found, and …"), as a
// fragment is the back end's own text and translates only whole. A period
// inside a name or after an abbreviation ("Dr. Oetker", "Inc. Report.pdf")
// leaves the value whole: what a cut there would part from it is no sentence
// that translates.
//
// A document type's value is the type alone: one that the glossary knows
// followed by a sentence end ("… trusted for Invoice. Something else.") has
// taken in the next sentence.
function takes_a_sentence(
  text: string,
  p: CompiledPattern,
  m: RegExpExecArray,
  column: number,
  memo: Memo,
): boolean {
  let spans: [number, number][] | undefined;
  let at = p.texts[0].length;
  for (let i = 0; i < p.names.length; ++i) {
    const value = m[i + 1];
    let start = at;
    let end = at + value.length;
    at = end + p.texts[i + 1].length;
    const sentence_end = SENTENCE_END.exec(value);
    if (!sentence_end) continue;
    if (p.names[i].startsWith("=") && glossary_entry(value.slice(0, sentence_end.index)) !== undefined)
      return true;
    while (start < end && /\s/.test(text[start])) ++start;
    while (end > start && /\s/.test(text[end - 1])) --end;
    spans ??= sentence_spans(text);
    // A sentence the value takes in may end in the period the pattern puts
    // after the value ("… trusted for {=type}." with "Invoice. Rename undone.").
    const last = end < text.length && /[.!?]/.test(text[end]) ? end + 1 : end;
    const held = spans.filter(([s, e]) => s >= start && e <= last && (s > start || e < end));
    if (held.length === 0) continue;
    if (p.names[i].startsWith("_")) {
      if (fragment_translation(value, column, memo) === undefined) return true;
    } else if (held.some(([s, e]) => translate_sentence(text.slice(s, e), column, memo) !== undefined)) {
      return true;
    }
  }
  return false;
}

// A fragment inside a sentence; one that the back end wrote in lower case to
// fit there ("The folder rule needs date (as …), which …") is also looked up
// with its first letter in upper case, as the labels are written. Nothing
// when it does not translate.
function fragment_translation(text: string, column: number, memo: Memo): string | undefined {
  const direct = translate_sentence(text, column, memo);
  if (direct !== undefined) return direct;
  const upper = text.charAt(0).toUpperCase() + text.slice(1);
  return upper !== text ? translate_sentence(upper, column, memo) : undefined;
}

// A type name without its quotes and article.
function bare_type_name(text: string): string {
  let name = text;
  if (name.startsWith("“")) name = name.slice(1);
  if (name.endsWith("”")) name = name.slice(0, -1);
  const article = /^(an?) (?=\S)/i.exec(name);
  if (article) name = name.slice(article[0].length);
  return name;
}

function glossary_entry(text: string): readonly string[] | undefined {
  const lower = bare_type_name(text).toLowerCase();
  return DOC_TYPE_GLOSSARY.find((row) => row[0].toLowerCase() === lower);
}

export function lookup_doc_type(text: string, column: number): string {
  const entry = glossary_entry(text);
  if (entry) return entry[column];
  const name = bare_type_name(text);
  return name.charAt(0).toUpperCase() + name.slice(1);
}

export function translate_doc_type(name: string | null | undefined): string {
  if (!name) return "";
  const column = pattern_column();
  if (column === undefined) return name;
  return lookup_doc_type(name, column);
}

// The most sentences one piece of a message may hold. A value holds a few
// sentence ends at most (an abbreviation, a name, an error's own sentences);
// without a bound every piece of a long reason would be tried at every
// later sentence end, and the time would grow with the square of its length.
const PIECE_SENTENCES = 8;

// Positions just after the first PIECE_SENTENCES ".", "!" or "?" followed by
// white space, and the end when it comes before the last of them; largest
// first.
function cut_points(rest: string): number[] {
  const cuts: number[] = [];
  for (let i = 0; i < rest.length - 1 && cuts.length < PIECE_SENTENCES; ++i) {
    if ((rest[i] === "." || rest[i] === "!" || rest[i] === "?") && /\s/.test(rest[i + 1])) cuts.push(i + 1);
  }
  if (cuts.length < PIECE_SENTENCES) cuts.push(rest.length);
  return cuts.reverse();
}

export function translate_message(text: string | null | undefined): string {
  if (!text) return "";
  const column = pattern_column();
  if (column === undefined) return text;
  const gap = sentence_gap();
  let rest = text.trim();
  const pieces: { text: string; translated: boolean }[] = [];
  const memo: Memo = new Map();
  while (rest !== "") {
    const cuts = cut_points(rest);
    let taken = false;
    for (const cut of cuts) {
      const translated = translate_sentence(rest.slice(0, cut), column, memo);
      if (translated !== undefined) {
        pieces.push({ text: translated, translated: true });
        rest = rest.slice(cut).trimStart();
        taken = true;
        break;
      }
    }
    if (!taken) {
      const cut = cuts[cuts.length - 1];
      pieces.push({ text: rest.slice(0, cut), translated: false });
      rest = rest.slice(cut).trimStart();
    }
  }
  let out = "";
  pieces.forEach((piece, i) => {
    if (i > 0) out += piece.translated && pieces[i - 1].translated ? gap : " ";
    out += piece.text;
  });
  return out;
}
