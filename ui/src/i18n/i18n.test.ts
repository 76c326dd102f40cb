import { afterEach, describe, expect, it } from "vitest";
import { apply_language, current_language, pick_ui_language } from "./language";
import { PATTERN_LANGUAGES } from "./message_rows";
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
    ["ko", "Organization “Telus” from the letterhead (first line)", "조직 “Telus” (레터헤드(첫 줄)에서)"],
    ["fr", "Rename undone. Something else happened. Conversion undone.", "Renommage annulé. Something else happened. Conversion annulée."],
    ["ja", "Rename undone. Conversion undone.", "名前の変更を元に戻しました。変換を取り消しました。"],
    ["ja", "Rename undone. Something else. Conversion undone.", "名前の変更を元に戻しました。 Something else. 変換を取り消しました。"],
    ["de", "Pattern for “Invoice”: unknown variable {foo}", "Muster für „Rechnung“: unbekannte Variable {foo}"],
    ["de", "Could also be a voucher — document type is ambiguous.", "Könnte auch Voucher sein: Der Dokumenttyp ist nicht eindeutig."],
    ["fr", "The file is hidden or a system file; left unchanged.", "Le fichier est masqué ou est un fichier système ; laissé tel quel."],
    [
      "fr",
      "Converted. The original stayed where it was: it couldn't be moved to “Originals” (No space left on device (os error 28)).",
      "Converti. L'original est resté à sa place : il n'a pas pu être déplacé dans « Originals » (No space left on device (os error 28)).",
    ],
    [
      "de",
      "Converted. Only the start of the document was converted, as its text is too long; the original stayed where it was.",
      "Konvertiert. Nur der Anfang des Dokuments wurde konvertiert, da sein Text zu lang ist; das Original blieb, wo es war.",
    ],
    // A value keeps sentences that translate nowhere, line breaks included;
    // sentences before a pattern that starts with a placeholder stay out of it.
    ["de", "Rename failed: disk full.\nTry again. Later.", "Umbenennen fehlgeschlagen: disk full.\nTry again. Later."],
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
    [
      "de",
      "The file was approved, but Acme Ltd. could not be trusted because the disk of the data folder is full; approve and trust its next document when there is space.",
      "Die Datei wurde genehmigt, aber Acme Ltd. konnte nicht als vertrauenswürdig gespeichert werden, weil der Datenträger des Datenordners voll ist; genehmigen Sie sein nächstes Dokument und vertrauen Sie ihm, sobald wieder Platz frei ist.",
    ],
    ["ja", "The file was approved, but Telus could not be trusted (database error: disk I/O error).", "ファイルは承認しましたが、Telus を信頼できませんでした（database error: disk I/O error）。"],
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

