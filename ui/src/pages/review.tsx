// The review queue: one card per job waiting for a decision, and a banner that
// approves every suggestion sure enough at once.
import { Component, type ComponentChildren } from "preact";
import { useEffect, useLayoutEffect, useReducer, useRef, useState } from "preact/hooks";
import { error_text } from "../backend/backend";
import { useBackend } from "../backend/context";
import type { JobView, Settings } from "../backend/types";
import type { PageProps } from "../app/slots";
import { path_separator } from "../app/page_state";
import { ErrorBanner } from "../components/ErrorBanner";
import { keeping_focus } from "../components/focus";
import { NameField } from "../components/NameField";
import { ConfidenceBadge, EvidencePanel } from "../components/jobs";
import { BreakableName, Name, ShortPath, breakable_pieces, confine_controls, translate_nodes, without_controls } from "../components/text";
import { current_language } from "../i18n/language";
import { translate_message } from "../i18n/messages";
import { as_sentence, sentence_gap, sentences, translate, translate_plural } from "../i18n/translate";
import { relative_to_original_folder } from "../jobs/paths";
import { format_label } from "../jobs/presentation";
import { format_local_time } from "../jobs/time";
import { use_jobs } from "../jobs/use_jobs";
import { use_kept, use_store } from "../state/store";

// approve_all's own tolerance, so the count shown is what it will take.
const CONFIDENCE_SLACK = 1e-9;

// Jobs without a confidence never count: approve_all leaves them waiting,
// also at a threshold of 0.
export function eligible_count(jobs: Pick<JobView, "confidence">[], threshold: number): number {
  return jobs.filter((j) => typeof j.confidence === "number" && j.confidence + CONFIDENCE_SLACK >= threshold).length;
}

export function original_extension(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot < 0 ? "" : name.slice(dot + 1);
}

// The name "Keep as .{ext}" sends: null when not edited (the back end keeps
// its suggestion); otherwise the edit with the planned format's extension
// turned back into the original one.
export function keep_format_name(edit: string, edited: boolean, planned: string, originalName: string): string | null {
  if (!edited) return null;
  const ending = `.${planned}`;
  if (!edit.toLowerCase().endsWith(ending.toLowerCase())) return edit;
  const ext = original_extension(originalName);
  return edit.slice(0, edit.length - ending.length) + (ext ? `.${ext}` : "");
}

type SetError = (text: string | null) => void;

// What "Approve all" said, with the ids of the queue before it ran and of
// the queue it left (null when that could not be read).
export interface ApproveAllResult {
  text: string;
  before: ReadonlySet<number>;
  left: ReadonlySet<number> | null;
}

// Whether `jobs` is a later queue than the one the run left: one with a job
// that came since, or one that has lost a job the run left. A list read
// while the run was still going holds jobs it renamed, and is neither.
export function queue_changed(result: ApproveAllResult, jobs: readonly Pick<JobView, "id">[]): boolean {
  const { before, left } = result;
  if (left === null) return false;
  if (jobs.some((job) => !before.has(job.id) && !left.has(job.id))) return true;
  return jobs.every((job) => left.has(job.id)) && jobs.length < left.size;
}

// A card's drafts are kept under its job's id and the time the job was
// made: ids are used again once the newest row is deleted, and a draft must
// never come back on another job's card.
type KeptEdit = { text: string; basis: string | null };
const draft_key = (kind: "edit" | "company", job: Pick<JobView, "id" | "createdAt">) =>
  `review.${kind}.${job.id}@${job.createdAt}`;
const DRAFT_KEY = /^review\.(?:edit|company)\.(.+)$/;

// The name a card shows: the kept edit, otherwise the suggestion (without
// direction controls). An edit made on an earlier suggestion stays until
// the user takes the new one (`outdated` says so): a suggestion remade
// meanwhile (a company name taught on another card) must not drop what the
// user typed without asking.
function card_name(job: Pick<JobView, "proposedName">, edit: KeptEdit | null | undefined) {
  const suggested = without_controls(job.proposedName ?? "");
  const name = edit ? edit.text : suggested;
  const edited = name.trim() !== suggested;
  return { suggested, name, edited, outdated: edited && !!edit && edit.basis !== job.proposedName };
}

// The ids of the jobs whose card holds an edit of its name, redrawn as the
// user types on any card.
function use_edited_ids(jobs: JobView[]): Set<number> {
  const store = use_store();
  const [, bump] = useReducer((n: number) => n + 1, 0);
  useLayoutEffect(() => {
    const stops = jobs.map((job) => store.subscribe(draft_key("edit", job), () => bump(0)));
    return () => stops.forEach((stop) => stop());
  }, [store, jobs]);
  const ids = new Set<number>();
  for (const job of jobs) {
    if (card_name(job, store.get<KeptEdit>(draft_key("edit", job))).edited) ids.add(job.id);
  }
  return ids;
}

