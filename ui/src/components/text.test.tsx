import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { cleanup, render } from "@testing-library/preact";
import { afterEach, describe, expect, it } from "vitest";
import { apply_language } from "../i18n/language";
import { controls_confined } from "../pages/testing";
import { BreakableName, INVISIBLE, MiddleCut, Name, name_parts, tail_start, translate_nodes } from "./text";

afterEach(() => {
  cleanup();
  apply_language("en");
});

// The page's rule is the back end's: both are held against one list of the
// code points they take (common/unicode.h reads the same file).
describe("the invisible characters", () => {
  it("are the list the back end holds too", () => {
    const listed = readFileSync(resolve(__dirname, "../../../tests/fixtures/unicode/invisible_characters.txt"), "utf8")
      .split("\n")
      .filter((line) => line !== "" && !line.startsWith("#"));
    const hex = (cp: number) => cp.toString(16).toUpperCase().padStart(4, "0");
    const ranges: string[] = [];
    let start = -1;
    for (let cp = 0; cp <= 0x110000; cp++) {
      const taken = cp < 0x110000 && !(cp >= 0xd800 && cp <= 0xdfff) && INVISIBLE.test(String.fromCodePoint(cp));
      if (taken && start < 0) start = cp;
      if (!taken && start >= 0) {
        ranges.push(start === cp - 1 ? hex(start) : `${hex(start)}..${hex(cp - 1)}`);
        start = -1;
      }
    }
    expect(ranges).toEqual(listed);
  });
});

describe("names as isolated runs", () => {
  it.each([
    ["an override inside a name", "Invoice_\u202Efdp.exe", "Invoice_\uFFFDfdp.exe"],
    ["an embedding before a blank", "Report \u202B draft.pdf", "Report \uFFFD draft.pdf"],
    ["an isolate left open, then more words", "\u2067Acme Corp 2024.pdf", "\uFFFDAcme Corp 2024.pdf"],
    ["several controls", "a\u202Eb c\u202Dd\u2069 e", "a\uFFFDb c\uFFFDd\uFFFD e"],
    ["every embedding, override and its end", "a\u202Ab\u202Bc\u202Cd\u202De\u202Ef", "a\uFFFDb\uFFFDc\uFFFDd\uFFFDe\uFFFDf"],
    ["every isolate and its end", "a\u2066b\u2067c\u2068d\u2069e", "a\uFFFDb\uFFFDc\uFFFDd\uFFFDe"],
    ["the marks", "a\u200E(b)\u200Fc\u061C!", "a\uFFFD(b)\uFFFDc\uFFFD!"],
    ["a quoted name in a Chinese sentence", "与已存在的“Invoice_\u202Efdp.exe”内容相同", "与已存在的“Invoice_\uFFFDfdp.exe”内容相同"],
    ["a Japanese name", "請求書_\u202Efdp.exe」と同じ", "請求書_\uFFFDfdp.exe」と同じ"],
    // The other invisible characters are drawn as marks too; a visible
    // blank, a format character that is drawn and a variation selector are
    // left as they are.
    ["zero-width characters", "Ac\u200Bme\u2060 Corp\u200C\u200D\uFEFF", "Ac\uFFFDme\uFFFD Corp\uFFFD\uFFFD\uFFFD"],
    ["tag characters spelling a word", "a\u{E0001}\u{E0069}\u{E0067}\u{E007F}b", "a\uFFFD\uFFFD\uFFFD\uFFFDb"],
    ["line and paragraph separators, a soft hyphen", "Invoice.pdf\u2029.exe a\u2028b Rech\u00ADnung", "Invoice.pdf\uFFFD.exe a\uFFFDb Rech\uFFFDnung"],
    ["the other default-ignorable characters", "a\u034Fb\u3164c\u115F\uFFA0d", "a\uFFFDb\uFFFDc\uFFFD\uFFFDd"],
    ["what is drawn stays", "a\u00A0b \u0600١ \u2764\uFE0F", "a\u00A0b \u0600١ \u2764\uFE0F"],
  ])("%s: every control is drawn as a mark, the rest unchanged", (_, text, drawn) => {
    const { container } = render(
      <p>
        <Name text={text} /> after
      </p>,
    );
    const outer = container.querySelector("p > bdi")!;
    expect(outer.textContent).toBe(drawn);
    expect(container.textContent).toBe(`${drawn} after`);
    expect(controls_confined(container)).toEqual([]);
  });

  it("a name without controls is one plain run", () => {
    const { container } = render(<Name text="2024-03-07_Receipt.pdf" />);
    expect(container.innerHTML).toBe("<bdi>2024-03-07_Receipt.pdf</bdi>");
  });

  it("a translated text keeps the text after the name outside the name's run", () => {
    apply_language("de");
    const { container } = render(<button>{translate_nodes("Approve & trust {name}", { name: <Name text={"Acme\u202E"} /> })}</button>);
    expect(container.textContent).toBe("Genehmigen & Acme\uFFFD vertrauen");
    const run = container.querySelector("button > bdi")!;
    expect(run.textContent).toBe("Acme\uFFFD");
    expect(run.nextSibling!.textContent).toBe(" vertrauen");
    expect(controls_confined(container)).toEqual([]);
  });

  it.each([
    // [name, the pieces it may wrap between]
    ["2024-09-03_Corner_Market_Receipt_13.20.txt", ["2024-", "09-", "03_", "Corner_", "Market_", "Receipt_", "13.20.", "txt"]],
    ["Receipt_7.70.png", ["Receipt_", "7.70.", "png"]],
    ["Acme 1,234.56.pdf", ["Acme 1,234.56.", "pdf"]],
    ["report.final.xlsx", ["report.", "final.", "xlsx"]],
    ["Statement.2024.pdf", ["Statement.", "2024.", "pdf"]],
    ["setup_v1.2-beta.zip", ["setup_", "v1.2-", "beta.", "zip"]],
    ["株式会社サンプル_請求書_121550.pdf", ["株式会社サンプル_", "請求書_", "121550.", "pdf"]],
    ["/home/ann/Scans 2024/a.pdf", ["/", "home/", "ann/", "Scans 2024/", "a.", "pdf"]],
    ["C:\\Users\\ann\\x.1.pdf", ["C:\\", "Users\\", "ann\\", "x.", "1.", "pdf"]],
    ["..", [".", "."]],
    ["1.", ["1."]],
  ])("%s wraps only between its pieces, never inside an amount", (name, pieces) => {
    expect(name_parts(name)).toEqual(pieces);
    const { container } = render(<BreakableName text={name} />);
    expect(container.querySelectorAll("wbr")).toHaveLength(pieces.length - 1);
    expect(container.textContent).toBe(name);
  });

  it("a breakable name may wrap after separators, dots, dashes and underscores, and stays text", () => {
    const { container } = render(
      <p>
        <BreakableName text="/home/<b>x</b>/a.pdf" />
      </p>,
    );
    expect(container.querySelectorAll("wbr")).toHaveLength(5);
    expect(container.querySelector("b")).toBeNull();
    expect(container.textContent).toBe("/home/<b>x</b>/a.pdf");
  });
});

