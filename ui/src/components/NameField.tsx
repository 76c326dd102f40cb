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
//
// Text typed at the very end of a name that ends in its extension goes
// before the extension: End and "_MINE" make "Receipt_MINE.pdf", not
// "Receipt.pdf_MINE" (which approving would make "Receipt.pdf_MINE.pdf").
// Typing a dot there is typing an extension, and is left where it is.
import { useLayoutEffect, useRef } from "preact/hooks";
import { name_parts, without_controls } from "./text";

// The nodes that show `text`: its pieces as text nodes with <wbr> elements
// between them. A direction control is left out, as in every field where a
// name is edited: drawn as a mark it would become part of the name, and the
// back end drops it from every name it makes.
function nodes_of(text: string): Node[] {
  const nodes: Node[] = [];
  for (const piece of name_parts(without_controls(text))) {
    if (nodes.length > 0) nodes.push(document.createElement("wbr"));
    nodes.push(document.createTextNode(piece));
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

// Puts the caret `offset` characters into the field's text.
function place_caret(el: HTMLElement, offset: number) {
  let left = offset;
  for (const node of el.childNodes) {
    if (node.nodeType !== Node.TEXT_NODE) continue;
    const length = node.textContent!.length;
    if (left <= length) {
      getSelection()?.collapse(node, left);
      return;
    }
    left -= length;
  }
  getSelection()?.collapse(el, el.childNodes.length);
}

// `typed` when it is `before` with text added at its end after the
// extension, with that text moved in front of the extension; else nothing.
export function before_extension(before: string, typed: string, extension: string): string | undefined {
  const ending = `.${extension}`;
  if (extension === "" || !before.endsWith(ending) || !typed.startsWith(before)) return undefined;
  const added = typed.slice(before.length);
  if (added === "" || added.includes(".")) return undefined;
  return before.slice(0, before.length - ending.length) + added + ending;
}

export function NameField(props: {
  id: string;
  labelledBy: string;
  value: string;
  onInput: (value: string) => void;
  // Shown but not editable (while work that reads the name is under way).
  readOnly?: boolean;
  // The extension the name ends in (without its dot), which typing at the
  // end stays in front of; none for a name without one.
  extension?: string;
}) {
  const field = useRef<HTMLSpanElement>(null);

  useLayoutEffect(() => {
    const el = field.current!;
    if ((el.textContent ?? "") !== props.value) fill(el, props.value);
  }, [props.value]);

  const typed = (e: Event) => {
    const el = field.current!;
    const text = el.textContent ?? "";
    const clean = without_controls(text.replace(LINE_BREAKS, ""));
    // Never while an input method composes: the text it shows is its own.
    const moved = (e as InputEvent).isComposing ? undefined : before_extension(props.value, clean, props.extension ?? "");
    if (moved !== undefined) {
      fill(el, moved);
      place_caret(el, moved.length - props.extension!.length - 1);
      props.onInput(moved);
      return;
    }
    if (clean !== text) {
      // A pasted line break or direction control: the text without it, the
      // caret at its end.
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
      aria-readonly={props.readOnly ? "true" : undefined}
      contenteditable={props.readOnly ? "false" : "plaintext-only"}
      spellcheck={false}
      onKeyDown={(e) => {
        if (e.key === "Enter" && !e.isComposing) e.preventDefault();
      }}
      onInput={typed}
      onBlur={() => fill(field.current!, field.current!.textContent ?? "")}
    />
  );
}
