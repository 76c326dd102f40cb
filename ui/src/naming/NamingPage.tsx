// The naming page: the naming rules edited on a working copy, checked while
// the user types, previewed against samples and recent files and saved whole
// from the save bar; beside them the cards saved at once.
//
// Every save, the save bar's included, goes through the frame's one settings
// queue, so a card change right after another change never undoes it.
//
// The working copy lives in the page's store while it differs from the saved
// rules, so leaving the page and coming back finds it, still unsaved.
import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import { path_separator } from "../app/page_state";
import type { PageProps, SaveSettings } from "../app/slots";
import { SILENT_FALLBACKS, silently } from "../backend/api";
import { error_text } from "../backend/backend";
import { useBackend } from "../backend/context";
import { choose_naming_export, choose_naming_import } from "../backend/dialogs";
import type { NamingPreset, NamingPreviewRow, NamingRules, Profile, TemplateVariable } from "../backend/types";
import { BreakableName, confine_controls, without_controls } from "../components/text";
import { translate_doc_type, translate_message } from "../i18n/messages";
import { translate, translate_label } from "../i18n/translate";
import { CompanyNamesCard, ConvertSettingsCard, PhotosCard, StatementsCard, TrustedSendersCard } from "./cards";
import { doc_type_suggestions, naming_problems, same_value, split_phrases, uses_people_names } from "./checks";
import { TemplateInput } from "./TemplateInput";
import { ErrorBanner } from "../components/ErrorBanner";
import { ExampleText, ProfileDescription } from "../components/examples";
import { Words } from "../components/words";
import { use_room_for_bar } from "../components/scroll_room";
import { use_arrival, use_kept } from "../state/store";

const PREVIEW_DELAY_MS = 250;

type CustomType = NamingRules["customTypes"][number];

export function CustomTypeRow({
  type,
  onChange,
  onRemove,
}: {
  type: CustomType;
  onChange: (type: CustomType) => void;
  onRemove: () => void;
}) {
  // The fields show the rules without direction controls (a field cannot
  // draw one as a mark without making it part of the text).
  const [text, setText] = useState(() => without_controls(type.phrases.join(", ")));
  // A new list of phrases rewrites the text in its normal form; a trailing
  // comma or blank stays while the list is unchanged.
  const phrasesKey = type.phrases.join("|");
  useEffect(() => setText(without_controls(type.phrases.join(", "))), [phrasesKey]);
  return (
    <li>
      <input
        class="input"
        aria-label={translate("Document type name")}
        placeholder={translate("Name, e.g. Closing Statement")}
        value={without_controls(type.name)}
        onInput={(e) => onChange({ ...type, name: (e.currentTarget as HTMLInputElement).value })}
      />
      <input
        class="input"
        aria-label={translate("Identifying phrases, separated by commas")}
        placeholder={translate("Phrases, separated by commas")}
        value={text}
        onInput={(e) => {
          const typed = (e.currentTarget as HTMLInputElement).value;
          setText(typed);
          onChange({ ...type, phrases: split_phrases(typed) });
        }}
      />
      <button
        type="button"
        class="btn btn-quiet btn-sm"
        aria-label={translate("Remove {name}", {
          name: type.name.trim() === "" ? translate("custom type") : without_controls(type.name),
        })}
        onClick={onRemove}
      >
        {translate("Remove")}
      </button>
    </li>
  );
}