// A period and a blank inside a value (an abbreviation, a name) leave the
// sentence whole; a sentence of our own that a value would take in is
// translated on its own. Both kinds in every language.
const SENTENCE_ENDS_IN_VALUES: [string, Record<(typeof PATTERN_LANGUAGES)[number], string>][] = [
  // A value with an abbreviation or a name that holds a period and a blank,
  // a full path and a relative one.
  ["Approved; Dr. Oetker is now trusted for Invoice.", {
    fr: "Approuvé ; Dr. Oetker est désormais de confiance pour Facture.",
    es: "Aprobado; ahora se confía en Dr. Oetker para Factura.",
    de: "Genehmigt; Dr. Oetker ist jetzt vertrauenswürdig für Rechnung.",
    ja: "承認しました。請求書について Dr. Oetker を信頼するようになりました。",
    ko: "승인했습니다. 이제 청구서에 대해 Dr. Oetker을(를) 신뢰합니다.",
    "zh-Hans": "已批准；Dr. Oetker 现已被信任用于发票。",
    "zh-Hant": "已核准；Dr. Oetker 現已被信任用於發票。",
  }],
  ["You trusted Dr. Oetker for Invoice documents", {
    fr: "Vous faites confiance à Dr. Oetker pour les documents de type Facture",
    es: "Usted confió en Dr. Oetker para documentos de tipo Factura",
    de: "Sie vertrauen Dr. Oetker bei Dokumenten vom Typ Rechnung",
    ja: "請求書の書類について Dr. Oetker を信頼しています",
    ko: "청구서 문서에 대해 Dr. Oetker을(를) 신뢰함",
    "zh-Hans": "您已在 发票 文档上信任 Dr. Oetker",
    "zh-Hant": "您已在 發票 文件上信任 Dr. Oetker",
  }],
  ["Could not create /home/ann/Clients/Dr. Smith: Permission denied (os error 13)", {
    fr: "Impossible de créer /home/ann/Clients/Dr. Smith : Permission denied (os error 13)",
    es: "No se pudo crear /home/ann/Clients/Dr. Smith: Permission denied (os error 13)",
    de: "/home/ann/Clients/Dr. Smith konnte nicht erstellt werden: Permission denied (os error 13)",
    ja: "/home/ann/Clients/Dr. Smith を作成できませんでした：Permission denied (os error 13)",
    ko: "/home/ann/Clients/Dr. Smith을(를) 만들 수 없습니다: Permission denied (os error 13)",
    "zh-Hans": "无法创建 /home/ann/Clients/Dr. Smith：Permission denied (os error 13)",
    "zh-Hant": "無法建立 /home/ann/Clients/Dr. Smith：Permission denied (os error 13)",
  }],
  ["Could not create Clients/Dr. Smith: Permission denied (os error 13)", {
    fr: "Impossible de créer Clients/Dr. Smith : Permission denied (os error 13)",
    es: "No se pudo crear Clients/Dr. Smith: Permission denied (os error 13)",
    de: "Clients/Dr. Smith konnte nicht erstellt werden: Permission denied (os error 13)",
    ja: "Clients/Dr. Smith を作成できませんでした：Permission denied (os error 13)",
    ko: "Clients/Dr. Smith을(를) 만들 수 없습니다: Permission denied (os error 13)",
    "zh-Hans": "无法创建 Clients/Dr. Smith：Permission denied (os error 13)",
    "zh-Hant": "無法建立 Clients/Dr. Smith：Permission denied (os error 13)",
  }],
  ["Too many files named Inc. Report.pdf.", {
    fr: "Trop de fichiers nommés Inc. Report.pdf.",
    es: "Demasiados archivos llamados Inc. Report.pdf.",
    de: "Zu viele Dateien namens Inc. Report.pdf.",
    ja: "Inc. Report.pdf という名前のファイルが多すぎます。",
    ko: "Inc. Report.pdf(이)라는 파일이 너무 많습니다.",
    "zh-Hans": "名为 Inc. Report.pdf 的文件太多。",
    "zh-Hant": "名為 Inc. Report.pdf 的檔案太多。",
  }],
  // A value would take in a sentence that translates on its own, one that
  // ends in the period after the value too.
  ["Could not create /srv/Dr. Who: Permission denied. Rename undone.", {
    fr: "Impossible de créer /srv/Dr. Who : Permission denied. Renommage annulé.",
    es: "No se pudo crear /srv/Dr. Who: Permission denied. Cambio de nombre deshecho.",
    de: "/srv/Dr. Who konnte nicht erstellt werden: Permission denied. Umbenennung rückgängig gemacht.",
    ja: "/srv/Dr. Who を作成できませんでした：Permission denied.名前の変更を元に戻しました。",
    ko: "/srv/Dr. Who을(를) 만들 수 없습니다: Permission denied. 이름 바꾸기를 실행 취소했습니다.",
    "zh-Hans": "无法创建 /srv/Dr. Who：Permission denied.已撤销重命名。",
    "zh-Hant": "無法建立 /srv/Dr. Who：Permission denied.已復原重新命名。",
  }],
  ["Approved; Dr. Oetker is now trusted for Invoice. Rename undone.", {
    fr: "Approuvé ; Dr. Oetker est désormais de confiance pour Facture. Renommage annulé.",
    es: "Aprobado; ahora se confía en Dr. Oetker para Factura. Cambio de nombre deshecho.",
    de: "Genehmigt; Dr. Oetker ist jetzt vertrauenswürdig für Rechnung. Umbenennung rückgängig gemacht.",
    ja: "承認しました。請求書について Dr. Oetker を信頼するようになりました。名前の変更を元に戻しました。",
    ko: "승인했습니다. 이제 청구서에 대해 Dr. Oetker을(를) 신뢰합니다. 이름 바꾸기를 실행 취소했습니다.",
    "zh-Hans": "已批准；Dr. Oetker 现已被信任用于发票。已撤销重命名。",
    "zh-Hant": "已核准；Dr. Oetker 現已被信任用於發票。已復原重新命名。",
  }],
  // Reasons of several sentences: a fragment would take in a sentence that
  // translates nowhere, a refused folder after the reason, a trusted sender
  // with an abbreviation after another sentence.
  ["Only one detail found (“Corner_Market”); not enough for a reliable name. Something else. Date (as precise as the document) not found, and the naming pattern starts with it.", {
    fr: "Un seul élément trouvé (« Corner_Market ») ; pas assez pour un nom fiable. Something else. Date (aussi précise que le document) introuvable, et le modèle de nom commence par cet élément.",
    es: "Solo se encontró un dato (“Corner_Market”); no basta para un nombre fiable. Something else. No se encontró Fecha (tan precisa como el documento), y el patrón de nombre empieza por ese dato.",
    de: "Nur ein Detail gefunden („Corner_Market“); zu wenig für einen verlässlichen Namen. Something else. Datum (so genau wie im Dokument) nicht gefunden, und das Namensmuster beginnt damit.",
    ja: "見つかった項目が 1 つだけ（「Corner_Market」）で、信頼できる名前には足りません。 Something else. 日付（書類に記載の精度）が見つかりませんが、名前のパターンはこの項目で始まります。",
    ko: "항목을 하나만 찾아(“Corner_Market”) 믿을 만한 이름을 만들기에 부족합니다. Something else. 날짜(문서에 적힌 만큼 자세히)를 찾지 못했는데 이름 패턴이 이 항목으로 시작합니다.",
    "zh-Hans": "只找到一个字段（“Corner_Market”），不足以生成可靠的名称。 Something else. 未找到日期（与文档一样精确），而命名模式以它开头。",
    "zh-Hant": "只找到一個欄位（「Corner_Market」），不足以產生可靠的名稱。 Something else. 找不到日期（與文件一樣精確），而命名模式以它開頭。",
  }],
  ["Waiting for your approval; approving renames the file where it is. Not moved: system folders cannot be watched: /run/Dr. X", {
    fr: "En attente de votre accord ; l'approbation renomme le fichier sur place. Non déplacé : les dossiers système ne peuvent pas être surveillés : /run/Dr. X",
    es: "En espera de su aprobación; al aprobar, el archivo se renombra donde está. No se movió: las carpetas del sistema no se pueden supervisar: /run/Dr. X",
    de: "Wartet auf Ihre Genehmigung; beim Genehmigen wird die Datei an Ort und Stelle umbenannt. Nicht verschoben: Systemordner können nicht überwacht werden: /run/Dr. X",
    ja: "承認を待っています。承認するとファイルはその場所で名前が変更されます。移動しませんでした：システムフォルダーは監視できません：/run/Dr. X",
    ko: "승인을 기다리고 있습니다. 승인하면 파일이 제자리에서 이름이 바뀝니다. 이동하지 않음: 시스템 폴더는 감시할 수 없습니다: /run/Dr. X",
    "zh-Hans": "正在等待您批准；批准后文件将在原处重命名。未移动：无法监视系统文件夹：/run/Dr. X",
    "zh-Hant": "正在等待您核准；核准後檔案將在原處重新命名。未移動：無法監看系統資料夾：/run/Dr. X",
  }],
  ["Rename undone. Approved; St. Mary Hospital is now trusted for Invoice.", {
    fr: "Renommage annulé. Approuvé ; St. Mary Hospital est désormais de confiance pour Facture.",
    es: "Cambio de nombre deshecho. Aprobado; ahora se confía en St. Mary Hospital para Factura.",
    de: "Umbenennung rückgängig gemacht. Genehmigt; St. Mary Hospital ist jetzt vertrauenswürdig für Rechnung.",
    ja: "名前の変更を元に戻しました。承認しました。請求書について St. Mary Hospital を信頼するようになりました。",
    ko: "이름 바꾸기를 실행 취소했습니다. 승인했습니다. 이제 청구서에 대해 St. Mary Hospital을(를) 신뢰합니다.",
    "zh-Hans": "已撤销重命名。已批准；St. Mary Hospital 现已被信任用于发票。",
    "zh-Hant": "已復原重新命名。已核准；St. Mary Hospital 現已被信任用於發票。",
  }],
];

describe("sentence ends inside values", () => {
  it.each(SENTENCE_ENDS_IN_VALUES.flatMap(([message, shown]) => PATTERN_LANGUAGES.map((code) => [code, message, shown[code]])))(
    "%s: %j",
    (code, message, expected) => {
      apply_language(code);
      expect(translate_message(message)).toBe(expected);
    },
  );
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
