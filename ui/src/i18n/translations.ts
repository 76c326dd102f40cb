// The interface translations, one table per language, keyed by the English
// text. The rows here are the ones the page was specified with; the full
// tables follow with the translations work, and every table is then typed
// as Record<UiKey, string> so that a missing key fails the type check.
import type { UiKey } from "./keys";
import type { TableLanguage } from "./language";

type Table = Partial<Record<UiKey, string>>;

const rows: [UiKey, Partial<Record<TableLanguage, string>>][] = [
  ["Approve {n} at ≥ {pct}%", { fr: "Approuver {n} à ≥ {pct} %", es: "Aprobar {n} con ≥ {pct}%", de: "{n} mit ≥ {pct}% genehmigen", ja: "≥ {pct}% の {n} 件を承認", ko: "≥ {pct}%인 항목 {n}개 승인", "zh-Hans": "批准 {n} 项（≥ {pct}%）", "zh-Hant": "核准 {n} 項（≥ {pct}%）" }],
  ["{n} of {total} files read", { fr: "{n} fichiers lus sur {total}", es: "{n} de {total} archivos leídos", de: "{n} von {total} Dateien gelesen", ja: "{total} 件中 {n} 件を読み取り済み", ko: "{total}개 중 {n}개 읽음", "zh-Hans": "已读取 {n}/{total} 个文件", "zh-Hant": "已讀取 {n}/{total} 個檔案" }],
  ["{n} file", { fr: "{n} fichier", es: "{n} archivo", de: "{n} Datei", ja: "{n} 個のファイル", ko: "파일 {n}개", "zh-Hans": "{n} 个文件", "zh-Hant": "{n} 個檔案" }],
  ["{n} files", { fr: "{n} fichiers", es: "{n} archivos", de: "{n} Dateien", ja: "{n} 個のファイル", ko: "파일 {n}개", "zh-Hans": "{n} 个文件", "zh-Hant": "{n} 個檔案" }],
  ["Unknown detail {{name}}.", { fr: "Élément inconnu {{name}}.", es: "Dato desconocido {{name}}.", de: "Unbekanntes Detail {{name}}.", ja: "不明な項目です: {{name}}", ko: "알 수 없는 항목: {{name}}", "zh-Hans": "未知字段 {{name}}。", "zh-Hant": "未知欄位 {{name}}。" }],
  ["System default", { fr: "Par défaut du système", es: "Predeterminado del sistema", de: "Systemstandard", ja: "システムの既定", ko: "시스템 기본값", "zh-Hans": "系统默认", "zh-Hant": "系統預設" }],
  ["Real estate — by property address", { fr: "Immobilier — par adresse du bien", es: "Inmobiliaria — por dirección de la propiedad", de: "Immobilien — nach Objektadresse", ja: "不動産 — 物件住所別", ko: "부동산 — 매물 주소별", "zh-Hans": "房地产 — 按房产地址", "zh-Hant": "不動產 — 依房產地址" }],
  ["Sample invoice", { fr: "Exemple de facture", es: "Ejemplo de factura", de: "Beispielrechnung", ja: "請求書のサンプル", ko: "청구서 샘플", "zh-Hans": "发票示例", "zh-Hant": "發票範例" }],
  // Cells given by the worked examples of the message translation.
  ["Stop watching {path}", { de: "{path} nicht mehr überwachen" }],
  ["Buyer", { fr: "Acheteur" }],
  ["Organization", { ko: "조직" }],
];

function build(): Record<TableLanguage, Table> {
  const tables: Record<TableLanguage, Table> = { de: {}, es: {}, fr: {}, ja: {}, ko: {}, "zh-Hans": {}, "zh-Hant": {} };
  for (const [key, cells] of rows) {
    for (const [code, text] of Object.entries(cells) as [TableLanguage, string][]) tables[code][key] = text;
  }
  return tables;
}

export const UI_TRANSLATIONS: Readonly<Record<TableLanguage, Table>> = build();
