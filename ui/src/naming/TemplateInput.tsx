// The field that edits one name pattern or folder rule: the text, a picker
// that inserts a detail at the caret and, for a folder rule, Browse… for a
// folder anywhere. It keeps no copy of the value: every change goes to
// onChange, and the message is computed anew on each render.
//
// A detail goes in only when it is chosen: a click in the list, or Enter.
// On a closed list the engine changes the selection, and fires "change", at
// every arrow key; those changes only show the detail looked at, so the user
// can go through the whole list by keys and leave it with nothing inserted.
import { useRef, useState } from "preact/hooks";
import { path_separator } from "../app/page_state";
import { confine_controls, without_controls } from "../components/text";
import { useBackend } from "../backend/context";
import { choose_destination_folder } from "../backend/dialogs";
import type { TemplateVariable } from "../backend/types";
import { translate, translate_label } from "../i18n/translate";
import { check_folder_template, check_name_template, insert_detail, TEMPLATE_DETAIL_GROUPS } from "./checks";

export interface TemplateInputProps {
  id: string;
  value: string;
  onChange: (value: string) => void;
  variables: readonly TemplateVariable[];
  known: ReadonlySet<string>;
  folder?: boolean;
}

// Drawn, not a character: no emoji font comes with a desktop by default, and
// a missing glyph shows as an empty box.
function FolderIcon() {
  return (
    <svg class="tpl-icon" viewBox="0 0 16 16" aria-hidden="true">
      <path d="M1.5 3.5a1 1 0 0 1 1-1h3.6l1.6 1.6h5.8a1 1 0 0 1 1 1v7.4a1 1 0 0 1-1 1h-11a1 1 0 0 1-1-1z" />
    </svg>
  );
}

export function TemplateInput({ id, value, onChange, variables, known, folder = false }: TemplateInputProps) {
  const backend = useBackend();
  const input = useRef<HTMLInputElement>(null);
  // Before the detail list has arrived nothing is known, so nothing is judged.
  const message = known.size === 0 ? null : folder ? check_folder_template(value, known) : check_name_template(value, known);
  const byName = new Map(variables.map((v) => [v.name, v]));
  // The detail looked at by keys and not chosen yet ("" while none is).
  const [browsed, setBrowsed] = useState("");
  // A key other than Enter went to the list: the change it makes is a look.
  const looking = useRef(false);

  const insert = (name: string) => {
    if (name === "") return;
    const el = input.current;
    // The caret is in the text as the field shows it.
    const shown = without_controls(value);
    const start = el?.selectionStart ?? shown.length;
    const end = el?.selectionEnd ?? shown.length;
    onChange(insert_detail(shown, start, end, name, folder ? path_separator() : "_"));
    requestAnimationFrame(() => input.current?.focus());
  };

  const browse = async () => {
    try {
      const path = await choose_destination_folder(backend);
      if (path === null) return;
      await backend.api.rememberFolder(path);
      onChange(path);
    } catch {
      // The rule keeps its value; nothing to tell the user.
    }
  };

  const placeholder = folder ? translate("Stay in the watched folder") : undefined;
  return (
    <div class="tpl">
      <div class={folder ? "tpl-row tpl-row-folder" : "tpl-row"}>
        {folder && <FolderIcon />}
        <input
          ref={input}
          id={`tpl-${id}`}
          class={message ? "input path input-error" : "input path"}
          spellcheck={false}
          aria-label={translate(folder ? "Destination folder" : "Name pattern")}
          aria-invalid={message ? "true" : "false"}
          placeholder={placeholder}
          // The whole pattern as the tooltip: a long one is wider than the field.
          title={value === "" ? placeholder : confine_controls(value)}
          value={without_controls(value)}
          onInput={(e) => onChange((e.currentTarget as HTMLInputElement).value)}
        />
        <span class="tpl-insert">
          <span class="input tpl-insert-label" aria-hidden="true">
            {browsed !== "" && byName.has(browsed) ? translate_label(byName.get(browsed)!.label) : translate("Insert detail…")}
          </span>
          <select
            aria-label={translate("Insert a detail")}
            value={browsed}
            onKeyDown={(e) => {
              const select = e.currentTarget as HTMLSelectElement;
              if (e.key === "Enter") {
                if (select.value === "") return;
                e.preventDefault();
                const name = select.value;
                setBrowsed("");
                select.value = "";
                insert(name);
              } else if (e.key === "Escape") {
                setBrowsed("");
                select.value = "";
              } else if (e.key !== "Tab" && e.key !== " ") {
                // Space and Alt+arrows open the list; a choice there comes
                // with no key on the page, as a click does.
                looking.current = !e.altKey;
              }
            }}
            // A key that changed nothing (↓ on the last detail) must not
            // turn the choice a click makes next into a look.
            onPointerDown={() => (looking.current = false)}
            onBlur={(e) => {
              setBrowsed("");
              looking.current = false;
              (e.currentTarget as HTMLSelectElement).value = "";
            }}
            onChange={(e) => {
              const select = e.currentTarget as HTMLSelectElement;
              const name = select.value;
              if (looking.current) {
                looking.current = false;
                setBrowsed(name);
                return;
              }
              setBrowsed("");
              select.value = "";
              insert(name);
            }}
          >
            <option value="">{translate("Insert detail…")}</option>
            {TEMPLATE_DETAIL_GROUPS.map((group) => (
              <optgroup key={group.label} label={translate(group.label)}>
                {group.names
                  .filter((name) => byName.has(name))
                  .map((name) => (
                    <option key={name} value={name}>
                      {translate_label(byName.get(name)!.label)}
                    </option>
                  ))}
              </optgroup>
            ))}
          </select>
        </span>
        {folder && (
          <button
            type="button"
            class="btn btn-quiet btn-sm"
            title={translate("Pick a folder outside the watched folder")}
            onClick={() => void browse()}
          >
            {translate("Browse…")}
          </button>
        )}
      </div>
      {message && <p class="field-error">{message}</p>}
    </div>
  );
}
