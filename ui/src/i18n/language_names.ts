// The OCR languages, which the back end names in English, shown in the
// page's language through the web view's own language names.
import { current_language } from "./language";

// The back end's names and their language tags. A language outside its
// table comes as the OCR engine's code ("hin"), which is a tag itself.
const TAGS: Readonly<Record<string, string>> = {
  English: "en",
  French: "fr",
  Spanish: "es",
  German: "de",
  Portuguese: "pt",
  Italian: "it",
  "Chinese (Simplified)": "zh-Hans",
  "Chinese (Traditional)": "zh-Hant",
  Japanese: "ja",
  Korean: "ko",
};

const names = new Map<string, Intl.DisplayNames | null>();

function display_names(language: string): Intl.DisplayNames | null {
  let found = names.get(language);
  if (found === undefined) {
    try {
      found = new Intl.DisplayNames([language], { type: "language", fallback: "none" });
    } catch {
      found = null; // a stored choice that is not a language tag
    }
    names.set(language, found);
  }
  return found;
}

// The name of an OCR language in the language in force; a name the web view
// does not know is shown as the back end sent it.
export function ocr_language_name(name: string): string {
  const tag = TAGS[name] ?? (/^[a-z]{2,3}$/.test(name) ? name : undefined);
  if (tag === undefined) return name;
  try {
    return display_names(current_language())?.of(tag) ?? name;
  } catch {
    return name;
  }
}
