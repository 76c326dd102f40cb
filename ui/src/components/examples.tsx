// Sentences that show example names and paths: a profile's description
// ("Deals/Chen_2024_Sedan/…"), a card's "such as {example}". Wherever the
// page shows one, the example is drawn as names are, breaking only after its
// separators (2026-11-02_Costco_Receipt_142.37.pdf never as "2026-11-0|2…"),
// and the sentence around it wraps as the language does.
import type { ComponentChildren } from "preact";
import type { UiKey } from "../i18n/keys";
import { translate_label, type Values } from "../i18n/translate";
import { BreakableName, translate_nodes } from "./text";

// A path is a run of letters, digits and separators of Latin script; the
// sentence around it may be Chinese or Japanese, with no blank before it.
const EXAMPLE_PATH = /[^\s\u3000-\u9fff\uac00-\ud7af\uff00-\uffef]*[_/\\][^\s\u3000-\u9fff\uac00-\ud7af\uff00-\uffef]*/g;

// The text with each example path in it drawn as a breakable name.
export function with_example_paths(text: string): ComponentChildren[] {
  const out: ComponentChildren[] = [];
  let last = 0;
  for (const match of text.matchAll(EXAMPLE_PATH)) {
    if (match.index > last) out.push(text.slice(last, match.index));
    out.push(<BreakableName key={match.index} text={match[0]} />);
    last = match.index + match[0].length;
  }
  if (last < text.length) out.push(text.slice(last));
  return out;
}

// A profile's description, in the page's language, from the English text
// the back end sends.
export function ProfileDescription({ text }: { text: string }) {
  return <>{with_example_paths(translate_label(text))}</>;
}

// An interface text whose {example} is an example name or path.
export function ExampleText({ text, example, values }: { text: UiKey; example: string; values?: Values }) {
  return <>{translate_nodes(text, { example: <BreakableName text={example} /> }, values)}</>;
}
