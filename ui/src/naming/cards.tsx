// The naming page's cards whose changes take effect at once: each change
// saves one key through the page-wide settings queue, never the naming
// working copy, and shows the stored value until the reload after the save.
import type { ComponentChildren } from "preact";
import type { SaveSettings } from "../app/slots";
import type { Settings } from "../backend/types";
import type { UiKey } from "../i18n/keys";
import { translate_doc_type } from "../i18n/messages";
import { translate } from "../i18n/translate";
import { add_company_name, without_entry } from "./checks";
import { ExampleText } from "../components/examples";
import { Name, confine_controls } from "../components/text";
import { use_kept } from "../state/store";

export interface CardProps {
  settings: Settings;
  // Saves the change; resolves true when it was stored (a failure is shown
  // in the page's banner by the page).
  save: (change: Parameters<SaveSettings>[0]) => Promise<boolean>;
}

function Card({ id, title, children }: { id: string; title: UiKey; children: preact.ComponentChildren }) {
  return (
    <section class="card" aria-labelledby={id}>
      <h2 class="card-title" id={id}>
        {translate(title)}
      </h2>
      {children}
    </section>
  );
}

function Switch({
  checked,
  text,
  explain,
  onChange,
}: {
  checked: boolean;
  text: string;
  explain: ComponentChildren;
  onChange: (checked: boolean) => void;
}) {
  return (
    <label class="switch-row">
      <input
        type="checkbox"
        role="switch"
        checked={checked}
        onChange={(e) => {
          const box = e.currentTarget as HTMLInputElement;
          const wanted = box.checked;
          // The stored value stays on screen until the save is reloaded.
          box.checked = checked;
          onChange(wanted);
        }}
      />
      <span>
        {text}
        <br />
        <span class="muted small">{explain}</span>
      </span>
    </label>
  );
}

export function TrustedSendersCard({ settings, save }: CardProps) {
  const shown = settings.trustedSenders;
  return (
    <Card id="n-trusted" title="Trusted senders">
      <p class="muted small">
        {translate(
          "Added with “Approve & trust” in Review. Matching documents are renamed without asking (other safety checks still apply).",
        )}
      </p>
      {shown.length === 0 ? (
        <p class="muted">{translate("None yet.")}</p>
      ) : (
        <ul class="folder-list compact">
          {shown.map((sender, i) => (
            <li key={i}>
              <span>
                <Name text={sender.organization} /> <span class="muted">{`· ${confine_controls(translate_doc_type(sender.documentType))}`}</span>
              </span>
              <button
                type="button"
                class="btn btn-quiet btn-sm"
                aria-label={translate("Stop trusting {name}", { name: sender.organization })}
                onClick={() => void save((current) => ({ trustedSenders: without_entry(current.trustedSenders, shown, i) }))}
              >
                {translate("Remove")}
              </button>
            </li>
          ))}
        </ul>
      )}
    </Card>
  );
}

// The pair being typed is kept in the page's store until it is added.
const NO_COMPANY = { found: "", name: "" };

export function CompanyNamesCard({ settings, save }: CardProps) {
  const [typed, setTyped] = use_kept("naming.company", NO_COMPANY);
  const { found, name } = typed;
  const type = (change: Partial<typeof NO_COMPANY>) =>
    setTyped((current) => {
      const next = { ...current, ...change };
      return next.found === "" && next.name === "" ? undefined : next;
    });
  const shown = settings.companyNames;
  const blank = found.trim() === "" || name.trim() === "";
  const add = async () => {
    if (blank) return;
    const ok = await save((current) => ({ companyNames: add_company_name(current.companyNames, found, name)! }));
    if (ok) setTyped(undefined);
  };
  return (
    <Card id="n-companies" title="Company names">
      <p class="muted small">
        {translate(
          "Use one short name for a company, whatever its documents print: for example RBC instead of Royal Bank of Canada. Applies to new files and to suggestions waiting in Review. You can also set one from Review.",
        )}
      </p>
      {shown.length === 0 ? (
        <p class="muted">{translate("None yet.")}</p>
      ) : (
        <ul class="folder-list compact">
          {shown.map((entry, i) => (
            <li key={i}>
              <span>
                <Name text={entry.found} /> <span class="muted">→</span> <Name text={entry.name} />
              </span>
              <button
                type="button"
                class="btn btn-quiet btn-sm"
                aria-label={translate("Remove company name {name}", { name: entry.found })}
                onClick={() => void save((current) => ({ companyNames: without_entry(current.companyNames, shown, i) }))}
              >
                {translate("Remove")}
              </button>
            </li>
          ))}
        </ul>
      )}
      <div class="company-add">
        <input
          class="input"
          placeholder={translate("Name found in documents")}
          aria-label={translate("Name found in documents")}
          value={found}
          onInput={(e) => type({ found: (e.currentTarget as HTMLInputElement).value })}
        />
        <span aria-hidden="true">→</span>
        <input
          class="input"
          placeholder={translate("Name to use")}
          aria-label={translate("Name to use")}
          value={name}
          onInput={(e) => type({ name: (e.currentTarget as HTMLInputElement).value })}
          onKeyDown={(e) => {
            if (e.key === "Enter") void add();
          }}
        />
        <button type="button" class="btn btn-sm" disabled={blank} onClick={() => void add()}>
          {translate("Add name")}
        </button>
      </div>
    </Card>
  );
}

