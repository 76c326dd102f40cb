// The interface translations, one table per language, keyed by the English
// text (ui/<code>.json). Imported statically, so every table is in the page's
// one script before the first drawing.
import de from "./ui/de.json";
import es from "./ui/es.json";
import fr from "./ui/fr.json";
import ja from "./ui/ja.json";
import ko from "./ui/ko.json";
import zhHans from "./ui/zh-Hans.json";
import zhHant from "./ui/zh-Hant.json";
import type { UiKey } from "./keys";
import type { TableLanguage } from "./language";

type Table = Partial<Record<UiKey, string>>;

export const UI_TRANSLATIONS: Readonly<Record<TableLanguage, Table>> = {
  de,
  es,
  fr,
  ja,
  ko,
  "zh-Hans": zhHans,
  "zh-Hant": zhHant,
};
