import { afterEach, describe, expect, it } from "vitest";
import { apply_language, current_language, pick_ui_language } from "./language";
import { lookup_doc_type, translate_doc_type, translate_message } from "./messages";
import { translate, translate_plural } from "./translate";

const nav = (languages: string[], language = "") => ({ languages, language });

afterEach(() => apply_language("en"));

describe("pick_ui_language", () => {
  it.each([
    ["", ["de-AT"], "de"],
    ["", ["FR-ca"], "fr"],
    ["", ["zh-TW"], "zh-Hant"],
    ["", ["zh-HK", "en"], "zh-Hant"],
    ["", ["zh-MO"], "zh-Hant"],
    ["", ["zh-Hant-CN"], "zh-Hant"],
    ["", ["zh"], "zh-Hans"],
    ["", ["zh-CN"], "zh-Hans"],
    ["", ["zh-SG"], "zh-Hans"],
    ["", ["zh-Hans-HK"], "zh-Hant"],
    ["", ["pt-BR", "fr"], "en"],
    ["", ["en-GB"], "en"],
    ["xx", ["fr"], "xx"],
    ["ZH-HANT", ["fr"], "ZH-HANT"],
    ["ja", ["fr"], "ja"],
  ])("choice %j with %j gives %s", (choice, languages, expected) => {
    expect(pick_ui_language(choice, nav(languages))).toBe(expected);
  });

  it("falls back to the single language, then English", () => {
    expect(pick_ui_language("", nav([], "ko-KR"))).toBe("ko");
    expect(pick_ui_language("", nav([], ""))).toBe("en");
  });

  it("apply_language sets the language in force and the lang attribute", () => {
    apply_language("xx");
    expect(current_language()).toBe("xx");
    expect(document.documentElement.lang).toBe("xx");
    expect(translate("System default")).toBe("System default");
    apply_language("de");
    expect(document.documentElement.lang).toBe("de");
    expect(translate("System default")).toBe("Systemstandard");
  });
});

describe("translate", () => {
  it("moves placeholders with the translation and leaves unknown ones as written", () => {
    expect(translate("Stop watching {path}", { path: "/home/ann/Scans" })).toBe("Stop watching /home/ann/Scans");
    apply_language("de");
    expect(translate("Stop watching {path}", { path: "/home/ann/Scans" })).toBe("/home/ann/Scans nicht mehr überwachen");
    apply_language("en");
    expect(translate("Watch {path}")).toBe("Watch {path}");
    expect(translate("Unknown detail {{name}}.", { name: "vendr" })).toBe("Unknown detail {vendr}.");
  });

  it("inserts values as text, in the order given", () => {
    expect(translate("Approve {n} at ≥ {pct}%", { n: 3, pct: 75 })).toBe("Approve 3 at ≥ 75%");
    // A value is not read again for placeholders of names before it.
    expect(translate("Watch {path}", { path: "{n}", n: 1 })).toBe("Watch 1");
    expect(translate("Watch {path}", { n: 1, path: "{n}" })).toBe("Watch {n}");
  });

  it("translate_plural takes the singular only for exactly 1", () => {
    expect(translate_plural(0, "{n} file", "{n} files")).toBe("0 files");
    expect(translate_plural(1, "{n} file", "{n} files")).toBe("1 file");
    expect(translate_plural(1.5, "{n} file", "{n} files")).toBe("1.5 files");
    apply_language("ja");
    expect(translate_plural(2, "{n} file", "{n} files")).toBe("2 個のファイル");
  });

  it("a back-end label with one changed character stays English", () => {
    apply_language("fr");
    expect(translate("Real estate — by property address")).toBe("Immobilier — par adresse du bien");
    expect(translate("Real estate - by property address" as never)).toBe("Real estate - by property address");
  });
});

