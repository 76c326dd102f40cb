// The message patterns with their translations (patterns.json): each row is
// the English pattern, then its text in PATTERN_LANGUAGES order. An empty
// cell does not match in that language (the sentence then shows in English).
import rows from "./patterns.json";

export const PATTERN_LANGUAGES = ["fr", "es", "de", "ja", "ko", "zh-Hans", "zh-Hant"] as const;

export type PatternRow = readonly [string, string, string, string, string, string, string, string];

export const MESSAGE_PATTERNS: readonly PatternRow[] = rows as unknown as PatternRow[];
