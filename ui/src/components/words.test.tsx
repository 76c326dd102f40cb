// A sentence in a table cell wraps only between its words: in Japanese,
// which has no blanks, the pieces are its words, never a part of one.
import { cleanup, render } from "@testing-library/preact";
import { afterEach, describe, expect, it } from "vitest";
import { apply_language } from "../i18n/language";
import { Words } from "./words";

afterEach(() => {
  cleanup();
  apply_language("en");
});

const pieces = (root: Element) =>
  [...root.querySelector(".words")!.childNodes].filter((n) => n.nodeName !== "WBR").map((n) => n.textContent);

describe("Words", () => {
  it.each([
    ["ja", "項目が不足しているため、名前はそのまま", "名前"],
    ["zh-Hans", "详细信息不足；保留原名", "信息"],
    ["en", "Not enough details; name kept", "details"],
  ])("%s: the text whole, a break allowed between words only", (language, text, word) => {
    apply_language(language);
    const { container } = render(<Words text={text} />);
    expect(container.textContent).toBe(text);
    expect(pieces(container)).toContain(word);
    expect(container.querySelectorAll("wbr").length).toBeGreaterThan(1);
  });

  // A document type's name is one term: drawn in a narrow cell, it breaks at
  // its blanks only, never between the words a segmenter finds in it.
  it.each([
    ["ja", "売買契約書"],
    ["ja", "経費精算書"],
    ["ko", "경비 정산서"],
  ])("%s: the term %s is one piece", (language, text) => {
    apply_language(language);
    const { container } = render(<Words term text={text} />);
    expect(pieces(container)).toEqual([text]);
    expect(container.querySelectorAll("wbr")).toHaveLength(0);
  });
});
