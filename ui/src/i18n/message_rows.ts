// The message patterns with their translations (patterns.json): each row is
// the English pattern, then its text in PATTERN_LANGUAGES order. An empty
// cell does not match in that language (the sentence then shows in English).
// A placeholder marked "_" holds a fragment of the back end's, which
// translates by its own row; "=" a document type; {error} an error text,
// translated by its row when it is one of the back end's sentences and left
// as it came when it is the system's; any other a value shown as it is.
import rows from "./patterns.json";

export const PATTERN_LANGUAGES = ["fr", "es", "de", "ja", "ko", "zh-Hans", "zh-Hant"] as const;

export type PatternRow = readonly [string, string, string, string, string, string, string, string];

export const MESSAGE_PATTERNS: readonly PatternRow[] = rows as unknown as PatternRow[];
