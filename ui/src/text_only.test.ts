// Names, paths, reasons and every back-end text go into the document as text
// nodes or attributes; no source file of the page may build markup from text.
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { expect, it } from "vitest";

const SINKS = ["dangerouslySetInnerHTML", "innerHTML", "outerHTML", "insertAdjacentHTML", "document.write"];

function sources(folder: string): string[] {
  return readdirSync(folder).flatMap((name) => {
    const full = join(folder, name);
    if (statSync(full).isDirectory()) return sources(full);
    return /\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name) ? [full] : [];
  });
}

it("no source of the page writes markup from text", () => {
  // Vitest runs in ui/.
  const root = join(process.cwd(), "src");
  const files = sources(root);
  expect(files.length).toBeGreaterThan(10);
  for (const file of files) {
    const text = readFileSync(file, "utf8");
    for (const sink of SINKS) expect(text.includes(sink), `${file} uses ${sink}`).toBe(false);
  }
});
