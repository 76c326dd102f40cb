import { render } from "@testing-library/preact";
import { afterEach, describe, expect, it } from "vitest";
import type { JobView } from "../backend/types";
import { ConfidenceBadge, EvidencePanel, JobStatusTag } from "../components/jobs";
import { apply_language } from "../i18n/language";
import { file_name_of, moved_to_folder, original_location_text, parent_folder, relative_to_original_folder } from "./paths";
import { conversion_summary, evidence_rows, format_label, type_and_kind_text } from "./presentation";
import { format_local_time } from "./time";

afterEach(() => apply_language("en"));

function job(overrides: Partial<JobView>): JobView {
  return {
    id: 1,
    folderId: 1,
    originalPath: "/home/ann/Downloads/scan.jpg",
    currentPath: "/home/ann/Downloads/2024-03-07_Receipt.pdf",
    originalName: "scan.jpg",
    currentName: "2024-03-07_Receipt.pdf",
    proposedName: null,
    proposedDir: null,
    status: "renamed",
    reason: null,
    fileKind: null,
    docType: null,
    confidence: null,
    details: null,
    createdAt: "2024-03-07T14:05:00Z",
    updatedAt: "2024-03-07T14:05:00Z",
    convertFormat: null,
    convertedFrom: null,
    outputs: 0,
    originals: 0,
    ...overrides,
  };
}

describe("ConfidenceBadge", () => {
  it.each([
    [null, "—", "muted small"],
    [0.745, "75%", "conf conf-high"],
    [0.4449, "44%", "conf conf-low"],
    [0.75, "75%", "conf conf-high"],
    [0.74, "74%", "conf conf-mid"],
    [0.45, "45%", "conf conf-mid"],
    [0.44, "44%", "conf conf-low"],
    [1, "100%", "conf conf-high"],
  ])("%s shows %s", (value, text, classes) => {
    const { container } = render(<ConfidenceBadge value={value} />);
    const badge = container.firstElementChild!;
    expect(badge.textContent).toBe(text);
    expect(badge.getAttribute("class")).toBe(classes);
    expect(badge.getAttribute("title")).toBe(value === null ? null : "Confidence from the evidence found in the file");
  });
});

describe("JobStatusTag", () => {
  it("shows the status text with its tone", () => {
    const { container } = render(<JobStatusTag job={{ status: "rejected", details: null, convertFormat: null }} />);
    expect(container.innerHTML).toBe('<span class="tag">Kept original</span>');
    const review = render(<JobStatusTag job={{ status: "review", details: null, convertFormat: null }} />).container.firstElementChild!;
    expect(review.className).toBe("tag tag-accent");
  });
});

describe("evidence", () => {
  it.each([
    [{ date: { year: 2024, month: null, day: null } }, [["Date", "2024"]]],
    [{ date: { year: 2024, month: 3, day: null } }, [["Date", "2024-03"]]],
    [{ date: { year: 2024, month: 3, day: 7 } }, [["Date", "2024-03-07"]]],
    [{ buyer: "Ann Lee", client: "Ann Lee" }, [["Buyer", "Ann Lee"]]],
    [{ seller: "Bo Chen", client: "Bo Chen" }, [["Seller", "Bo Chen"]]],
    [{ buyer: "Ann Lee", client: "Cy Dale" }, [["Buyer", "Ann Lee"], ["Client", "Cy Dale"]]],
    [{ currency: "CAD" }, []],
    [{ amount: "84.99" }, [["Amount", "84.99"]]],
    [{ amount: "84.99", currency: "CAD" }, [["Amount", "84.99 CAD"]]],
    [{ account: "4321", vendor: "" }, [["Account", "…4321"]]],
    [
      { stockNumber: "A1", vin: "V", vehicle: "2024 Sedan", mls: "M", documentType: "invoice", vendor: "Telus", documentNumber: "9" },
      [["Type", "invoice"], ["Organization", "Telus"], ["Number", "9"], ["MLS", "M"], ["Vehicle", "2024 Sedan"], ["VIN", "V"], ["Stock #", "A1"]],
    ],
  ])("%j", (fields, rows) => {
    expect(evidence_rows(fields).map((r) => [r.label, r.value])).toEqual(rows);
  });

  it("shows nothing for a conversion job, and the note otherwise", () => {
    expect(render(<EvidencePanel job={{ details: { method: "convert", fields: { vendor: "X" } } }} />).container.innerHTML).toBe("");
    expect(render(<EvidencePanel job={{ details: null }} />).container.innerHTML).toBe("");
    const { container } = render(
      <EvidencePanel job={{ details: { method: "rules", fields: {}, reasons: ["Rename undone."], concerns: ["Very little text to work with."] } }} />,
    );
    expect(container.querySelector("dl")).toBeNull();
    expect(container.querySelector("ul.reasons:not(.concerns)")!.textContent).toBe("Rename undone.");
    expect(container.querySelector("ul.reasons.concerns")!.textContent).toBe("Very little text to work with.");
    expect(container.querySelector("p")!.textContent).toBe(
      "Found by rule-based analysis on this computer. Document text is not stored.",
    );
  });

  it("puts back-end texts in as text, never as markup", () => {
    const markup = "<img src=x onerror=alert(1)>.pdf";
    const { container } = render(
      <EvidencePanel job={{ details: { fields: { vendor: markup }, reasons: [markup], concerns: [markup] } }} />,
    );
    expect(container.querySelector("img")).toBeNull();
    expect(container.querySelector("dd")!.textContent).toBe(markup);
    expect(container.querySelector("li")!.textContent).toBe(markup);
  });
});

