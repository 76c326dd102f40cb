import { act, cleanup, fireEvent, render } from "@testing-library/preact";
import { useState } from "preact/hooks";
import { afterEach, describe, expect, it } from "vitest";
import { controls_confined } from "../pages/testing";
import { NameField } from "./NameField";

afterEach(cleanup);

// The field with its value kept by the test, as a card keeps it.
function show(initial: string, extension?: string) {
  const typed: string[] = [];
  let set: (value: string) => void = () => {};
  function Holder() {
    const [value, setValue] = useState(initial);
    set = setValue;
    return (
      <>
        <span id="l">Suggested name</span>
        <NameField
          id="f"
          labelledBy="l"
          value={value}
          onInput={(v) => {
            typed.push(v);
            setValue(v);
          }}
          extension={extension}
        />
      </>
    );
  }
  const { container } = render(<Holder />);
  const field = container.querySelector<HTMLElement>("#f")!;
  return { field, typed, set: (value: string) => set(value) };
}

// The pieces the field shows, a "|" where it may wrap.
const shown = (field: HTMLElement) =>
  [...field.childNodes].map((n) => (n.nodeName === "WBR" ? "|" : n.textContent)).join("");

describe("the suggested-name field", () => {
  it("shows the whole name as text that wraps between its pieces, never inside an amount", () => {
    const { field } = show("2024-09-03_Corner_Market_Receipt_13.20.txt");
    expect(field.getAttribute("role")).toBe("textbox");
    expect(field.getAttribute("contenteditable")).toBe("plaintext-only");
    expect(field.textContent).toBe("2024-09-03_Corner_Market_Receipt_13.20.txt");
    expect(shown(field)).toBe("2024-|09-|03_|Corner_|Market_|Receipt_|13.20.|txt");
  });

  it("passes on what is typed, adds its wrap points once the focus leaves, and takes a new value", async () => {
    const { field, typed, set } = show("Acme.pdf");
    // The browser edits the text in place; the page leaves it as it is.
    const first = field.firstChild!;
    first.textContent = "Acme_Invoice.";
    fireEvent.input(field);
    expect(typed).toEqual(["Acme_Invoice.pdf"]);
    expect(field.firstChild).toBe(first);
    fireEvent.blur(field);
    expect(shown(field)).toBe("Acme_|Invoice.|pdf");
    await act(() => set("Acme Corp.pdf"));
    expect(shown(field)).toBe("Acme Corp.|pdf");
  });

  it("stays one line: Enter adds nothing and a pasted line break is dropped", () => {
    const { field, typed } = show("a.pdf");
    const enter = new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true });
    field.dispatchEvent(enter);
    expect(enter.defaultPrevented).toBe(true);
    field.textContent = "Acme\nInvoice\r\n.pdf";
    fireEvent.input(field);
    expect(typed).toEqual(["AcmeInvoice.pdf"]);
    expect(field.textContent).toBe("AcmeInvoice.pdf");
  });

  it("leaves a direction control out of the name it shows", () => {
    const { field } = show("2024_Invoice_\u202Efdp.exe");
    expect(field.textContent).toBe("2024_Invoice_fdp.exe");
    expect(controls_confined(field)).toEqual([]);
  });

  // The browser adds what is typed at the caret; End puts it after "pdf".
  const type_at_end = (field: HTMLElement, text: string) => {
    field.lastChild!.textContent += text;
    fireEvent.input(field);
  };

  it.each([
    ["text typed after the extension goes before it", "Costco_132.60.pdf", "pdf", ["_", "M"], ["Costco_132.60_.pdf", "Costco_132.60_M.pdf"]],
    ["a dot typed there starts an extension of the user's own", "Costco.pdf", "pdf", [".jpg"], ["Costco.pdf.jpg"]],
    ["a name that no longer ends in the extension is edited as typed", "Costco.pd", "pdf", ["f"], ["Costco.pdf"]],
    ["a name without an extension", "Costco", "", ["_M"], ["Costco_M"]],
  ])("%s", (_, initial, extension, keys, names) => {
    const { field, typed } = show(initial, extension);
    for (const key of keys) type_at_end(field, key);
    expect(typed).toEqual(names);
    expect(field.textContent).toBe(names.at(-1));
  });

  it("the caret stays in front of the extension, so the next key lands there too", () => {
    const { field } = show("Costco_132.60.pdf", "pdf");
    field.focus();
    type_at_end(field, "_");
    const range = getSelection()!.getRangeAt(0);
    const before = document.createRange();
    before.setStart(field, 0);
    before.setEnd(range.startContainer, range.startOffset);
    expect(before.toString()).toBe("Costco_132.60_");
  });
});

