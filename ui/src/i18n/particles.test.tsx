// What stands next to a filled value: Korean particles, settled where the
// value's last sound is known, both forms kept where it is not; Japanese
// blanks, gone between a Japanese value and the row's Japanese.
import { afterEach, describe, expect, it } from "vitest";
import { Name, translate_nodes } from "../components/text";
import koTable from "./ui/ko.json";
import { apply_language } from "./language";
import { MESSAGE_PATTERNS } from "./message_rows";
import { translate } from "./translate";
import { translate_message } from "./messages";

afterEach(() => apply_language("en"));

describe("Korean particles after a value", () => {
  it.each([
    // format labels, read 피디에프, 엑셀, 에이치티엠엘, 텍스트
    ["Converted to {format}.", { format: "PDF" }, "PDF로 변환했습니다."],
    ["Converted to {format}.", { format: "Excel" }, "Excel로 변환했습니다."],
    ["Converted to {format}.", { format: "텍스트" }, "텍스트로 변환했습니다."],
    ["Keep as .{ext}", { ext: "jpg" }, ".jpg로 유지"],
    // the Trash (휴지통) ends closed: 으로
    [
      "Undo puts the {n} originals back and moves the {format} to {bin}.",
      { n: 2, format: "PDF", bin: "휴지통" },
      "실행 취소하면 원본 2개가 돌아오고 PDF 파일은 휴지통으로 이동합니다.",
    ],
    // the product's name, read 타넬, ends in ㄹ
    ["Which folders should {name} watch?", { name: "tarnel" }, "tarnel이 어떤 폴더를 감시할까요?"],
    ["How {name} reads your files", { name: "tarnel" }, "tarnel이 파일을 읽는 방법"],
    // a name or a path: its owner's reading is not known
    ["Makes {name}.", { name: "Receipt.pdf" }, "Receipt.pdf을(를) 만듭니다."],
    ["Keep as .{ext}", { ext: "heic" }, ".heic(으)로 유지"],
    // a Hangul name: 을 after a closed syllable, 를 after an open one
    ["Makes {name}.", { name: "영수증" }, "영수증을 만듭니다."],
    ["Makes {name}.", { name: "보고서" }, "보고서를 만듭니다."],
    // past the quotation mark that closes a quoted value
    ["Loaded “{name}”. Review the preview below, then save to start using it.", { name: "영수증" }, "“영수증”을 불러왔습니다. 아래 미리 보기를 확인한 다음 저장하면 사용을 시작합니다."],
  ] as const)("%s with %j", (key, values, shown) => {
    apply_language("ko");
    expect(translate(key, values)).toBe(shown);
  });

  it.each([
    // a detail's label is read up to its explanation in brackets
    ["Date (as precise as the document) not found; would wait in Review.", "날짜(문서에 적힌 만큼 자세히)를 찾지 못해 검토에서 대기하게 됩니다."],
    // a date is read with its units, which the page does not know
    ["Date 2024-03-05 is the only date in the document", "날짜 2024-03-05은(는) 문서의 유일한 날짜입니다"],
    ["Couldn't save it as Excel: This file is damaged. Renamed it as it is.", null],
    // a word of the row itself is known to its writer
    [
      "The original stayed where it was: it couldn't be moved to “Originals” (Permission denied (os error 13)).",
      "원본은 그대로 있습니다: “Originals”로 옮길 수 없습니다(Permission denied (os error 13)).",
    ],
  ])("a back-end message: %s", (message, shown) => {
    apply_language("ko");
    const text = translate_message(message);
    if (shown !== null) expect(text).toBe(shown);
    else expect(text.startsWith("Excel로 저장할 수 없습니다")).toBe(true);
  });

  it("other languages are left as their rows are", () => {
    apply_language("ja");
    expect(translate("Converted to {format}.", { format: "PDF" })).toBe("PDF に変換しました。");
  });
});

// A particle's both forms stand only where the row's writer could not know
// the word before: right after a placeholder, or the quotation mark that
// closes a quoted one.
it("every Korean particle with both forms follows a placeholder", () => {
  const texts = [...Object.values(koTable as Record<string, string>), ...MESSAGE_PATTERNS.map((row) => row[5])];
  const after_words = texts.filter((text) =>
    [...text.matchAll(/을\(를\)|이\(가\)|은\(는\)|과\(와\)|\(으\)로|\(이\)라/g)].some(
      (m) => !/\}[”’」』]*$/.test(text.slice(0, m.index)),
    ),
  );
  expect(after_words).toEqual([]);
});

describe("Japanese blanks around a value", () => {
  it.each([
    // a Japanese value between the row's Japanese: no blank on either side
    [
      "Undo puts the {n} originals back and moves the {format} to {bin}.",
      { n: 2, format: "PNG", bin: "ゴミ箱" },
      "元に戻すと、2 個の元のファイルが戻り、PNG はゴミ箱に移ります。",
    ],
    // a Latin end keeps its blank, as the rows set Latin words apart
    ["Makes {name}.", { name: "領収書.pdf" }, "領収書.pdf を作成します。"],
    ["Makes {name}.", { name: "領収書" }, "領収書を作成します。"],
    ["{name} {version} is available.", { name: "tarnel", version: "0.1.8" }, "tarnel 0.1.8 が利用できます。"],
  ] as const)("%s with %j", (key, values, shown) => {
    apply_language("ja");
    expect(translate(key, values)).toBe(shown);
  });

  it("a value drawn as a node is set the same way", () => {
    apply_language("ja");
    const [before, node, after] = translate_nodes("Makes {name}.", { name: <Name text="領収書" /> });
    expect([before, after]).toEqual(["", "を作成します。"]);
    expect(node).toBeTruthy();
  });

  it("a back-end message with a Japanese value", () => {
    apply_language("ja");
    expect(translate_message("You trusted Acme for Invoice documents")).toBe("請求書の書類について Acme を信頼しています");
    expect(translate_message("Conversion undone. “領収書” couldn't be moved to the Trash and is still there.")).not.toMatch(/ [ぁ-んァ-ン一-龯]|[ぁ-んァ-ン一-龯] 領/);
  });
});