export function StatementsCard({ settings, save }: CardProps) {
  return (
    <Card id="n-statements" title="Statements">
      <Switch
        checked={settings.statementAccountDigits}
        text={translate("Add the last 4 digits of the account or card to statement names")}
        explain={
          <ExampleText
            text="For example {example}. Useful when you have two accounts of the same kind at one bank. Only the last 4 digits are used, never the full number."
            example="2026-10_RBC_Chequing_4821_Statement.pdf"
          />
        }
        onChange={(on) => void save({ statementAccountDigits: on })}
      />
    </Card>
  );
}

export function PhotosCard({ settings, save }: CardProps) {
  const example = `2026-11-02_Costco_Receipt_142.37.${settings.convertPhotos ? "pdf" : "jpg"}`;
  return (
    <Card id="n-photos" title="Photos">
      <Switch
        checked={settings.readPhotoDocuments}
        text={translate("Read photos of receipts and documents")}
        explain={
          <ExampleText
            text="A photo of a receipt, invoice or other document is named by what it says, such as {example}. Other photos keep their date-taken name. Photos are read on your computer."
            example={example}
          />
        }
        onChange={(on) => void save({ readPhotoDocuments: on })}
      />
    </Card>
  );
}

const ORIGINALS_CHOICES: { value: Settings["convertOriginals"]; text: UiKey }[] = [
  { value: "originals", text: "Move to an Originals folder" },
  { value: "beside", text: "Leave it next to the new file" },
];

// convertWord has no control here; the queue sends its stored value back.
export function ConvertSettingsCard({ settings, save }: CardProps) {
  return (
    <Card id="n-convert" title="Convert">
      <Switch
        checked={settings.convertPhotos}
        text={translate("Photos and scans of documents → PDF")}
        explain={
          <ExampleText
            text="When a photo, scan or screenshot is recognized as a document (a receipt, an invoice…), it is saved as a PDF with its new name: {example}. Photos that aren't documents are never touched."
            example="IMG_2291.HEIC → 2026-11-02_Costco_Receipt_142.37.pdf"
          />
        }
        onChange={(on) => void save({ convertPhotos: on })}
      />
      <Switch
        checked={settings.convertSpreadsheets}
        text={translate("Old spreadsheets → Excel (.xlsx)")}
        explain={translate("For .xls and .ods files. Values carry over; colours, formulas and charts don't.")}
        onChange={(on) => void save({ convertSpreadsheets: on })}
      />
      <div class="field">
        <span class="label" id="convert-originals-label">
          {translate("The original file")}
        </span>
        <div class="segmented" role="radiogroup" aria-labelledby="convert-originals-label">
          {ORIGINALS_CHOICES.map((choice) => (
            <label key={choice.value}>
              <input
                type="radio"
                name="convert-originals"
                value={choice.value}
                checked={settings.convertOriginals === choice.value}
                onChange={(e) => {
                  // The stored choice stays selected until the save is reloaded.
                  const group = (e.currentTarget as HTMLInputElement).closest(".segmented")!;
                  for (const radio of group.querySelectorAll("input")) radio.checked = radio.value === settings.convertOriginals;
                  void save({ convertOriginals: choice.value });
                }}
              />
              {translate(choice.text)}
            </label>
          ))}
        </div>
      </div>
      <p class="muted small">
        {translate(
          "Nothing is deleted. Undo in Activity puts the original back. Any other conversion: Convert… on a file, or the Convert page.",
        )}
      </p>
    </Card>
  );
}
