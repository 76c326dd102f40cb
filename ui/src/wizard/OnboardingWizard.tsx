// The first-run wizard: six steps from the welcome to the summary. The choices
// are kept on a working copy of the settings taken when the wizard opens and
// stored in one save at the end; only the language and the watched folders
// take effect at once.
import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { silently, SILENT_FALLBACKS } from "../backend/api";
import { error_text } from "../backend/backend";
import { useBackend } from "../backend/context";
import { choose_folder_to_watch } from "../backend/dialogs";
import { keeping_focus } from "../components/focus";
import type { NamingPreset, Profile, Settings } from "../backend/types";
import type { AppData } from "../app/load";
import type { SaveSettings } from "../app/slots";
import type { UiKey } from "../i18n/keys";
import { ocr_language_name } from "../i18n/language_names";
import { list_text, translate, translate_label } from "../i18n/translate";
import { ErrorBanner } from "../components/ErrorBanner";
import { ProfileDescription } from "../components/examples";
import { BreakableName, ShortPath } from "../components/text";
import { Choice, Fact, is_watched, LanguageSelect, Switch } from "../settings/controls";

export const ONBOARDING_STEPS: readonly UiKey[] = [
  "Welcome",
  "Folders",
  "Naming",
  "Automation",
  "How it reads files",
  "Ready",
];

export const ONBOARDING_AUTOMATION_CHOICES: readonly { id: Settings["automationLevel"]; label: UiKey; detail: UiKey }[] = [
  {
    id: "reviewUncertain",
    label: "Automatic, with review for uncertain files",
    detail: "Recommended. Clear documents are renamed; anything less certain waits for your OK.",
  },
  {
    id: "fullyAutomatic",
    label: "Fully automatic",
    detail: "Clear documents are renamed. Uncertain ones keep their name.",
  },
  { id: "previewAll", label: "Preview everything", detail: "Nothing is renamed until you approve it." },
];

const LAST_STEP = ONBOARDING_STEPS.length - 1;
const HEADING_ID = "onb-heading";

interface Props {
  data: AppData;
  saveSettings: SaveSettings;
  refresh: () => Promise<void>;
}

