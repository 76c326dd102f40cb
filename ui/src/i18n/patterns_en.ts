// The English side of the message patterns, in table order: every sentence
// the back end may send, with its variable parts as placeholders.
import { MESSAGE_PATTERNS } from "./message_rows";

export const MESSAGE_PATTERN_KEYS: readonly string[] = MESSAGE_PATTERNS.map((row) => row[0]);
