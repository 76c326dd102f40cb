import { current_language } from "../i18n/language";

// A stored UTC time ("2024-03-07T14:05:00Z") in local time for the language
// in force: medium date, short time. A text that does not parse is returned
// as it is.
export function format_local_time(text: string): string {
  const time = new Date(text);
  if (Number.isNaN(time.getTime())) return text;
  try {
    return new Intl.DateTimeFormat(current_language(), { dateStyle: "medium", timeStyle: "short" }).format(time);
  } catch {
    // A stored language that Intl does not know (any text is kept).
    return new Intl.DateTimeFormat("en", { dateStyle: "medium", timeStyle: "short" }).format(time);
  }
}