describe("conversion_summary", () => {
  const base = { convertFormat: "pdf", outputs: 1, originals: 1 };
  it.each([
    [
      { ...base, convertedFrom: "/home/ann/Downloads/scan.jpg" },
      "Converted to PDF. The original stays next to it.",
      "Undo puts the original back as scan.jpg and moves the PDF to the Trash.",
    ],
    [
      { ...base, fileKind: "Image", convertedFrom: "/home/ann/Downloads/Originals/scan.jpg" },
      "Converted to PDF. The photo was moved to Originals/scan.jpg.",
      "Undo puts the photo back as scan.jpg and moves the PDF to the Trash.",
    ],
    [
      { ...base, convertedFrom: "/elsewhere/scan.jpg" },
      "Converted to PDF. The original was moved to /elsewhere/scan.jpg.",
      "Undo puts the original back as scan.jpg and moves the PDF to the Trash.",
    ],
    [
      { ...base, convertFormat: "png", outputs: 3, convertedFrom: "/home/ann/Downloads/scan.jpg" },
      "Converted to PNG. The original stays next to it.",
      "Undo puts the original back as scan.jpg and moves the 3 new files to the Trash.",
    ],
    [
      { ...base, outputs: 1, originals: 2, fileKind: "Image", convertedFrom: "/home/ann/Downloads/scan.jpg" },
      "Converted to PDF. The originals stay next to it.",
      "Undo puts the 2 originals back and moves the PDF to the Trash.",
    ],
    [
      { ...base, outputs: 4, originals: 2, convertedFrom: "/home/ann/Downloads/Originals/scan.jpg" },
      "Converted to PDF. The originals were moved to the Originals folder.",
      "Undo puts the 2 originals back and moves the PDF to the Trash.",
    ],
  ])("%j", (overrides, done, undo) => {
    expect(conversion_summary(job(overrides))).toEqual({ done, undo });
  });

  it("is nothing without a conversion; unknown formats show in upper case", () => {
    expect(conversion_summary(job({}))).toBeNull();
    expect(format_label("heic")).toBe("HEIC");
    expect(format_label("")).toBe("");
    apply_language("de");
    expect(format_label("doc")).toBe("Word 97–2004");
  });
});

describe("paths", () => {
  it.each([
    ["/home/ann/a.pdf", "/home/ann", "a.pdf"],
    ["/a.pdf", "/a.pdf", "a.pdf"],
    ["a.pdf", "a.pdf", "a.pdf"],
    ["/home/ann/", "/home/ann", ""],
  ])("%s: folder %s, name %s", (path, folder, name) => {
    expect(parent_folder(path)).toBe(folder);
    expect(file_name_of(path)).toBe(name);
  });

  it("compare exactly: letter case matters on Linux", () => {
    expect(relative_to_original_folder("/home/ann/Taxes/2024", "/home/ann/x.pdf")).toBe("Taxes/2024");
    expect(relative_to_original_folder("/Home/ann/Taxes", "/home/ann/x.pdf")).toBe("/Home/ann/Taxes");
    expect(relative_to_original_folder("/home/annie/Taxes", "/home/ann/x.pdf")).toBe("/home/annie/Taxes");
    expect(moved_to_folder({ originalPath: "/d/x.pdf", currentPath: "/d/y.pdf" })).toBeNull();
    expect(moved_to_folder({ originalPath: "/d/x.pdf", currentPath: "/D/y.pdf" })).toBe("/D");
    expect(moved_to_folder({ originalPath: "/d/x.pdf", currentPath: "/d/Taxes/2024/y.pdf" })).toBe("Taxes/2024");
    expect(original_location_text({ convertedFrom: null, currentPath: "/d/y.pdf" })).toBeNull();
    expect(original_location_text({ convertedFrom: "/d/Originals/x.jpg", currentPath: "/d/y.pdf" })).toBe("Originals/x.jpg");
    expect(original_location_text({ convertedFrom: "/d/", currentPath: "/d/y.pdf" })).toBe("/d/");
    expect(original_location_text({ convertedFrom: "/D/Originals/x.jpg", currentPath: "/d/y.pdf" })).toBe("/D/Originals/x.jpg");
  });
});

describe("type_and_kind_text and format_local_time", () => {
  it("joins what is there", () => {
    expect(type_and_kind_text(job({ docType: "invoice", fileKind: "Image" }))).toBe("invoice · Image");
    expect(type_and_kind_text(job({ docType: null, fileKind: "Image" }))).toBe("Image");
    expect(type_and_kind_text(job({}))).toBe("—");
  });

  it("formats in local time for the language in force", () => {
    expect(format_local_time("2024-03-07T14:05:00Z")).toBe(
      new Intl.DateTimeFormat("en", { dateStyle: "medium", timeStyle: "short", timeZone: "UTC" }).format(
        new Date(Date.UTC(2024, 2, 7, 14, 5)),
      ),
    );
    expect(format_local_time("2024-03-07T14:05:00Z")).toMatch(/Mar 7, 2024.*2:05/);
    apply_language("de");
    expect(format_local_time("2024-03-07T14:05:00Z")).toMatch(/07\.03\.2024.*14:05/);
    apply_language("xx");
    expect(format_local_time("2024-03-07T14:05:00Z")).toMatch(/Mar 7, 2024/);
    expect(format_local_time("yesterday")).toBe("yesterday");
  });
});
