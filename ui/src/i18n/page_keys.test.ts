// The keys and the page's texts agree: every literal the page passes to
// `translate` or `translate_plural` is a key, and every key is drawn by the
// page or sent by the back end.
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
// Keys of pages still being written (sorted, one a line); the engineer whose
// page draws one takes it off the list.
import awaiting from "./keys-awaiting-pages.json";
import { UI_KEYS } from "./keys";

// Texts the back end sends for display, which the page passes to the table
// as received: labels, notes, sample names, kinds, and the job reasons that
// are whole keys.
const SENT_BY_BACK_END = [
  // tagline
  "Download anything. Never rename a file again.",
  // profiles
  "General", "Real estate — by property address", "Real estate — by client name", "Car dealership",
  "Bills, statements, receipts, and everyday documents. Date first. Files stay where they are.",
  "One folder per property: Transactions/123_Maple_St/123_Maple_St_Smith_Purchase_Agreement.",
  "One folder per client, for agents working several properties per client: Clients/Smith/Smith_123_Maple_St_Purchase_Agreement.",
  "One folder per deal: Deals/Chen_2024_Sedan/Chen_2024_Sedan_Bill_of_Sale. Titles and registrations by VIN.",
  // naming presets
  "Descriptive", "Date first", "Financial", "Minimal",
  // template details
  "Year", "Document type", "Organization", "VIN", "Date (as precise as the document)", "Year and month", "Document number",
  "Total amount", "Currency", "Detail (e.g. account type)", "Account (last 4 digits)", "Property address", "Buyer(s)",
  "Buyer last name", "Seller(s)", "Seller last name", "Client, customer, or tenant", "Client last name", "MLS number",
  "Vehicle (year make model)", "Stock number",
  // capabilities
  "PDF", "Word", "Excel", "Photos", "PowerPoint", "Text and CSV", "Screenshots and scanned images", "Older Office formats",
  "Archives", "Programs and installers", "First sheet.", "First slides.", "Not supported; left unchanged.",
  "Never opened or extracted; left unchanged.", "Never opened or parsed; left unchanged.",
  "Scanned PDFs are read with the built-in OCR.",
  "Named by the date taken (camera data). Photos of receipts and documents are read and named by what they say. GPS is never used.",
  "Read with the built-in OCR in the languages installed on this computer.",
  // sample rows of the naming preview
  "Sample invoice", "Sample bank statement", "Sample purchase agreement", "Sample bill of sale",
  // conversion kinds and formats
  "Image", "Spreadsheet", "Text", "Document", "Web page", "Markdown", "JPG", "PNG", "WebP", "TIFF", "CSV", "Word 97–2004",
  "RTF", "OpenDocument", "HTML",
  // file kinds of refused files
  "Archive", "Office", "Program", "Unknown",
  // job reasons and failures that are whole keys
  "Approved.",
  "tarnel couldn't reach tarnel.app. Check your internet connection and try again.",
];

function sources(folder: string): string[] {
  return readdirSync(folder).flatMap((name) => {
    const full = join(folder, name);
    if (statSync(full).isDirectory()) return name === "i18n" ? [] : sources(full);
    return /\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name) ? [full] : [];
  });
}

const STRING = String.raw`"((?:[^"\\\n]|\\.)*)"`;
const text_of = (literal: string) => JSON.parse(`"${literal}"`) as string;
// Vitest runs in ui/.
const FILES = sources(join(process.cwd(), "src")).map((file) => ({ file, text: readFileSync(file, "utf8") }));

describe("the page's texts and the keys", () => {
  const keys = new Set<string>(UI_KEYS);

  it("every literal given to translate or translate_plural is a key", () => {
    const calls = new RegExp(String.raw`\btranslate(?:_label)?\(\s*${STRING}`, "g");
    const plurals = new RegExp(String.raw`\btranslate_plural\([^,()]*(?:\([^()]*\))?[^,()]*,\s*${STRING}\s*,\s*${STRING}`, "g");
    const unknown: string[] = [];
    let seen = 0;
    for (const { file, text } of FILES) {
      for (const m of text.matchAll(calls)) {
        seen += 1;
        if (!keys.has(text_of(m[1]))) unknown.push(`${file}: ${text_of(m[1])}`);
      }
      for (const m of text.matchAll(plurals)) {
        for (const literal of [m[1], m[2]]) if (!keys.has(text_of(literal))) unknown.push(`${file}: ${text_of(literal)}`);
      }
    }
    expect(seen).toBeGreaterThan(0);
    expect(unknown).toEqual([]);
  });

  it("every key is drawn by the page, sent by the back end, or waits for its page", () => {
    const literals = new Set<string>();
    for (const { text } of FILES) for (const m of text.matchAll(new RegExp(STRING, "g"))) literals.add(text_of(m[1]));
    const sent = new Set(SENT_BY_BACK_END);
    const waiting = new Set<string>(awaiting);
    for (const key of [...sent, ...waiting]) expect(keys.has(key), key).toBe(true);
    const unused = UI_KEYS.filter((key) => !literals.has(key) && !sent.has(key) && !waiting.has(key));
    expect(unused).toEqual([]);
  });
});