export function OnboardingWizard({ data, saveSettings, refresh }: Props) {
  const backend = useBackend();
  const api = backend.api;
  const [step, setStep] = useState(0);
  // Taken once: reloads while the wizard is open never reset the choices.
  const [work, setWork] = useState<Settings>(() => structuredClone(data.settings));
  const [profiles, setProfiles] = useState<Profile[]>([]);
  const [presets, setPresets] = useState<NamingPreset[]>([]);
  const [suggested, setSuggested] = useState<string | null>(null);
  const [ocr, setOcr] = useState<string[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);

  useEffect(() => {
    let live = true;
    const keep =
      <T,>(set: (value: T) => void) =>
      (value: T) => {
        if (live) set(value);
      };
    silently(api.profiles(), SILENT_FALLBACKS.profilesInWizard).then(keep(setProfiles));
    silently(api.namingPresets(), SILENT_FALLBACKS.namingPresets).then(keep(setPresets));
    silently(api.suggestedFolder(), SILENT_FALLBACKS.suggestedFolder).then(keep(setSuggested));
    silently(api.ocrLanguages(), SILENT_FALLBACKS.ocrLanguages).then(keep(setOcr));
    return () => {
      live = false;
    };
  }, [api]);

  const { product, folders } = data;
  const name = product.name;

  // Every wizard action reloads afterwards, failed or not, so the folder list
  // and the settings on screen are the stored ones.
  const act = (run: () => Promise<unknown>) =>
    keeping_focus(async () => {
      try {
        await run();
        setError(null);
      } catch (failure) {
        setError(error_text(failure));
      }
      await refresh();
    });

  const chooseLanguage = (language: string) => {
    setWork((w) => ({ ...w, language }));
    // On the stored record, so the page switches language at once; the rest
    // of the working copy waits for the end.
    saveSettings({ language }).catch(() => {});
  };

  const finish = async (start: boolean) => {
    setSaving(true);
    await act(async () => {
      try {
        await saveSettings({
          language: work.language,
          naming: work.naming,
          automationLevel: work.automationLevel,
          startWithWindows: work.startWithWindows,
          notifications: work.notifications,
          onboarded: true,
          monitoringPaused: !start,
        });
      } finally {
        setSaving(false);
      }
    });
  };

  const watchedNone = folders.length === 0;
  const heading = (text: string, label?: string) => (
    <h1 id={HEADING_ID} aria-label={label}>
      {text}
    </h1>
  );

  const steps = [
    // Welcome
    () => (
      <>
        <img class="onb-logo" src="/logo.png" alt="" aria-hidden="true" width={64} height={64} />
        {heading(
          translate("Welcome to {name}", { name }),
          translate("Welcome to {name}", { name: `${name}, ${product.spokenName}` }),
        )}
        <p class="spoken-name" aria-hidden="true">
          {product.spokenName}
        </p>
        <p class="lead">{translate_label(product.tagline)}</p>
        <ul class="onb-points">
          <li>{translate("New downloads get clear, consistent names automatically, based on what's inside them.")}</li>
          <li>{translate("Everything happens on this computer. Your documents are never uploaded.")}</li>
          <li>{translate("No account, no subscription, no cloud service.")}</li>
          <li>{translate("Nothing is ever overwritten or deleted, and every rename can be undone.")}</li>
        </ul>
        <LanguageSelect id="onb-language" value={work.language} onChoose={chooseLanguage} />
      </>
    ),
    // Folders
    () => (
      <>
        {heading(translate("Which folders should {name} watch?", { name }))}
        <p class="muted">
          {translate("Only the folders you choose are watched, never the whole computer. Most people start with Downloads.")}
        </p>
        {suggested !== null && !is_watched(folders, suggested) && (
          <div class="suggest card-row">
            <ShortPath path={suggested} />
            <button type="button" class="btn btn-sm" onClick={() => act(() => api.addFolder(suggested))}>
              {translate("Add Downloads")}
            </button>
          </div>
        )}
        {!watchedNone && (
          <ul class="folder-list compact">
            {folders.map((f) => (
              <li key={f.id}>
                <ShortPath path={f.path} />
                <button type="button" class="btn btn-sm btn-quiet" onClick={() => act(() => api.removeFolder(f.id))}>
                  {translate("Remove")}
                </button>
              </li>
            ))}
          </ul>
        )}
        <div>
          <button
            type="button"
            class="btn btn-quiet"
            onClick={() =>
              act(async () => {
                const path = await choose_folder_to_watch(backend);
                if (path !== null) await api.addFolder(path);
              })
            }
          >
            {translate("Choose another folder…")}
          </button>
        </div>
      </>
    ),
    // Naming
    () => (
      <>
        {heading(translate("How should files be named?"))}
        <div class="profile-grid">
          {profiles.map((p) => {
            const pressed = work.naming.profile === p.id;
            return (
              <button
                type="button"
                key={p.id}
                class={pressed ? "profile profile-btn profile-current" : "profile profile-btn"}
                aria-pressed={pressed}
                onClick={() => setWork((w) => ({ ...w, naming: structuredClone(p.rules) }))}
              >
                <span class="choice-label">{translate_label(p.name)}</span>
                <span class="muted small">
                  <ProfileDescription text={p.description} />
                </span>
              </button>
            );
          })}
        </div>
        {work.naming.profile === "general" && presets.length > 0 && (
          <div role="radiogroup" aria-labelledby="onb-name-style">
            <p class="label" id="onb-name-style">
              {translate("Name style")}
            </p>
            <div class="choice-list">
              {presets.map((p) => (
                <Choice
                  key={p.id}
                  name="onb-preset"
                  checked={work.naming.defaultTemplate === p.template}
                  onSelect={() => setWork((w) => ({ ...w, naming: { ...w.naming, defaultTemplate: p.template } }))}
                  label={translate_label(p.label)}
                >
                  <span class="choice-example">
                    <BreakableName text={p.example} />
                  </span>
                </Choice>
              ))}
            </div>
          </div>
        )}
        <p class="muted small">{translate("You can fine-tune everything later on the Naming page.")}</p>
      </>
    ),
    // Automation
    () => (
      <>
        {heading(translate("How much should happen automatically?"))}
        <div class="choice-list" role="radiogroup" aria-labelledby={HEADING_ID}>
          {ONBOARDING_AUTOMATION_CHOICES.map((c) => (
            <Choice
              key={c.id}
              name="onb-automation"
              checked={work.automationLevel === c.id}
              onSelect={() => setWork((w) => ({ ...w, automationLevel: c.id }))}
              label={translate(c.label)}
            >
              <span class="muted small">{translate(c.detail)}</span>
            </Choice>
          ))}
        </div>
      </>
    ),
    // How it reads files
    () => (
      <>
        {heading(translate("How {name} reads your files", { name }))}
        <ul class="onb-points">
          <li>
            {translate(
              "Built-in rules find dates, totals, companies, and document types in PDFs, Word, Excel, text files, and photos. Nothing to download.",
            )}
          </li>
          <li>
            {translate("Scanned documents and screenshots are read with Tesseract OCR on this computer.")}
            <span class="muted block">
              {ocr === null
                ? translate("Checking installed OCR languages…")
                : ocr.length > 0
                  ? translate("OCR languages on this computer: {list}", { list: list_text(ocr.map(ocr_language_name)) })
                  : translate("No OCR languages are installed. Install a Tesseract language pack (for example tesseract-ocr-eng).")}
            </span>
          </li>
          <li>{translate("No AI model and no internet connection are used to read your documents.")}</li>
        </ul>
        <Switch
          label={translate("Start {name} when I sign in", { name })}
          checked={work.startWithWindows}
          onChange={(on) => setWork((w) => ({ ...w, startWithWindows: on }))}
          explain={translate("It runs quietly in the system tray so new downloads are handled even when the window is closed.")}
        />
        <Switch
          label={translate("Notify me when files need my attention")}
          checked={work.notifications}
          onChange={(on) => setWork((w) => ({ ...w, notifications: on }))}
          explain={translate("Never for every successful rename.")}
        />
      </>
    ),
    // Ready
    () => {
      const profile = profiles.find((p) => p.id === work.naming.profile);
      const automation = ONBOARDING_AUTOMATION_CHOICES.find((c) => c.id === work.automationLevel);
      return (
        <>
          {heading(translate("Ready to go"))}
          <dl class="facts">
            <Fact label={translate("Watching")}>
              {watchedNone ? (
                <span class="muted">{translate("No folders yet")}</span>
              ) : (
                folders.map((f) => (
                  <div key={f.id}>
                    <ShortPath path={f.path} />
                  </div>
                ))
              )}
            </Fact>
            <Fact label={translate("Naming")}>{profile ? translate_label(profile.name) : translate("General")}</Fact>
            <Fact label={translate("Automation")}>{automation ? translate(automation.label) : work.automationLevel}</Fact>
            <Fact label={translate("Privacy")}>{translate("Everything stays on this computer.")}</Fact>
          </dl>
          <p class="muted small">
            {translate("Files already in these folders are left alone. To get suggestions for them, use Scan now in Settings.")}
          </p>
        </>
      );
    },
  ];

  // Each step opens at its top.
  const body = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    if (body.current) body.current.scrollTop = 0;
  }, [step]);

  const blockedOnFolders = step === 1 && watchedNone;
  return (
    <div class="onboarding">
      <div class="onb-card" role="dialog" aria-labelledby={HEADING_ID}>
        <ol class="onb-steps" aria-label={translate("Setup steps")}>
          {ONBOARDING_STEPS.map((title, i) => (
            <li key={title} class={i < step ? "done" : undefined} aria-current={i === step ? "step" : undefined}>
              {translate(title)}
            </li>
          ))}
        </ol>
        <ErrorBanner text={error} />
        {/* Only the step scrolls: the step list above and the buttons below stay in view. */}
        <div class="onb-body" ref={body}>
          {steps[step]()}
        </div>
        <div class="onb-nav">
          {step === 0 ? (
            <button type="button" class="btn btn-link" disabled={saving} onClick={() => finish(false)}>
              {translate("Set up later")}
            </button>
          ) : (
            <button type="button" class="btn btn-quiet" disabled={saving} onClick={() => setStep(step - 1)}>
              {translate("Back")}
            </button>
          )}
          {step < LAST_STEP ? (
            <button type="button" class="btn" disabled={blockedOnFolders} onClick={() => keeping_focus(() => setStep(step + 1))}>
              {blockedOnFolders ? translate("Add a folder to continue") : translate("Next")}
            </button>
          ) : (
            <button type="button" class="btn" disabled={saving || watchedNone} onClick={() => finish(true)}>
              {translate("Start watching")}
            </button>
          )}
        </div>
      </div>
    </div>
  );
}
