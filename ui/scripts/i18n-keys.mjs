// Writes src/i18n/keys.json from the typed key list in src/i18n/keys.ts, the
// one list that is edited by hand: `node scripts/i18n-keys.mjs` in ui/.
// The back end's tests read keys.json; a page test fails while it is stale.
import { readFileSync, writeFileSync } from "node:fs";
import { fileURLToPath } from "node:url";

export function keys_from_source(source) {
  const start = source.indexOf("export const UI_KEYS = [");
  const end = source.indexOf("] as const", start);
  if (start < 0 || end < 0) throw new Error("keys.ts: no UI_KEYS list");
  return [...source.slice(start, end).matchAll(/^\s*("(?:[^"\\]|\\.)*"),\s*$/gm)].map((m) => JSON.parse(m[1]));
}

export function keys_json(keys) {
  return "[\n" + keys.map((k, i) => "  " + JSON.stringify(k) + (i < keys.length - 1 ? "," : "") + "\n").join("") + "]\n";
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const folder = new URL("../src/i18n/", import.meta.url);
  const keys = keys_from_source(readFileSync(new URL("keys.ts", folder), "utf8"));
  writeFileSync(new URL("keys.json", folder), keys_json(keys));
  console.log(`keys.json: ${keys.length} keys`);
}
