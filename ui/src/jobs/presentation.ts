// Texts and tones for showing jobs: status tags, confidence bands, evidence
// rows, format names and what a conversion did. Nothing here calls the back
// end; every English text is a key of the interface translations.
import type { DocFields, JobStatus, JobView } from "../backend/types";
import type { UiKey } from "../i18n/keys";
import { translate_doc_type } from "../i18n/messages";
import { sentences, translate, translate_label } from "../i18n/translate";
import { confine_controls } from "../components/text";
import { original_location_text } from "./paths";

export const JOB_STATUS_TAGS: Record<JobStatus, { text: UiKey; tone: string | null }> = {
  processing: { text: "Processing", tone: null },
  renaming: { text: "Renaming", tone: null },
  renamed: { text: "Renamed", tone: "tag-ok" },
  review: { text: "Needs review", tone: "tag-accent" },
  skipped: { text: "Skipped", tone: null },
  failed: { text: "Failed", tone: "tag-warn" },
  rejected: { text: "Kept original", tone: null },
  undone: { text: "Undone", tone: null },
};

export const FORMAT_LABELS: Record<string, UiKey> = {
  pdf: "PDF",
  jpg: "JPG",
  png: "PNG",
  webp: "WebP",
  tiff: "TIFF",
  xlsx: "Excel",
  csv: "CSV",
  docx: "Word",
  doc: "Word 97–2004",
  rtf: "RTF",
  odt: "OpenDocument",
  html: "HTML",
  txt: "Text",
};

// A confidence as a whole percentage (rounded first) and its fixed band.
export function confidence_band(value: number): { pct: number; band: "conf-high" | "conf-mid" | "conf-low" } {
  const pct = Math.round(value * 100);
  return { pct, band: pct >= 75 ? "conf-high" : pct >= 45 ? "conf-mid" : "conf-low" };
}

export function format_label(id: string | null | undefined): string {
  if (!id) return "";
  const key = FORMAT_LABELS[id];
  // An unknown id shows in upper case, translated only if that is a key.
  return key ? translate(key) : translate_label(id.toUpperCase());
}

export function recycle_bin_text(): string {
  return translate("the Trash");
}

const pad2 = (n: number) => String(n).padStart(2, "0");

// 2024-03-07, 2024-03 or 2024: the parts the document gave.
function date_text(date: DocFields["date"] | undefined): string | null {
  if (!date || typeof date.year !== "number") return null;
  const parts = [String(date.year)];
  if (date.month != null) {
    parts.push(pad2(date.month));
    if (date.day != null) parts.push(pad2(date.day));
  }
  return parts.join("-");
}

// The rows of the evidence panel, label (translated) and value, in order;
// a row without a value is left out.
export function evidence_rows(fields: Partial<DocFields> | null | undefined): { label: string; value: string }[] {
  if (!fields) return [];
  const rows: { label: UiKey; value: string | null | undefined }[] = [];
  const f = fields;
  rows.push({ label: "Type", value: f.documentType ? translate_doc_type(f.documentType) : null });
  rows.push({ label: "Date", value: date_text(f.date) });
  rows.push({ label: "Organization", value: f.vendor });
  rows.push({ label: "Number", value: f.documentNumber });
  rows.push({ label: "Amount", value: f.amount ? (f.currency ? `${f.amount} ${f.currency}` : f.amount) : null });
  rows.push({ label: "Detail", value: f.description });
  rows.push({ label: "Account", value: f.account ? `…${f.account}` : null });
  rows.push({ label: "Property", value: f.address });
  rows.push({ label: "Buyer", value: f.buyer });
  rows.push({ label: "Seller", value: f.seller });
  rows.push({ label: "Client", value: f.client && f.client !== f.buyer && f.client !== f.seller ? f.client : null });
  rows.push({ label: "MLS", value: f.mls });
  rows.push({ label: "Vehicle", value: f.vehicle });
  rows.push({ label: "VIN", value: f.vin });
  rows.push({ label: "Stock #", value: f.stockNumber });
  return rows.filter((r) => r.value).map((r) => ({ label: translate(r.label), value: r.value as string }));
}

type ConversionJob = Pick<
  JobView,
  "fileKind" | "convertFormat" | "convertedFrom" | "originalPath" | "originalName" | "currentPath" | "outputs" | "originals"
>;

// What a finished conversion did and what its undo will do; nothing for a
// job that converted nothing.
export function conversion_summary(job: ConversionJob): { done: string; undo: string } | null {
  if (!job.convertFormat) return null;
  const photo = job.fileKind === "Image";
  const format = format_label(job.convertFormat);
  const moved = !!job.convertedFrom && job.convertedFrom !== job.originalPath;
  const path = original_location_text(job) ?? "";
  const bin = recycle_bin_text();
  let second: string;
  if (job.originals > 1) {
    second = moved ? translate("The originals were moved to the Originals folder.") : translate("The originals stay next to it.");
  } else if (moved) {
    second = photo ? translate("The photo was moved to {path}.", { path }) : translate("The original was moved to {path}.", { path });
  } else {
    second = photo ? translate("The photo stays next to it.") : translate("The original stays next to it.");
  }
  const done = sentences(translate("Converted to {format}.", { format }), second);
  const name = job.originalName;
  let undo: string;
  if (job.originals > 1) {
    undo = translate("Undo puts the {n} originals back and moves the {format} to {bin}.", { n: job.originals, format, bin });
  } else if (job.outputs > 1) {
    undo = translate("Undo puts the original back as {name} and moves the {n} new files to {bin}.", { name, n: job.outputs, bin });
  } else if (photo) {
    undo = translate("Undo puts the photo back as {name} and moves the {format} to {bin}.", { name, format, bin });
  } else {
    undo = translate("Undo puts the original back as {name} and moves the {format} to {bin}.", { name, format, bin });
  }
  return { done, undo };
}

// Drawn as it is: a type another writer stored (an imported naming file)
// may hold direction controls, each shown as a mark.
export function type_and_kind_text(job: Pick<JobView, "docType" | "fileKind">): string {
  const parts = [translate_doc_type(job.docType), job.fileKind ? translate_label(job.fileKind) : ""]
    .filter((p) => p)
    .map(confine_controls);
  return parts.length ? parts.join(" · ") : "—";
}
