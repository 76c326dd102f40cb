import { current_language } from "../i18n/language";

// One formatter per language: making one costs far more than formatting, and
// a list draws hundreds of times.
const formatters = new Map<string, Intl.DateTimeFormat>();

function formatter(language: string): Intl.DateTimeFormat {
  let format = formatters.get(language);
  if (!format) {
    try {
      format = new Intl.DateTimeFormat(language, { dateStyle: "medium", timeStyle: "short" });
    } catch {
      // A stored language that Intl does not know (any text is kept).
      format = new Intl.DateTimeFormat("en", { dateStyle: "medium", timeStyle: "short" });
    }
    formatters.set(language, format);
  }
  return format;
}

// A stored UTC time ("2024-03-07T14:05:00Z") in local time for the language
// in force: medium date, short time. A text that does not parse is returned
// as it is.
export function format_local_time(text: string): string {
  const time = new Date(text);
  if (Number.isNaN(time.getTime())) return text;
  return formatter(current_language()).format(time);
}
