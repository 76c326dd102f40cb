// Korean particles after a filled value: settled where the value's last
// sound is known, both forms kept where it is not.
import { afterEach, describe, expect, it } from "vitest";
import { apply_language } from "./language";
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
    // a name or a path: its owner's reading is not known
    ["Makes {name}.", { name: "Receipt.pdf" }, "Receipt.pdf을(를) 만듭니다."],
    ["Keep as .{ext}", { ext: "heic" }, ".heic(으)로 유지"],
    // a Hangul name: 을 after a closed syllable, 를 after an open one
    ["Makes {name}.", { name: "영수증" }, "영수증을 만듭니다."],
    ["Makes {name}.", { name: "보고서" }, "보고서를 만듭니다."],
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
