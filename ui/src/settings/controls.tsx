// Small pieces the wizard and the settings page share.
import type { ComponentChildren } from "preact";
import type { WatchedFolder } from "../backend/types";
import type { UiKey } from "../i18n/keys";
import { LANGUAGE_CHOICES } from "../i18n/language";
import { translate } from "../i18n/translate";

// A folder path names one folder exactly: Linux file names are case-sensitive,
// so "Downloads" and "downloads" are two folders and both may be watched.
export function is_watched(folders: readonly WatchedFolder[], path: string | null): boolean {
  return path !== null && folders.some((f) => f.path === path);
}

// The web site as the user reads it: only a leading "http://" or "https://"
// is dropped, nothing else of the address changes.
export function site_without_scheme(website: string): string {
  return website.replace(/^https?:\/\//, "");
}

// A switch with its label and, below it, the muted line that explains it.
export function Switch(props: {
  label: string;
  checked: boolean;
  onChange: (checked: boolean) => void;
  explain?: string;
  disabled?: boolean;
}) {
  return (
    <div>
      <label class="switch-row">
        <input
          type="checkbox"
          role="switch"
          checked={props.checked}
          disabled={props.disabled}
          onChange={(e) => props.onChange(e.currentTarget.checked)}
        />
        <span>{props.label}</span>
      </label>
      {props.explain !== undefined && <p class="muted small">{props.explain}</p>}
    </div>
  );
}

// One radio choice of a choice list: its label and, muted, its detail.
export function Choice(props: {
  name: string;
  checked: boolean;
  onSelect: () => void;
  label: string;
  children?: ComponentChildren;
}) {
  return (
    <label class="choice">
      <input type="radio" name={props.name} checked={props.checked} onChange={props.onSelect} />
      <span class="choice-body">
        <span class="choice-label">{props.label}</span>
        {props.children}
      </span>
    </label>
  );
}

// A section of the settings page; its id is its heading's, so links and the
// section's accessible name both reach it.
export function Section(props: { id: string; title: UiKey; head?: ComponentChildren; children?: ComponentChildren }) {
  return (
    <section class="card" aria-labelledby={props.id}>
      {props.head === undefined ? (
        <h2 class="card-title" id={props.id}>
          {translate(props.title)}
        </h2>
      ) : (
        <div class="card-row">
          <h2 class="card-title" id={props.id}>
            {translate(props.title)}
          </h2>
          {props.head}
        </div>
      )}
      {props.children}
    </section>
  );
}


// The label "Language" over the list of languages; the empty code follows
// the system.
export function LanguageSelect(props: { id: string; value: string; onChoose: (code: string) => void }) {
  return (
    <>
      <label class="label" for={props.id}>
        {translate("Language")}
      </label>
      <select
        id={props.id}
        class="input onb-select"
        value={props.value}
        onChange={(e) => props.onChoose(e.currentTarget.value)}
      >
        {LANGUAGE_CHOICES.map((c) => (
          <option key={c.code} value={c.code}>
            {c.code === "" ? translate("System default") : c.label}
          </option>
        ))}
      </select>
    </>
  );
}

// One row of a fact list (class "facts").
export function Fact(props: { label: string; class?: string; children?: ComponentChildren }) {
  return (
    <div class="fact">
      <dt>{props.label}</dt>
      <dd class={props.class}>{props.children}</dd>
    </div>
  );
}
