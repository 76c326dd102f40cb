// How the page draws names, paths and texts that hold them. A name is its own
// bidirectional run (a <bdi>), and an invisible character inside it (a
// direction control, a zero-width one, a tag character) is drawn as a
// visible mark: the back end drops such characters from the names it makes,
// but a file named elsewhere, or a row another writer stored, may still carry
// one, and it must not turn the name, what follows it or the message that
// quotes it around ("Invoice_\u202Efdp.exe" showing as "Invoice_exe.pdf" and
// the rest of the line reversed), nor hide in it ("Ac\u200Bme Corp" showing
// as "Acme Corp"). A path that
// must stay on one line is shortened in the middle, so its telling end stays.
import { isValidElement, type ComponentChildren } from "preact";
import type { UiKey } from "../i18n/keys";
import { around_value } from "../i18n/particles";
import { translate, type Values } from "../i18n/translate";

// The invisible characters: the format characters (Unicode's class Cf: the
// bidirectional controls, zero-width spaces and joiners, the word joiner,
// the byte-order mark, the soft hyphen, the tag characters, ...), the other
// default-ignorable characters (the combining grapheme joiner, the Hangul
// fillers, ...) and the line and paragraph separators, less what is drawn:
// the prepended concatenation marks (such as the Arabic number sign) and
// the variation selectors (an emoji's presentation). The bidirectional
// controls among them change the order in which the characters around them
// are drawn, and an isolate or embedding reaches past any end the page could
// give it (a word, a quotation mark); the others draw as nothing, and a text
// made of them (an instruction in tag characters) reads as nothing. None is
// drawn as it is. The back end holds the same class (common/unicode.h).
export const INVISIBLE =
  /(?![\u0600-\u0605\u06DD\u070F\u0890\u0891\u08E2\u{110BD}\u{110CD}]|\p{Variation_Selector})[\p{Cf}\p{Default_Ignorable_Code_Point}\u2028\u2029]/u;
const EVERY_INVISIBLE = new RegExp(INVISIBLE.source, "gu");

// Drawn in place of each: visible, and of no direction of its own (the
// replacement character is a neutral), so it moves nothing around it.
export const CONTROL_MARK = "\uFFFD";

// The text as it is drawn: every invisible character shown as CONTROL_MARK;
// the text unchanged when it holds none. Only what is drawn changes: the file
// keeps its name, and what is sent back is the text as it came.
export function confine_controls(text: string): string {
  return text.replace(EVERY_INVISIBLE, CONTROL_MARK);
}

// A name to edit, without its invisible characters: a mark typed into the
// field would become part of the name, and the back end drops them from
// every name it makes, so the field shows the name approving it makes.
export function without_controls(text: string): string {
  return text.replace(EVERY_INVISIBLE, "");
}

// A name, a path or a text that carries names (a reason), as one isolated run.
export function Name({ text }: { text: string }) {
  return <bdi>{confine_controls(text)}</bdi>;
}

// Where a name may wrap: after each "_", "-" and path separator, and after a
// "." unless it stands between two digits, so an amount (13.20) or a version
// (1.2) stays in one piece while "Receipt.pdf" still breaks before "pdf".
const NAME_BREAK = /(?<=[_\-\\/])|(?<=(?<!\d)\.)|(?<=\.)(?!\d)/;

// The pieces of a name between which it may wrap, in order; joined they are
// the name.
export function name_parts(text: string): string[] {
  return text.split(NAME_BREAK);
}

// The drawn pieces of a name: text nodes with <wbr> elements between them,
// never markup built from the text. For an element that isolates them itself
// (dir="auto", class "breakable") where one more element per name counts.
export function breakable_pieces(text: string): ComponentChildren[] {
  return name_parts(text).flatMap((part, i) =>
    i === 0 ? [confine_controls(part)] : [<wbr key={i} />, confine_controls(part)],
  );
}

// A name or path that wraps only between its pieces (class "breakable" keeps
// Chinese, Japanese and Korean words whole too).
export function BreakableName({ text }: { text: string }) {
  return <bdi class="breakable">{breakable_pieces(text)}</bdi>;
}

// The text a node draws, where the page can tell it: a string, or a name
// piece's text.
function shown_text(node: ComponentChildren): string {
  if (typeof node === "string" || typeof node === "number") return String(node);
  const text = isValidElement(node) ? (node.props as { text?: unknown }).text : undefined;
  return typeof text === "string" ? text : "";
}