describe("translate_message", () => {
  it.each([
    ["fr", "Looks like an invoice (named in the heading)", "Type : Facture (indiqué dans l'en-tête)"],
    ["fr", "Buyer “John Smith” from the parties named in the contract", "Acheteur « John Smith » d'après les parties nommées dans le contrat"],
    ["ko", "Organization “Telus” from the letterhead (first line)", "기관 “Telus” (레터헤드(첫 줄)에서)"],
    ["fr", "Rename undone. Something else happened. Conversion undone.", "Renommage annulé. Something else happened. Conversion annulée."],
    ["ja", "Rename undone. Conversion undone.", "名前の変更を元に戻しました。変換を取り消しました。"],
    ["ja", "Rename undone. Something else. Conversion undone.", "名前の変更を元に戻しました。 Something else. 変換を取り消しました。"],
    ["de", "Pattern for “Invoice”: unknown variable {foo}", "Muster für „Rechnung“: unbekannte Variable {foo}"],
    ["de", "Could also be a voucher — document type is ambiguous.", "Könnte auch Voucher sein: Der Dokumenttyp ist nicht eindeutig."],
    ["fr", "The file is hidden or a system file; left unchanged.", "Le fichier est masqué ou est un fichier système ; laissé tel quel."],
    // A placeholder never takes a sentence end: what follows it is a piece of
    // its own, and sentences before a pattern that starts with a placeholder
    // stay out of it.
    ["de", "Rename failed: disk full.\nTry again. Later.", "Umbenennen fehlgeschlagen: disk full. Try again. Later."],
    [
      "de",
      "Only one detail found (“Corner_Market”); not enough for a reliable name. Something else. Date (as precise as the document) not found, and the naming pattern starts with it.",
      "Nur ein Detail gefunden („Corner_Market“); zu wenig für einen verlässlichen Namen. Something else. Datum (so genau wie im Dokument) nicht gefunden, und das Namensmuster beginnt damit.",
    ],
    // A folder's refusal and a detail's label that the back end lowered to
    // fit a sentence are fragments with rows of their own.
    [
      "de",
      "Waiting for your approval; approving renames the file where it is. Not moved: system folders cannot be watched: /run/x",
      "Wartet auf Ihre Genehmigung; beim Genehmigen wird die Datei an Ort und Stelle umbenannt. Nicht verschoben: Systemordner können nicht überwacht werden: /run/x",
    ],
    ["de", "The folder rule needs date (as precise as the document), which wasn't found.", "Die Ordnerregel braucht das Detail Datum (so genau wie im Dokument), das nicht gefunden wurde."],
    // Inside quotes a period followed by a blank is part of the value.
    ["fr", "Buyer “Dr. Jane Smith” from the parties named in the contract", "Acheteur « Dr. Jane Smith » d'après les parties nommées dans le contrat"],
    ["fr", "Could not create /srv/a: disk “No. 2” is full", "Impossible de créer /srv/a : disk “No. 2” is full"],
    ["fr", "  Rename undone.\n\n  Nope  ", "Renommage annulé. Nope"],
    ["fr", "Could not open report.pdf: access denied", "Could not open report.pdf: access denied"],
    ["fr", "", ""],
    // Whole tables: a fragment fits the sentence that holds it, a sentence
    // inside a placeholder joins its neighbours without a blank in Japanese.
    ["de", "The file is a symbolic link; left unchanged.", "Die Datei ist eine symbolische Verknüpfung; unverändert gelassen."],
    ["ja", "The file is not a regular file; left unchanged.", "このファイルは通常のファイルではないため、変更しませんでした。"],
    [
      "ja",
      "Couldn't save it as PDF: This image couldn't be opened. Renamed it as it is.",
      "PDF として保存できませんでした：この画像を開けませんでした。そのままの形式で名前を変更しました。",
    ],
    ["zh-Hant", "Approved; Telus is now trusted for invoice.", "已核准；Telus 現已被信任用於發票。"],
    ["es", "Conversion undone. “a.jpg” couldn't be moved to the Trash and is still there.", "Conversión deshecha. “a.jpg” no se pudo mover a la papelera y sigue ahí."],
    // A file of a kind OCR never reads has the short no-text sentence; a scan's
    // sentence still translates whole.
    ["de", "No readable text was found.", "Kein lesbarer Text gefunden."],
    ["ja", "No readable text was found.", "読み取れるテキストが見つかりませんでした。"],
    [
      "de",
      "No readable text was found. The file may be a scan; OCR is not available yet.",
      "Kein lesbarer Text gefunden. Die Datei ist vielleicht ein Scan; OCR ist noch nicht verfügbar.",
    ],
    // The server's reason phrase stays as it was sent.
    // The updater's failure texts are shown as the updater words them.
    ["de", "Download request failed with status: 404 Not Found", "Download request failed with status: 404 Not Found"],
    ["zh-Hans", "The report couldn't be sent (503 Service Unavailable). Try again later.", "无法发送报告（503 Service Unavailable）。请稍后再试。"],
    [
      "ja",
      "The update was signed for version 1.2.0 but the update endpoint announced version 1.3.0-rc.1. The endpoint response may have been tampered with to force installing a different release.",
      "The update was signed for version 1.2.0 but the update endpoint announced version 1.3.0-rc.1. The endpoint response may have been tampered with to force installing a different release.",
    ],
  ])("%s: %j", (code, message, expected) => {
    apply_language(code);
    expect(translate_message(message)).toBe(expected);
  });

  it("English and unknown codes return the text unchanged, blanks included", () => {
    expect(translate_message("  Rename undone.  ")).toBe("  Rename undone.  ");
    apply_language("xx");
    expect(translate_message("  Rename undone.  ")).toBe("  Rename undone.  ");
    expect(translate_message(null)).toBe("");
  });
});

describe("document types", () => {
  it("lookup_doc_type strips quotes and an article and finds the glossary name", () => {
    expect(lookup_doc_type("“an Invoice”", 1)).toBe("Facture");
    expect(lookup_doc_type("INVOICE", 3)).toBe("Rechnung");
    expect(lookup_doc_type("a voucher", 2)).toBe("Voucher");
    expect(lookup_doc_type("a ", 2)).toBe("A ");
    expect(lookup_doc_type("bill of sale", 7)).toBe("買賣單據");
  });

  it("translate_doc_type leaves English as it is", () => {
    expect(translate_doc_type("invoice")).toBe("invoice");
    expect(translate_doc_type(null)).toBe("");
    apply_language("es");
    expect(translate_doc_type("invoice")).toBe("Factura");
    expect(translate_doc_type("a voucher")).toBe("Voucher");
  });
});
