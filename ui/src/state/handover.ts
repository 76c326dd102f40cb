// The page's side of letting the web view go. A window hidden long enough
// loses its view; just before, the shell calls the function below and keeps
// what it answers in the program's memory, unless the page says work is
// under way, in which case the view stays and the shell asks again later.
// The next page of the window takes that state back, once, before it
// draws: the language, where the user was and the drafts come back as they
// were left.
import type { BackendApi } from "../backend/api";
import { apply_language, current_language } from "../i18n/language";
import type { PageStore } from "./store";

// The name the shell calls on the window (src/app/shell/page_host.cpp).
export const HANDOVER_FUNCTION = "__TARNEL_HANDOVER__";

export interface KeptPage {
  language: string;
  values: Record<string, unknown>;
}

// The most the shell keeps of an answer, in UTF-8 bytes (kMaxPageState in
// src/app/page_memory.h); a longer one is dropped whole.
export const HANDOVER_LIMIT_BYTES = 4 << 20;

// Values the page can do without, as they can be had again: Convert's result
// rows (the jobs are in Activity) and a prepared problem report (prepared
// again by Send a report). Everything else is the user's own work.
const REMADE = (key: string) => key === "convert.results" || key === "problem.report";

const utf8_bytes = (text: string) => new TextEncoder().encode(text).length;

// JSON text: {working, state}, the state (a KeptPage) as JSON text of its
// own, which the program keeps as it is and gives back as one string. When
// it would be longer than `limit`, the values that can be had again are left
// out, the bulkiest first; when even the user's own work (the drafts, a
// Convert selection) is longer, the answer says work is under way: the view
// then stays, rather than come back without it.
export function handover_text(store: PageStore, limit = HANDOVER_LIMIT_BYTES): string {
  const { working, values } = store.snapshot();
  const kept = { ...values };
  const encode = () => {
    const state: KeptPage = { language: current_language(), values: kept };
    return JSON.stringify({ working, state: JSON.stringify(state) });
  };
  let text = encode();
  if (utf8_bytes(text) <= limit) return text;
  const bulkiest = Object.keys(kept)
    .filter(REMADE)
    .map((key) => ({ key, size: utf8_bytes(JSON.stringify(kept[key]) ?? "") }))
    .sort((a, b) => b.size - a.size);
  for (const { key } of bulkiest) {
    delete kept[key];
    text = encode();
    if (utf8_bytes(text) <= limit) return text;
  }
  return JSON.stringify({ working: true, state: null });
}

export function offer_handover(store: PageStore, target: object = window): void {
  Object.defineProperty(target, HANDOVER_FUNCTION, {
    value: () => handover_text(store),
    writable: false,
    configurable: false,
  });
}

// What an earlier page of this window left, applied to `store` and to the
// language in force; nothing when there is none or the question fails.
export async function take_handover(api: BackendApi, store: PageStore): Promise<void> {
  let kept: unknown;
  try {
    const text = await api.takePageState();
    if (typeof text !== "string") return;
    kept = JSON.parse(text);
  } catch {
    return;
  }
  if (typeof kept !== "object" || kept === null) return;
  const { language, values } = kept as Partial<KeptPage>;
  if (typeof language === "string" && language !== "") apply_language(language);
  store.restore(values);
}
