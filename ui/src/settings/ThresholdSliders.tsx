// The two confidence sliders, both on one scale from 0 to 100 so their thumbs
// stand where their values are. The automatic one never goes below the review
// one and the review one never above the automatic one: a slider moved past
// the other stops at the other's value. A position is saved when the pointer
// is released on its slider or a key is released while it has the focus, so
// every arrow-key step is stored.
//
// Key presses come faster than saves: each slider sends one save at a time
// and keeps only the newest position asked for meanwhile, which goes next.
// Until its last save has come back, the stored value the page reloads is
// older than the thumb and doesn't move it; after that the thumb shows what
// is stored (a refused save puts it back).
import { useEffect, useRef, useState } from "preact/hooks";
import type { Settings } from "../backend/types";
import type { UiKey } from "../i18n/keys";
import { translate } from "../i18n/translate";

const STEP = 5;
const percent = (fraction: number) => Math.round(fraction * 100);

// A slider's position: the stored one, or the user's while they move it and
// its saves are on their way. `save` resolves when the save and its reload
// have ended, whatever the outcome.
function use_position(stored: number, save: (position: number) => Promise<unknown>) {
  const [position, setPosition] = useState(stored);
  const state = useRef({ moved: false, saving: false, next: null as number | null });
  const [rounds, setRounds] = useState(0);
  useEffect(() => {
    const s = state.current;
    if (!s.moved && !s.saving) setPosition(stored);
  }, [stored, rounds]);

  const move = (to: number) => {
    state.current.moved = true;
    setPosition(to);
  };
  const request = async (at: number) => {
    const s = state.current;
    s.moved = false;
    s.next = at;
    if (s.saving) return;
    s.saving = true;
    while (s.next !== null) {
      const value = s.next;
      s.next = null;
      await save(value);
    }
    s.saving = false;
    setRounds((n) => n + 1);
  };
  return { position, move, request };
}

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
  const auto = use_position(percent(settings.autoThreshold), (v) => change({ autoThreshold: v / 100 }));
  const review = use_position(percent(settings.reviewThreshold), (v) => change({ reviewThreshold: v / 100 }));

  return (
    <>
      <Slider
        id="s-thr-auto"
        label="Rename automatically at"
        value={auto.position}
        clamp={(to) => Math.max(to, review.position)}
        onMove={auto.move}
        onSave={(v) => void auto.request(v)}
      />
      <Slider
        id="s-thr-review"
        label="Ask for review at"
        value={review.position}
        clamp={(to) => Math.min(to, auto.position)}
        onMove={review.move}
        onSave={(v) => void review.request(v)}
      />
      <p class="muted small">{translate("Below {pct}%, files keep their original name.", { pct: review.position })}</p>
    </>
  );
}
