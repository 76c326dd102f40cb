// A sentence in a narrow place (a table cell) that wraps only between its
// words, in every language. Chinese and Japanese put no blank between words,
// so the engine would break anywhere ("名|前"), and keep-all alone would break
// nowhere and widen the table: the words are found with the engine's own
// word segmentation, a break allowed between each two, and none inside one.
import type { ComponentChildren } from "preact";
import { current_language } from "../i18n/language";

//
// A term (a document type's name) is one word to its reader however many
// the segmentation finds in it ("売買|契約|書"): it breaks only at the blanks
// it has ("Note de | frais", "경비 | 정산서"), so a narrow column cannot cut
// "売買契約 / 書".
export function Words({ text, term = false }: { text: string; term?: boolean }) {
  if (term) return <span class="words term">{text}</span>;
  const pieces: ComponentChildren[] = [];
  const segmenter = new Intl.Segmenter(current_language(), { granularity: "word" });
  for (const { segment, index } of segmenter.segment(text)) {
    if (pieces.length > 0) pieces.push(<wbr key={index} />);
    pieces.push(segment);
  }
  return <span class="words">{pieces}</span>;
}
