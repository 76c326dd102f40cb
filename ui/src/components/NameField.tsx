// A file name the user edits in place and always sees whole: the field wraps
// between the pieces of the name (as BreakableName does, never inside an
// amount) and grows with it, laid out by the style sheet alone, so a list of
// hundreds of fields costs no measuring. It is one line of text: Enter and a
// pasted line break add none, as in a text input.
//
// The element's text is the browser's while the user types (its own caret,
// undo and input methods); the page fills it only with a value that differs
// from what it shows, and, once the focus leaves, to put the wrap points
// after the pieces typed since.
import { useLayoutEffect, useRef } from "preact/hooks";
import { name_parts } from "./text";

// A direction control and the rest of its word: an isolated run of its own,
// so it turns nothing after it around (see text.tsx).
const CONTROL_RUN = /[\u202A-\u202E\u2066-\u2069]\S*/gu;

// The nodes that show `text`: its pieces as text nodes with <wbr> elements
// between them, each direction control with the rest of its word in a <bdi>.
function nodes_of(text: string): Node[] {
  const nodes: Node[] = [];
  for (const piece of name_parts(text)) {
    if (nodes.length > 0) nodes.push(document.createElement("wbr"));
    let last = 0;
    for (const m of piece.matchAll(CONTROL_RUN)) {
      if (m.index > last) nodes.push(document.createTextNode(piece.slice(last, m.index)));
      const run = document.createElement("bdi");
      run.textContent = m[0];
      nodes.push(run);
      last = m.index + m[0].length;
    }
    if (last < piece.length) nodes.push(document.createTextNode(piece.slice(last)));
  }
  return nodes;
}

// Shows `text`, unless the field already shows it with those nodes.
function fill(el: HTMLElement, text: string) {
  const nodes = nodes_of(text);
  const shown = el.childNodes;
  if (shown.length === nodes.length && nodes.every((node, i) => node.isEqualNode(shown[i]))) return;
  el.replaceChildren(...nodes);
}

const LINE_BREAKS = /[\r\n]/g;

export function NameField(props: { id: string; labelledBy: string; value: string; onInput: (value: string) => void }) {
  const field = useRef<HTMLSpanElement>(null);

  useLayoutEffect(() => {
    const el = field.current!;
    if ((el.textContent ?? "") !== props.value) fill(el, props.value);
  }, [props.value]);

  const typed = () => {
    const el = field.current!;
    const text = el.textContent ?? "";
    const clean = text.replace(LINE_BREAKS, "");
    if (clean !== text) {
      // A pasted line break: the text without it, the caret at its end.
      fill(el, clean);
      getSelection()?.collapse(el, el.childNodes.length);
    }
    props.onInput(clean);
  };

  return (
    <span
      ref={field}
      id={props.id}
      class="input path name-field"
      role="textbox"
      aria-labelledby={props.labelledBy}
      contenteditable="plaintext-only"
      spellcheck={false}
      onKeyDown={(e) => {
        if (e.key === "Enter" && !e.isComposing) e.preventDefault();
      }}
      onInput={typed}
      onBlur={() => fill(field.current!, field.current!.textContent ?? "")}
    />
  );
}
