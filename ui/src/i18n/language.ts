// The language in force and how it is chosen: the stored choice, or the web
// view's first preferred language when the choice is empty. Until the
// settings arrive the choice is taken as empty, so that what is drawn
// before them (the boot screen) already speaks the system's language.

export const TABLE_LANGUAGES = ["de", "es", "fr", "ja", "ko", "zh-Hans", "zh-Hant"] as const;
export type TableLanguage = (typeof TABLE_LANGUAGES)[number];

// The entries of the language picker. The native names are shown as they are
// in every language; the first entry's label is translated where it is drawn.
export const LANGUAGE_CHOICES: readonly { code: string; label: string }[] = [
  { code: "", label: "System default" },
  { code: "en", label: "English" },
  { code: "fr", label: "Français" },
  { code: "es", label: "Español" },
  { code: "de", label: "Deutsch" },
  { code: "zh-Hans", label: "简体中文" },
  { code: "zh-Hant", label: "繁體中文" },
  { code: "ja", label: "日本語" },
  { code: "ko", label: "한국어" },
];

export function current_language(): string {
  return language;
}

export function is_table_language(code: string): code is TableLanguage {
  return (TABLE_LANGUAGES as readonly string[]).includes(code);
}

// The stored choice when it is set (any text, kept as it is); otherwise the
// web view's first preferred language only, mapped to one of the table codes.
export function pick_ui_language(choice: string, nav: Pick<Navigator, "languages" | "language"> = navigator): string {
  if (choice !== "") return choice;
  const first = (nav.languages && nav.languages.length > 0 ? nav.languages[0] : nav.language) || "en";
  const lower = first.toLowerCase();
  if (lower.startsWith("zh")) {
    return ["tw", "hk", "mo", "hant"].some((mark) => lower.includes(mark)) ? "zh-Hant" : "zh-Hans";
  }
  const base = lower.split("-")[0];
  return is_table_language(base) ? base : "en";
}

let language = pick_ui_language("");

export function apply_language(choice: string): void {
  language = pick_ui_language(choice);
  document.documentElement.setAttribute("lang", language);
}