describe("shortened in the middle", () => {
  it.each([
    // [text, the end that is kept]
    ["/home/ann/.cache/tarnel-tests/e2e-1234/Downloads", "/Downloads"],
    // A path keeps its last part whole, however long.
    ["/home/ann/Scans/2024_Quarterly_Statement_of_the_First_National_Bank.pdf", "/2024_Quarterly_Statement_of_the_First_National_Bank.pdf"],
    ["/home/ann/Steuerunterlagen-und-Belege", "/Steuerunterlagen-und-Belege"],
    ["/home/ann/Incoming/Downloads 2024 and older", "/Downloads 2024 and older"],
    ["C:\\Users\\ann\\Steuerunterlagen-und-Belege", "\\Steuerunterlagen-und-Belege"],
    ["Taxes/2024", "/2024"],
    ["/Steuerunterlagen-und-Belege-und-mehr", "/Steuerunterlagen-und-Belege-und-mehr"],
    // A long name without a separator keeps 16 characters or more at its
    // end, from a piece's start: at 800 wide Recent activity showed
    // "Northwi…voice_132.60.txt".
    ["2024-09-30_First_National_Bank_Statement_Q3.pdf", "Statement_Q3.pdf"],
    ["Northwind_Traders_Invoice_132.60.txt", "Invoice_132.60.txt"],
    ["Acme-Corporation-Quarterly-Report.pdf", "Quarterly-Report.pdf"],
    // No piece starts within reach: the last 16 characters.
    ["Scan_Supercalifragilisticexpialidocious1234567.pdf", "cious1234567.pdf"],
    ["Supercalifragilisticexpialidocious.pdf", "pialidocious.pdf"],
    ["/Downloads", "/Downloads"],
    ["scan.pdf", "scan.pdf"],
    // Full-width characters take two columns: the end kept is counted in
    // them, so a Japanese or Korean end is no twice as wide as a Latin one
    // (at 800 wide it wrapped onto a second line).
    ["2024年9月分_株式会社サンプル商事_請求書_140.80.txt", "請求書_140.80.txt"],
    ["가나다라마바사아자차카타파하.pdf", "자차카타파하.pdf"],
  ])("%s keeps %s whole at its end", (text, end) => {
    expect(text.slice(tail_start(text))).toBe(end);
    const { container } = render(<MiddleCut text={text} />);
    const short = container.querySelector(".short")!;
    expect(short.getAttribute("title")).toBe(text);
    expect(short.textContent).toBe(text);
    expect(short.querySelector(".short-tail")!.textContent).toBe(end);
    expect(short.querySelector(".short-head")?.textContent ?? "").toBe(text.slice(0, text.length - end.length));
  });

  it("a name shortened for display keeps its own tooltip", () => {
    const { container } = render(<MiddleCut text="a.pdf" title="/home/ann/a.pdf" />);
    expect(container.querySelector(".short")!.getAttribute("title")).toBe("/home/ann/a.pdf");
  });

  it("a direction control is a mark in the shortened text and in its tooltip", () => {
    const path = "/home/ann/Downloads/Invoice_\u202Efdp.exe";
    const { container } = render(<MiddleCut text={path} />);
    const short = container.querySelector(".short")!;
    expect(short.getAttribute("title")).toBe("/home/ann/Downloads/Invoice_\uFFFDfdp.exe");
    expect(short.textContent).toBe("/home/ann/Downloads/Invoice_\uFFFDfdp.exe");
    expect(controls_confined(container)).toEqual([]);
  });
});
