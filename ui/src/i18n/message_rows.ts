// The message patterns with their translations, columns in PATTERN_LANGUAGES
// order. The cells here are those the page was specified with; an empty cell
// is a translation still to come, and its row does not match in that
// language (the sentence then shows in English).
import { MESSAGE_PATTERN_KEYS, type MessagePatternKey } from "./patterns_en";

export const PATTERN_LANGUAGES = ["fr", "es", "de", "ja", "ko", "zh-Hans", "zh-Hant"] as const;
type Column = (typeof PATTERN_LANGUAGES)[number];

export type PatternRow = readonly [string, string, string, string, string, string, string, string];

const cells: Partial<Record<MessagePatternKey, Partial<Record<Column, string>>>> = {
  "Looks like {=type} ({_how})": { fr: "Type : {=type} ({_how})", es: "Tipo: {=type} ({_how})", de: "Typ: {=type} ({_how})", ja: "種類：{=type}（{_how}）", ko: "유형: {=type}({_how})", "zh-Hans": "类型：{=type}（{_how}）", "zh-Hant": "類型：{=type}（{_how}）" },
  "named in the heading": { fr: "indiqué dans l'en-tête", es: "indicado en el encabezado", de: "in der Überschrift genannt", ja: "見出しに記載", ko: "제목에 표시됨", "zh-Hans": "标题中注明", "zh-Hant": "標題中註明" },
  "Could also be {=type} — document type is ambiguous.": { fr: "Pourrait aussi être : {=type}. Le type de document est ambigu.", es: "También podría ser: {=type}. El tipo de documento es ambiguo.", de: "Könnte auch {=type} sein: Der Dokumenttyp ist nicht eindeutig.", ja: "{=type} の可能性もあります。書類の種類が判別できません。", ko: "{=type}일 수도 있습니다. 문서 유형이 모호합니다.", "zh-Hans": "也可能是{=type}，文档类型不明确。", "zh-Hant": "也可能是{=type}，文件類型不明確。" },
  "{_role} “{name}” {_why}": { fr: "{_role} « {name} » {_why}", es: "{_role} “{name}” {_why}", de: "{_role} „{name}“ {_why}", ja: "{_role}「{name}」（{_why}）", ko: "{_role} “{name}” ({_why})", "zh-Hans": "{_role}“{name}”（{_why}）", "zh-Hant": "{_role}「{name}」（{_why}）" },
  "The file {_why}; left unchanged.": { fr: "Le fichier {_why} ; laissé tel quel.", es: "El archivo {_why}; se dejó sin cambios.", de: "Die Datei {_why}; unverändert gelassen.", ja: "このファイルは{_why}ため、変更しませんでした。", ko: "이 파일은 {_why} 그대로 두었습니다.", "zh-Hans": "该文件{_why}，未作更改。", "zh-Hant": "此檔案{_why}，未作變更。" },
  "is hidden or a system file": { fr: "est masqué ou est un fichier système", es: "está oculto o es un archivo del sistema", de: "ist ausgeblendet oder eine Systemdatei", ja: "非表示またはシステムファイルの", ko: "숨김 파일 또는 시스템 파일이므로", "zh-Hans": "是隐藏文件或系统文件", "zh-Hant": "是隱藏檔案或系統檔案" },
  "Rename failed: {error}": { fr: "Échec du renommage : {error}", es: "Error al renombrar: {error}", de: "Umbenennen fehlgeschlagen: {error}", ja: "名前の変更に失敗しました：{error}", ko: "이름 바꾸기 실패: {error}", "zh-Hans": "重命名失败：{error}", "zh-Hant": "重新命名失敗：{error}" },
  "Pattern for “{=type}”: {_error}": { fr: "Modèle pour « {=type} » : {_error}", es: "Patrón para “{=type}”: {_error}", de: "Muster für „{=type}“: {_error}", ja: "「{=type}」のパターン：{_error}", ko: "“{=type}” 패턴: {_error}", "zh-Hans": "“{=type}”的模式：{_error}", "zh-Hant": "「{=type}」的模式：{_error}" },
  // Cells given by the worked examples.
  "from the parties named in the contract": { fr: "d'après les parties nommées dans le contrat" },
  "Rename undone.": { fr: "Renommage annulé.", ja: "名前の変更を元に戻しました。" },
  "Conversion undone.": { fr: "Conversion annulée.", ja: "変換を取り消しました。" },
  "Organization “{name}” {_why}": { ko: "기관 “{name}” ({_why})" },
  "from the letterhead (first line)": { ko: "레터헤드(첫 줄)에서" },
  "unknown variable {name}": { de: "unbekannte Variable {name}" },
};

export const MESSAGE_PATTERNS: readonly PatternRow[] = MESSAGE_PATTERN_KEYS.map((english) => {
  const row = cells[english] ?? {};
  return [english, ...PATTERN_LANGUAGES.map((code) => row[code] ?? "")] as unknown as PatternRow;
});