// An interface text whose placeholders in `nodes` are drawn as the given
// nodes (names as <Name>, a command as code) and the rest filled from
// `values` as translate does.
export function translate_nodes(key: UiKey, nodes: Record<string, ComponentChildren>, values?: Values): ComponentChildren[] {
  const text = translate(key, values);
  const names = Object.keys(nodes);
  const placeholder = new RegExp(`\\{(${names.join("|")})\\}`, "g");
  // The texts between the nodes, each set against its nodes as a filled
  // value is (no blank beside a node in Japanese).
  const texts: string[] = [];
  const drawn: ComponentChildren[] = [];
  let last = 0;
  for (const m of text.matchAll(placeholder)) {
    texts.push(text.slice(last, m.index));
    drawn.push(nodes[m[1]]);
    last = m.index + m[0].length;
  }
  texts.push(text.slice(last));
  for (let i = 0; i < drawn.length; ++i) [texts[i], texts[i + 1]] = around_value(texts[i], shown_text(drawn[i]), texts[i + 1]);
  return texts.flatMap((piece, i) => (i < drawn.length ? [piece, drawn[i]] : [piece]));
}

// A text without a separator (a name) wider than TAIL_WHOLE keeps at least
// TAIL_CUT of its width at its end, from where one of its pieces begins
// (name_parts): "…Invoice_132.60.txt", never "…voice_132.60.txt", whose cut
// word reads as another. Where whole pieces would keep more than
// TAIL_LONGEST (a long last word), the last TAIL_CUT of its width is kept.
// Widths are counted in columns, as a terminal does: a full-width character
// (Chinese, Japanese, Korean) takes two, so that a Japanese end is no
// twice as wide as a Latin one (at 800 wide it took two lines).
const TAIL_WHOLE = 24;
const TAIL_CUT = 16;
const TAIL_LONGEST = 2 * TAIL_CUT;

// The columns a code point takes: two for the East Asian wide and
// full-width ranges, one for any other.
function columns_of(code: number): number {
  const wide =
    (code >= 0x1100 && code <= 0x115f) ||
    (code >= 0x2e80 && code <= 0xa4cf && code !== 0x303f) ||
    (code >= 0xac00 && code <= 0xd7a3) ||
    (code >= 0xf900 && code <= 0xfaff) ||
    (code >= 0xfe30 && code <= 0xfe4f) ||
    (code >= 0xff00 && code <= 0xff60) ||
    (code >= 0xffe0 && code <= 0xffe6) ||
    (code >= 0x1f300 && code <= 0x1faff) ||
    (code >= 0x20000 && code <= 0x3fffd);
  return wide ? 2 : 1;
}

function display_width(text: string): number {
  let width = 0;
  for (const c of text) width += columns_of(c.codePointAt(0)!);
  return width;
}

// Where the kept end of a text begins: the last separator of a path, whose
// last part is kept whole however long it is (a folder is told apart by it);
// else the last few pieces of a long name; 0 when the text is narrow enough
// to keep whole at any width the page gives it. Never inside a character
// that takes two UTF-16 units.
export function tail_start(text: string): number {
  const sep = Math.max(text.lastIndexOf("/"), text.lastIndexOf("\\"));
  if (sep >= 0) return sep;
  if (display_width(text) <= TAIL_WHOLE) return 0;
  const parts = name_parts(text);
  let start = text.length;
  let kept = 0;
  for (let i = parts.length - 1; i > 0 && kept < TAIL_CUT; --i) {
    start -= parts[i].length;
    kept += display_width(parts[i]);
  }
  if (kept >= TAIL_CUT && kept <= TAIL_LONGEST) return start;
  // The last TAIL_CUT columns, whole characters only.
  const chars = [...text];
  let at = text.length;
  let width = 0;
  for (let i = chars.length - 1; i >= 0; --i) {
    const w = columns_of(chars[i].codePointAt(0)!);
    if (width + w > TAIL_CUT) break;
    width += w;
    at -= chars[i].length;
  }
  return at;
}

// A text on one line that gives way in the middle when it doesn't fit: the
// beginning is cut with an ellipsis first, and the end only when even it is
// too wide. `title` (the text itself by default) is the tooltip.
export function MiddleCut({ text, title, class: extra }: { text: string; title?: string; class?: string }) {
  const cut = tail_start(text);
  return (
    <span class={extra ? `short ${extra}` : "short"} title={confine_controls(title ?? text)}>
      {cut > 0 && (
        <span class="short-head">
          <Name text={text.slice(0, cut)} />
        </span>
      )}
      <span class="short-tail">
        <Name text={text.slice(cut)} />
      </span>
    </span>
  );
}

// A path in path style, shortened in the middle with the whole path as tooltip.
export function ShortPath({ path, class: extra }: { path: string; class?: string }) {
  return <MiddleCut text={path} class={extra ? `path ${extra}` : "path"} />;
}
