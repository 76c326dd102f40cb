// The engine's state in a few words and a tone, as the sidebar and the
// dashboard show it.
import type { EngineStatus } from "../backend/types";
import { translate, translate_plural } from "../i18n/translate";

export type Tone = "ok" | "idle" | "warn";

// The first rule that holds wins.
export function engine_status_label(status: EngineStatus): { text: string; tone: Tone } {
  if (status.monitoringPaused) return { text: translate("Paused"), tone: "idle" };
  if (status.engine.errors.length > 0) return { text: translate("Attention needed"), tone: "warn" };
  if (status.engine.watching === 0) return { text: translate("No active folders"), tone: "warn" };
  return { text: translate_plural(status.engine.watching, "Watching {n} folder", "Watching {n} folders"), tone: "ok" };
}

export function StatusPill({ status, large = false }: { status: EngineStatus; large?: boolean }) {
  const { text, tone } = engine_status_label(status);
  return (
    <span class={`status status-${tone}${large ? " status-lg" : ""}`}>
      <span class="dot" aria-hidden="true" />
      {text}
    </span>
  );
}