export function ReviewPage({ data, refresh }: PageProps) {
  const [error, setError] = useState<string | null>(null);
  const jobs = use_jobs(true, data.version, setError);
  // The cards' drafts go with their jobs once those have left the queue.
  const store = use_store();
  useEffect(() => {
    if (jobs === null) return;
    const held = new Set(jobs.map((job) => draft_key("edit", job).slice("review.edit.".length)));
    for (const key of store.keys("review.")) {
      const match = DRAFT_KEY.exec(key);
      if (match && !held.has(match[1])) store.set(key, undefined);
    }
  }, [jobs]);
  // "Approve all" under way: the names are not edited meanwhile, since an
  // edit typed now could come too late to keep its card waiting. Its
  // result stays in view after the queue has emptied, until the user acts
  // on a card or the queue changes from the one the run left: it then
  // speaks of a queue that is no longer there.
  const [approving, setApproving] = useState(false);
  const [approved, setApproved] = useState<ApproveAllResult | null>(null);
  useEffect(() => {
    if (jobs !== null && approved !== null && queue_changed(approved, jobs)) setApproved(null);
  }, [jobs, approved]);


  return (
    <div class="page">
      <header class="page-head">
        <div>
          <h1>{translate("Review")}</h1>
          <p class="muted">
            {translate(
              "Suggestions waiting for your approval: results tarnel was not certain enough to apply on its own, and everything found by Scan now. Nothing here has been renamed yet.",
            )}
          </p>
        </div>
      </header>
      <ErrorBanner text={error} />
      {jobs !== null && (jobs.length > 1 || approved !== null) && (
        <ApproveAllBanner
          jobs={jobs}
          threshold={data.settings.autoThreshold}
          result={approved}
          setResult={setApproved}
          setBusy={setApproving}
          setError={setError}
          refresh={refresh}
        />
      )}
      {jobs === null ? (
        <p class="empty">{translate("Loading…")}</p>
      ) : jobs.length === 0 ? (
        <div class="card">
          <p class="empty">{translate("Nothing to review.")}</p>
        </div>
      ) : (
        jobs.map((job) => (
          <KeptCard
            key={job.id}
            fingerprint={`${current_language()}|${data.settings.convertOriginals}|${approving}|${JSON.stringify(job)}`}
            job={job}
            approving={approving}
            settings={data.settings}
            setError={setError}
            acted={() => setApproved(null)}
            refresh={refresh}
          />
        ))
      )}
    </div>
  );
}

function ApproveAllBanner(props: {
  jobs: JobView[];
  threshold: number;
  result: ApproveAllResult | null;
  setResult: (result: ApproveAllResult | null) => void;
  setBusy: (busy: boolean) => void;
  setError: SetError;
  refresh: () => Promise<void>;
}) {
  const backend = useBackend();
  const [busy, setBusy] = useState(false);
  const { result, setResult } = props;
  // A card with an edited name waits for its own "Rename with my edit":
  // renaming it with the suggestion would drop what the user typed.
  const edited = use_edited_ids(props.jobs);
  const eligible = eligible_count(
    props.jobs.filter((job) => !edited.has(job.id)),
    props.threshold,
  );
  const pct = Math.round(props.threshold * 100);

  const approve_all = () => keeping_focus(approve_all_now);
  const approve_all_now = async () => {
    setBusy(true);
    props.setBusy(true);
    const before = new Set(props.jobs.map((job) => job.id));
    try {
      const [renamed, failed, reasons = []] = await backend.api.approveAll(props.threshold, [...edited]);
      let text = translate_plural(renamed, "Renamed {n} file.", "Renamed {n} files.");
      if (failed !== 0) {
        text = sentences(text, translate("{n} could not be renamed and are still listed.", { n: failed }));
        // And why: a reason that stopped them all is said as it is; each of
        // several says how many it stopped.
        // The back end names the most frequent few; the files the others
        // stopped are counted too, so that every one is accounted for.
        const why =
          reasons.length === 1 && reasons[0][1] === failed
            ? [as_sentence(error_text(reasons[0][0]))]
            : reasons.map(([reason, n]) =>
                translate("{n} of them: {reason}", { n, reason: as_sentence(error_text(reason)) }),
              );
        const told = reasons.reduce((sum, [, n]) => sum + n, 0);
        const others = failed - told;
        text = sentences(text, ...why.map(confine_controls));
        if (others > 0 && reasons.length > 0)
          text = sentences(text, translate("{n} of them for other reasons.", { n: others }));
      }
      // The queue the run left, asked after it: the result speaks of it.
      const left = await backend.api.jobs(true).then(
        (list) => new Set(list.map((job) => job.id)),
        () => null,
      );
      setResult({ text, before, left });
      props.setError(null);
    } catch (e) {
      props.setError(error_text(e));
    }
    setBusy(false);
    props.setBusy(false);
    await props.refresh();
  };

  let text: string;
  // The run can wait on a database another program holds: it says so.
  if (busy) text = translate("Approving the suggestions at {pct}% confidence or higher…", { pct });
  else if (result !== null) text = result.text;
  else if (eligible > 0)
    text = translate("{eligible} of {total} suggestions are at {pct}% confidence or higher.", {
      eligible,
      total: props.jobs.length,
      pct,
    });
  else if (eligible_count(props.jobs, props.threshold) > 0)
    text = translate("The suggestions at {pct}% confidence or higher hold your edits; rename them one at a time.", { pct });
  else text = translate("No suggestions reach {pct}% confidence; review them one at a time.", { pct });

  return (
    <div class="banner banner-info banner-row">
      <span>{text}</span>
      {eligible > 0 && (
        <button type="button" class="btn btn-sm" disabled={busy} onClick={approve_all}>
          {translate("Approve {n} at ≥ {pct}%", { n: eligible, pct })}
        </button>
      )}
    </div>
  );
}