function PreviewTable({ rows }: { rows: readonly NamingPreviewRow[] }) {
  return (
    <table class="preview">
      <thead>
        <tr>
          <th>{translate("File")}</th>
          <th>{translate("Type")}</th>
          <th>{translate("Folder")}</th>
          <th>{translate("New name")}</th>
        </tr>
      </thead>
      <tbody>
        {rows.map((row, i) => (
          <tr key={i}>
            <td>{row.sample ? <span class="muted"><Words text={translate_label(row.source)} /></span> : <span class="path">
                  <BreakableName text={row.source} />
                </span>}</td>
            <td>{row.documentType ? <Words term text={confine_controls(translate_doc_type(row.documentType))} /> : "—"}</td>
            <td>{row.folder === null ? <span class="muted"><Words text={translate("stays")} /></span> : <span class="path">
                  <BreakableName text={row.folder} />
                </span>}</td>
            <td>
              {row.name === null ? (
                <span class="muted">
                  <Words text={translate("Not enough details; name kept")} />
                </span>
              ) : (
                <span class="path">
                  <BreakableName text={row.name} />
                </span>
              )}
              {row.note && <div class="preview-note">{translate_message(row.note)}</div>}
            </td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}

function Heading({ id, text, children }: { id: string; text: string; children?: preact.ComponentChildren }) {
  const title = (
    <h2 class="card-title" id={id}>
      {text}
    </h2>
  );
  if (!children) return title;
  return (
    <div class="card-row">
      {title}
      <div class="actions">{children}</div>
    </div>
  );
}

export function NamingPage({ data, saveSettings, refresh }: PageProps) {
  const backend = useBackend();
  const api = backend.api;
  const saved = data.settings.naming;
  // No draft is kept while the working copy is the saved rules: each visit
  // then starts from what is saved now.
  const [kept, keep] = use_kept<NamingRules | null>("naming.draft", null);
  const draft = kept ?? saved;
  const setDraft = (next: NamingRules | ((current: NamingRules) => NamingRules)) =>
    keep((current) => {
      const rules = typeof next === "function" ? next(current ?? saved) : next;
      return same_value(rules, saved) ? undefined : rules;
    });
  // Saved meanwhile (the save bar, an import): the draft is no longer one.
  useEffect(() => {
    if (kept !== null && same_value(kept, saved)) keep(undefined);
  }, [kept, saved]);
  const [profiles, setProfiles] = useState<Profile[]>([]);
  const [variables, setVariables] = useState<TemplateVariable[]>([]);
  const [presets, setPresets] = useState<NamingPreset[]>([]);
  // The profiles' cards, the quick patterns and the details' checks change
  // the height of everything above a place further down: it comes back
  // once the three have answered.
  const [answered, setAnswered] = useState(0);
  use_arrival(answered >= 3);
  const [rows, setRows] = useState<NamingPreviewRow[]>([]);
  const [error, setError] = useState<string | null>(null);
  const [info, setInfo] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  // The newest preview request; answers to older ones are dropped.
  const previewSeq = useRef(0);
  const savebar = useRef<HTMLDivElement>(null);
  use_room_for_bar(savebar);

  const known = useMemo(() => new Set(variables.map((v) => v.name)), [variables]);
  const problems = naming_problems(draft, known);
  const dirty = !same_value(draft, saved);
  const peopleNames = uses_people_names(draft);
  // The type field's suggestions as the page's language names them, each
  // with the name a rule stores: the built-in types by their English key,
  // which the back end matches in every language.
  const suggestions = doc_type_suggestions(draft).map((name) => ({ name, shown: without_controls(translate_doc_type(name)) }));

  useEffect(() => {
    let live = true;
    const answer = () => live && setAnswered((n) => n + 1);
    api.profiles()
      .then(
        (list) => live && setProfiles(list),
        (f) => live && setError(error_text(f)),
      )
      .finally(answer);
    api.templateVariables()
      .then(
        (list) => live && setVariables(list),
        (f) => live && setError(error_text(f)),
      )
      .finally(answer);
    silently(api.namingPresets(), SILENT_FALLBACKS.namingPresets)
      .then((list) => live && setPresets(list))
      .finally(answer);
    return () => {
      live = false;
      previewSeq.current += 1;
    };
  }, [api]);

  useEffect(() => {
    if (problems.length > 0) return;
    const rules = draft;
    const timer = setTimeout(() => {
      const mine = ++previewSeq.current;
      api.previewNaming(rules).then(
        (answer) => mine === previewSeq.current && setRows(answer),
        (f) => mine === previewSeq.current && setError(error_text(f)),
      );
    }, PREVIEW_DELAY_MS);
    return () => clearTimeout(timer);
  }, [draft, problems.length, data.version, data.settings.statementAccountDigits]);

  // Every edit works on a fresh copy of the working copy and clears the info.
  const edit = (change: (next: NamingRules) => void) => {
    setDraft((current) => {
      const next = structuredClone(current);
      change(next);
      return next;
    });
    setInfo(null);
  };

  const loadProfile = (profile: Profile) => {
    setDraft(structuredClone(profile.rules));
    setInfo(
      translate("Loaded “{name}”. Review the preview below, then save to start using it.", {
        name: translate_label(profile.name),
      }),
    );
  };

  const revert = () => {
    setDraft(structuredClone(saved));
    setInfo(null);
  };

  const save = async () => {
    const rules = draft;
    setSaving(true);
    try {
      await saveSettings({ naming: rules });
      setError(null);
      setInfo(translate("Saved. New files will be named with these rules."));
    } catch (f) {
      setError(error_text(f));
    } finally {
      setSaving(false);
    }
  };

  const saveCard = async (change: Parameters<SaveSettings>[0]) => {
    try {
      await saveSettings(change);
      setError(null);
      return true;
    } catch (f) {
      setError(error_text(f));
      return false;
    }
  };

  const exportRules = async () => {
    try {
      const path = await choose_naming_export(backend);
      if (path === null) return;
      await api.exportNaming(path);
      setError(null);
      setInfo(translate("Naming configuration exported."));
    } catch (f) {
      setError(error_text(f));
    }
  };

  const importRules = async () => {
    try {
      const path = await choose_naming_import(backend);
      if (path === null) return;
      const rules = await api.importNaming(path);
      setDraft(structuredClone(rules));
      setError(null);
      setInfo(translate("Naming configuration imported and saved."));
      // The back end announces the change; reloading here as well makes the
      // saved rules the imported ones even if that event is missed.
      await refresh();
    } catch (f) {
      setError(error_text(f));
    }
  };

  const field = { variables, known };
  return (
    <div class="page">
      <div class="page-head">
        <div>
          <h1>{translate("Naming")}</h1>
          <p class="muted">
            {translate(
              "Choose what tarnel looks for in a document and how names are built. Details that aren't in a file are left out, never guessed.",
            )}
          </p>
        </div>
      </div>

      <ErrorBanner text={error} />

      <section class="card" aria-labelledby="n-prof">
        <Heading id="n-prof" text={translate("Start from a profile")}>
          <button type="button" class="btn btn-quiet btn-sm" onClick={() => void exportRules()}>
            {translate("Export…")}
          </button>
          <button type="button" class="btn btn-quiet btn-sm" onClick={() => void importRules()}>
            {translate("Import…")}
          </button>
        </Heading>
        <div class="profile-grid">
          {profiles.map((profile) => {
            const current = draft.profile === profile.id;
            return (
              <div key={profile.id} class={current ? "profile profile-current" : "profile"}>
                <strong>{translate_label(profile.name)}</strong>
                <p class="muted small">
                  <ProfileDescription text={profile.description} />
                </p>
                <button type="button" class="btn btn-quiet btn-sm" onClick={() => loadProfile(profile)}>
                  {translate(current ? "Reset to this profile" : "Use this profile")}
                </button>
              </div>
            );
          })}
        </div>
        <p class="muted small">{translate("A profile is a starting point. Everything below can be changed.")}</p>
      </section>

      <section class="card" aria-labelledby="n-default">
        <Heading id="n-default" text={translate("Default pattern")} />
        <p class="muted small">
          <ExampleText
            text="Used for any document type that doesn't have its own rule below. Folders are created as needed inside the watched folder (for example {example}), or under a folder you pick. Leave the folder empty to keep files where they arrived."
            example={`Transactions${path_separator()}{address}`}
          />
        </p>
        <TemplateInput
          id="default"
          value={draft.defaultTemplate}
          onChange={(v) => edit((d) => void (d.defaultTemplate = v))}
          {...field}
        />
        {presets.length > 0 && (
          <div class="quick">
            <span class="muted small">{translate("Quick patterns:")}</span>
            {presets.map((preset) => (
              <button
                key={preset.id}
                type="button"
                class="chip chip-sm"
                title={preset.example}
                onClick={() => edit((d) => void (d.defaultTemplate = preset.template))}
              >
                {translate_label(preset.label)}
              </button>
            ))}
          </div>
        )}
        <label class="label" for="tpl-default-folder">
          {translate("Move into folder (optional)")}
        </label>
        <TemplateInput
          id="default-folder"
          folder
          value={draft.defaultFolder}
          onChange={(v) => edit((d) => void (d.defaultFolder = v))}
          {...field}
        />
      </section>

      <section class="card" aria-labelledby="n-types">
        <Heading id="n-types" text={translate("Rules by document type")}>
          <button
            type="button"
            class="btn btn-quiet btn-sm"
            onClick={() => edit((d) => void d.byType.push({ documentType: "", template: d.defaultTemplate, folder: "" }))}
          >
            {translate("Add rule")}
          </button>
        </Heading>
        <datalist id="doc-types">
          {suggestions.map((s) => (
            <option key={s.name} value={s.shown} />
          ))}
        </datalist>
        {draft.byType.length === 0 ? (
          <p class="muted">{translate("No type-specific rules; every document uses the default.")}</p>
        ) : (
          <ul class="rule-list type-rules">
            {draft.byType.map((rule, i) => {
              // The type in the page's language, as the preview shows it; the
              // rule keeps the name it was stored with until the user types.
              const shownType = without_controls(translate_doc_type(rule.documentType));
              return (
              <li key={i}>
                <input
                  class="input"
                  list="doc-types"
                  placeholder={translate("Document type")}
                  aria-label={translate("Document type")}
                  value={shownType}
                  onInput={(e) => {
                    const typed = (e.currentTarget as HTMLInputElement).value;
                    const suggested = suggestions.find((s) => s.shown === typed);
                    if (typed !== shownType) edit((d) => void (d.byType[i].documentType = suggested ? suggested.name : typed));
                  }}
                />
                <div class="tpl">
                  <TemplateInput
                    id={`rule-${i}`}
                    value={rule.template}
                    onChange={(v) => edit((d) => void (d.byType[i].template = v))}
                    {...field}
                  />
                  <TemplateInput
                    id={`rule-${i}-folder`}
                    folder
                    value={rule.folder}
                    onChange={(v) => edit((d) => void (d.byType[i].folder = v))}
                    {...field}
                  />
                </div>
                <button
                  type="button"
                  class="btn btn-quiet btn-sm"
                  aria-label={translate("Remove rule for {type}", {
                    type: rule.documentType.trim() === "" ? translate("new rule") : shownType,
                  })}
                  onClick={() => edit((d) => void d.byType.splice(i, 1))}
                >
                  {translate("Remove")}
                </button>
              </li>
              );
            })}
          </ul>
        )}
        <p class="muted small">
          {translate(
            "Rules match the document type in any language: an “Invoice” rule also applies to Facture, Rechnung, 請求書, 发票, and 청구서.",
          )}
        </p>
      </section>

      <section class="card" aria-labelledby="n-custom">
        <Heading id="n-custom" text={translate("Custom document types")}>
          <button type="button" class="btn btn-quiet btn-sm" onClick={() => edit((d) => void d.customTypes.push({ name: "", phrases: [] }))}>
            {translate("Add type")}
          </button>
        </Heading>
        <p class="muted small">
          {translate(
            "Teach tarnel a document type by the phrases that identify it, e.g. “Statement of Adjustments”. A phrase in the document's heading counts most. Phrases can be in any language.",
          )}
        </p>
        {draft.customTypes.length === 0 ? (
          <p class="muted">{translate("None. Built-in types (invoices, receipts, statements, …) are always recognized.")}</p>
        ) : (
          <ul class="rule-list">
            {draft.customTypes.map((type, i) => (
              <CustomTypeRow
                key={i}
                type={type}
                onChange={(changed) => edit((d) => void (d.customTypes[i] = changed))}
                onRemove={() => edit((d) => void d.customTypes.splice(i, 1))}
              />
            ))}
          </ul>
        )}
      </section>

      <TrustedSendersCard settings={data.settings} save={saveCard} />
      <CompanyNamesCard settings={data.settings} save={saveCard} />
      <StatementsCard settings={data.settings} save={saveCard} />
      <PhotosCard settings={data.settings} save={saveCard} />
      <ConvertSettingsCard settings={data.settings} save={saveCard} />

      <section class="card" aria-labelledby="n-preview">
        <Heading id="n-preview" text={translate("Preview")} />
        {peopleNames && (
          <div class="banner banner-info">
            {translate("These patterns put people's names in filenames. Anyone who can see the folder will see them.")}
          </div>
        )}
        {problems.length > 0 ? (
          <ul class="reasons concerns">
            {problems.map((p, i) => (
              <li key={i}>{confine_controls(p)}</li>
            ))}
          </ul>
        ) : (
          <PreviewTable rows={rows} />
        )}
        <p class="muted small">
          {translate("Recent files are previewed from details found earlier; nothing is renamed by previewing.")}
        </p>
      </section>

      <div class="savebar" ref={savebar} role="region" aria-label={translate("Save naming rules")}>
        {/* The first reason the save is blocked, beside the button it
            disables: the whole list is in the Preview card, far below. */}
        <span class="savebar-text">
          {info ??
            (dirty && problems.length > 0
              ? confine_controls(problems[0])
              : translate(dirty ? "Unsaved changes" : "All changes saved"))}
        </span>
        <div class="actions">
          <button type="button" class="btn btn-quiet" disabled={!dirty || saving} onClick={revert}>
            {translate("Revert")}
          </button>
          <button type="button" class="btn" disabled={!dirty || saving || problems.length > 0} onClick={() => void save()}>
            {translate("Save naming rules")}
          </button>
        </div>
      </div>
    </div>
  );
}
