// The two confidence sliders, both on one scale from 0 to 100 so their thumbs
// stand where their values are. The automatic one never goes below the review
// one and the review one never above the automatic one: a slider moved past
// the other stops at the other's value. A position is saved when the pointer
// is released on its slider or a key is released while it has the focus, so
// every arrow-key step is stored.
import { useEffect, useState } from "preact/hooks";
import type { Settings } from "../backend/types";
import type { UiKey } from "../i18n/keys";
import { translate } from "../i18n/translate";

const STEP = 5;
const percent = (fraction: number) => Math.round(fraction * 100);

function Slider(props: {
  id: string;
  label: UiKey;
  value: number;
  // The position a move to `to` ends at: `to` kept in order with the other slider.
  clamp: (to: number) => number;
  onMove: (value: number) => void;
  onSave: (value: number) => void;
}) {
  // The input holds the position kept in order (see onInput).
  const save = (e: { currentTarget: HTMLInputElement }) => props.onSave(Number(e.currentTarget.value));
  return (
    <div class="range-row">
      <label for={props.id}>{translate(props.label)}</label>
      <input
        id={props.id}
        type="range"
        min={0}
        max={100}
        step={STEP}
        value={props.value}
        onInput={(e) => {
          const at = props.clamp(Number(e.currentTarget.value));
          // The thumb goes back to the stop even when the state doesn't change.
          e.currentTarget.value = String(at);
          props.onMove(at);
        }}
        onPointerUp={save}
        onKeyUp={save}
      />
      <span>{props.value}%</span>
    </div>
  );
}

export function ThresholdSliders({
  settings,
  change,
}: {
  settings: Settings;
  change: (changes: Partial<Settings>) => Promise<unknown>;
}) {
  const [auto, setAuto] = useState(() => percent(settings.autoThreshold));
  const [review, setReview] = useState(() => percent(settings.reviewThreshold));
  // A stored change (a save, the other process, a refused save's reload)
  // moves both sliders back to what is stored.
  useEffect(() => {
    setAuto(percent(settings.autoThreshold));
    setReview(percent(settings.reviewThreshold));
  }, [settings.autoThreshold, settings.reviewThreshold]);

  return (
    <>
      <Slider
        id="s-thr-auto"
        label="Rename automatically at"
        value={auto}
        clamp={(to) => Math.max(to, review)}
        onMove={setAuto}
        onSave={(v) => change({ autoThreshold: v / 100 })}
      />
      <Slider
        id="s-thr-review"
        label="Ask for review at"
        value={review}
        clamp={(to) => Math.min(to, auto)}
        onMove={setReview}
        onSave={(v) => change({ reviewThreshold: v / 100 })}
      />
      <p class="muted small">{translate("Below {pct}%, files keep their original name.", { pct: review })}</p>
    </>
  );
}