interface CardProps {
  job: JobView;
  // "Approve all" is under way: the name is shown, not edited.
  approving: boolean;
  settings: Settings;
  setError: SetError;
  // A card's action was carried out.
  acted: () => void;
  refresh: () => Promise<void>;
}

// A reload redraws only the cards whose job, settings or language changed:
// the queue may hold hundreds. The card's own state redraws it as usual.
class KeptCard extends Component<CardProps & { fingerprint: string }> {
  shouldComponentUpdate(next: CardProps & { fingerprint: string }) {
    return next.fingerprint !== this.props.fingerprint;
  }
  render() {
    return <ReviewCard {...this.props} />;
  }
}

function ReviewCard(props: CardProps) {
  const { job, settings } = props;
  const backend = useBackend();
  // The edit is kept in the page's store with the suggestion it was made
  // on, over reloads and visits to other pages; a new suggestion is offered
  // beside it, and replaces it only when the user takes it. A direction
  // control in a suggestion another writer stored is left out.
  const [edit, keepEdit] = use_kept<KeptEdit | null>(draft_key("edit", job), null);
  const { suggested, name, edited, outdated } = card_name(job, edit);
  const setName = (text: string) => keepEdit(text === suggested ? undefined : { text, basis: job.proposedName });
  const [busy, setBusy] = useState(false);
  // The company name being typed (null: the form is closed), kept as well.
  const [company, keepCompany] = use_kept<string | null>(draft_key("company", job), null);
  const setCompany = (text: string | null) => keepCompany(text ?? undefined);
  const [why, setWhy] = useState(false);
  // An action on this card failed: its refusal may advise Retry (a file that
  // changed since it was analyzed), which this card then offers.
  const [failed, setFailed] = useState(false);
  const companyInput = useRef<HTMLInputElement>(null);


  const companyOpen = company !== null;
  useEffect(() => {
    if (companyOpen) companyInput.current?.focus();
  }, [companyOpen]);

  const blank = name.trim() === "";
  const sender = job.details?.fields?.vendor || null;
  const planned = job.details?.convert || null;
  const photo = job.fileKind === "Image";
  const ext = original_extension(job.originalName);
  const sent_name = edited ? name : null;

  const act = async (call: () => Promise<unknown>) => {
    setBusy(true);
    try {
      await call();
      props.setError(null);
      setFailed(false);
      props.acted();
    } catch (e) {
      props.setError(error_text(e));
      setFailed(true);
    }
    setBusy(false);
    await props.refresh();
  };

  const save_company = async (event: Event) => {
    event.preventDefault();
    if (company === null || company.trim() === "" || !sender || busy) return;
    const text = company;
    await act(() => backend.api.setCompanyName(sender, text));
    setCompany(null);
  };

  const inputId = `suggested-${job.id}`;
  const companyId = `company-${job.id}`;
  let plannedNote: ComponentChildren = null;
  if (planned) {
    const path = <BreakableName text={`Originals${path_separator()}${job.originalName}`} />;
    const second =
      settings.convertOriginals === "beside"
        ? photo
          ? translate("The photo stays next to it.")
          : translate("The original stays next to it.")
        : photo
          ? translate_nodes("The photo goes to {path}.", { path })
          : translate_nodes("The original goes to {path}.", { path });
    plannedNote = (
      <>
        {translate("Will be saved as {format}.", { format: format_label(planned) })}
        {sentence_gap()}
        {second}
      </>
    );
  }

  return (
    <section class="card review-card" aria-label={translate("Review {name}", { name: job.originalName })}>
      <div class="compare">
        <div class="compare-current">
          <div class="label">{translate("Current name")}</div>
          {/* Isolated by its own dir="auto", as a <bdi> is: a queue of
              hundreds of cards is drawn faster with an element less each. */}
          <div class="path breakable" dir="auto">
            {breakable_pieces(job.originalName)}
          </div>
        </div>
        <span class="arrow" aria-hidden="true">
          →
        </span>
        <div class="compare-suggested">
          <div class="label" id={`${inputId}-label`}>
            {translate("Suggested name")}
          </div>
          <NameField
            id={inputId}
            labelledBy={`${inputId}-label`}
            value={name}
            onInput={setName}
            readOnly={props.approving}
            extension={original_extension(suggested)}
          />
        </div>
      </div>
      {outdated && (
        <p class="move-note small">
          {translate_nodes("The suggestion is now {name}.", { name: <BreakableName text={suggested} /> })}{" "}
          <button type="button" class="btn btn-sm btn-quiet" disabled={props.approving} onClick={() => keepEdit(undefined)}>
            {translate("Use the new suggestion")}
          </button>
        </p>
      )}
      {job.proposedDir && (
        <p class="move-note small">
          {translate("Will be moved to")} <ShortPath path={relative_to_original_folder(job.proposedDir, job.originalPath)} />
        </p>
      )}
      {plannedNote !== null && <p class="move-note small">{plannedNote}</p>}
      <div class="review-meta">
        <ConfidenceBadge value={job.confidence} />
        {job.reason && (
          <span class="review-reason" dir="auto">
            {confine_controls(translate_message(job.reason))}
          </span>
        )}
        <span>{format_local_time(job.createdAt)}</span>
      </div>
      {/* A disclosure button rather than <details>: the engine gives every
          <details> a shadow tree of its own to style, which made styling a
          queue of hundreds of cards a third slower. The panel is drawn
          once opened. */}
      <button type="button" class="why" aria-expanded={why} onClick={() => setWhy(!why)}>
        {translate("Why this name?")}
      </button>
      {why && <EvidencePanel job={job} />}
      {company !== null && sender && (
        <form class="company-add" onSubmit={save_company}>
          <label for={companyId}>{translate_nodes("Always name {name} as", { name: <Name text={sender} /> })}</label>
          <input
            id={companyId}
            ref={companyInput}
            class="input"
            value={company}
            onInput={(e) => setCompany((e.target as HTMLInputElement).value)}
          />
          <button type="submit" class="btn btn-sm" disabled={busy || company.trim() === ""}>
            {translate("Save name")}
          </button>
          <button type="button" class="btn btn-sm btn-quiet" onClick={() => setCompany(null)}>
            {translate("Cancel")}
          </button>
        </form>
      )}
      <div class="actions">
        <button
          type="button"
          class="btn"
          disabled={busy || blank}
          onClick={() => act(() => backend.api.approve(job.id, sent_name, false))}
        >
          {edited ? translate("Rename with my edit") : translate("Approve")}
        </button>
        {sender && (
          <button
            type="button"
            class="btn btn-quiet"
            title={translate("Future files from this sender, of this type, are renamed without asking")}
            disabled={busy || blank}
            onClick={() => act(() => backend.api.approveAndTrust(job.id, sent_name))}
          >
            {translate_nodes("Approve & trust {name}", { name: <Name text={sender} /> })}
          </button>
        )}
        {sender && company === null && (
          <button
            type="button"
            class="btn btn-quiet"
            title={translate("Use a shorter or consistent name for this company in file names")}
            disabled={busy}
            onClick={() => setCompany(without_controls(sender))}
          >
            {translate("Change company name")}
          </button>
        )}
        {planned && (
          <button
            type="button"
            class="btn btn-quiet"
            title={translate("Rename it without converting (this file only)")}
            disabled={busy || blank}
            onClick={() =>
              act(() => backend.api.approve(job.id, keep_format_name(name, edited, planned, job.originalName), true))
            }
          >
            {photo ? translate("Keep as photo") : translate("Keep as .{ext}", { ext })}
          </button>
        )}
        <button type="button" class="btn btn-quiet" disabled={busy} onClick={() => act(() => backend.api.reject(job.id))}>
          {translate("Keep original name")}
        </button>
        <button type="button" class="btn btn-quiet" disabled={busy} onClick={() => act(() => backend.api.reveal(job.id))}>
          {translate("Show in folder")}
        </button>
        {failed && (
          <button type="button" class="btn btn-quiet" disabled={busy} onClick={() => act(() => backend.api.retry(job.id))}>
            {translate("Retry")}
          </button>
        )}
      </div>
    </section>
  );
}
