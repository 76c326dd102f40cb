// Converting files the user picks or drops, apart from the watched folders:
// the selection, the formats that suit it, and the results.
//
// The selection, the results and the batch live in the page's store, not in
// the view: a batch runs on while the user visits other pages, holds the web
// view until its last file is answered, and its rows are there on return.
// Files dropped or chosen while a batch runs join the selection for the next
// run: the batch took its files when it started, and leaves the rest. The
// card judges only those waiting files: a file of the batch may already be
// in Originals, and judged again it would read as one that cannot be
// converted. A One PDF that fails made nothing, so its images stay selected,
// the one that stopped it marked, for the user to remove or replace.
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "preact/hooks";
import { error_text } from "../backend/backend";
import { useBackend } from "../backend/context";
import { choose_files_to_convert } from "../backend/dialogs";
import type { ConvertOptions, ConvertOutcome, NotConvertible, TargetFormat } from "../backend/types";
import type { PageProps } from "../app/slots";
import { sentence_gap, translate, translate_label, translate_plural } from "../i18n/translate";
import { translate_message } from "../i18n/messages";
import { file_name_of } from "../jobs/paths";
import { format_label, recycle_bin_text } from "../jobs/presentation";
import { ErrorBanner } from "../components/ErrorBanner";
import { BreakableName, confine_controls } from "../components/text";
import { use_kept, use_store } from "../state/store";

export interface ConvertResultRow {
  key: string;
  // A file's name, or (counted) a label such as "2 images" that is no path.
  name: string;
  counted?: boolean;
  state: "working" | "done" | "skipped" | "error" | "undone";
  outcome?: ConvertOutcome;
  message?: string;
}

// The selection with each new path appended once, in the order given; in
// time proportional to the two lists, as a selection may hold thousands.
export function add_paths(selection: readonly string[], paths: readonly string[]): string[] {
  const next = [...selection];
  const held = new Set(selection);
  for (const path of paths) {
    if (held.has(path)) continue;
    held.add(path);
    next.push(path);
  }
  return next;
}

// How many Convert pages take their own drops now. Between the switch to
// Convert and its listener being in place the frame still takes them, so
// that a drop in that moment reaches the selection all the same.
let drop_takers = 0;
export const convert_takes_drops = () => drop_takers > 0;

const NO_PATHS: string[] = [];
const NO_ROWS: ConvertResultRow[] = [];

// What a file's line says after its name.
function file_label(file: { kind: string | null; problem: NotConvertible | null }): string {
  if (file.kind !== null) return translate_label(file.kind);
  if (file.problem === "gone") return translate("The file is gone");
  if (file.problem === "folder") return translate("A folder is not a file to convert");
  return translate("Can't be converted");
}

// The failure of a call as the back end wrote it, before any translation.
function failure_text(failure: unknown): string {
  if (typeof failure === "string") return failure;
  return failure instanceof Error ? failure.message : String(failure);
}

// The images of `files` that a failed One PDF names: the back end puts the
// name of the image that stopped it first, in quotation marks
// (naming_the_image in src/convert/images.h). Two images of one name in
// different folders are both marked: either may be the one.
export function images_named(failure: string, files: readonly { path: string; name: string }[]): string[] {
  return files.filter((file) => failure.startsWith(`“${file.name}”: `)).map((file) => file.path);
}

export function ConvertPage({ data, refresh }: PageProps) {
  const backend = useBackend();
  const api = backend.api;
  const store = use_store();
  const [selection, keepSelection] = use_kept("convert.selection", NO_PATHS);
  const [options, setOptions] = useState<ConvertOptions | null>(null);
  // The selection `options` answers for: until the answer for the current
  // one is in, the card says the files are being looked at.
  const [optionsFor, setOptionsFor] = useState<string[] | null>(null);
  const [results, setResults] = use_kept("convert.results", NO_ROWS);
  // The paths of the batch under way, none when no batch runs.
  const [batch, keepBatch] = use_kept<string[] | null>("convert.running", null);
  const busy = batch !== null;
  // The images that stopped the last One PDF, marked while they are selected.
  const [stopped, keepStopped] = use_kept("convert.stopped", NO_PATHS);
  const [dragOver, setDragOver] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const runs = useRef(0);
  // Read by the drop handler and by a second click before the page redraws.
  const running = () => Array.isArray(store.get("convert.running"));
  // The files the card judges and the next run takes: those of the
  // selection that the batch under way did not take. The files the card
  // judged last are the same list again (a failed One PDF's images, back
  // once its batch ends), so that they are not looked at again meanwhile.
  const waiting = useMemo(() => {
    const taken = new Set(batch ?? []);
    const next = taken.size === 0 ? selection : selection.filter((path) => !taken.has(path));
    const same = optionsFor !== null && optionsFor.length === next.length && next.every((path, i) => path === optionsFor[i]);
    return same ? optionsFor : next;
  }, [selection, batch, optionsFor]);

  const setSelection = (change: (current: string[]) => string[]) =>
    keepSelection((current) => {
      const next = change(current);
      return next.length > 0 ? next : undefined;
    });
  const add = (paths: string[]) => setSelection((current) => add_paths(current, paths));
  // A removed image takes its mark along: chosen again, it may be another file.
  const remove = (path: string) => {
    setSelection((current) => current.filter((p) => p !== path));
    keepStopped((current) => {
      const next = current.filter((p) => p !== path);
      return next.length > 0 ? next : undefined;
    });
  };

  useLayoutEffect(() => {
    const stop = backend.onDragDrop((event) => {
      if (event.type === "enter" || event.type === "over") setDragOver(true);
      else if (event.type === "leave") setDragOver(false);
      else if (event.type === "drop") {
        setDragOver(false);
        add(event.paths);
      }
    });
    drop_takers += 1;
    return () => {
      drop_takers -= 1;
      stop();
    };
  }, []);

  useEffect(() => {
    if (waiting.length === 0 || waiting === optionsFor) return;
    let current = true;
    api.convertOptions(waiting).then(
      (answer) => {
        if (!current) return;
        setOptions(answer);
        setOptionsFor(waiting);
      },
      (e) => current && setError(error_text(e)),
    );
    return () => {
      current = false;
    };
  }, [waiting]);

  const choose = async () => {
    try {
      const paths = await choose_files_to_convert(backend);
      if (paths) add(paths);
    } catch (e) {
      setError(error_text(e));
    }
  };

  const update = (key: string, change: Partial<ConvertResultRow>) =>
    setResults((rows) => rows.map((row) => (row.key === key ? { ...row, ...change } : row)));

  // The failure as the back end wrote it, or null once converted.
  const convert_one = async (key: string, paths: string[], format: string): Promise<string | null> => {
    try {
      update(key, { state: "done", outcome: await api.convertFiles(paths, format) });
      return null;
    } catch (e) {
      update(key, { state: "error", message: error_text(e) });
      return failure_text(e);
    }
  };

  const run = async (format: TargetFormat | "one-pdf") => {
    if (!options || running()) return;
    const ended = store.begin_work();
    const paths = options.files.map((file) => file.path);
    keepBatch(paths);
    keepStopped(undefined);
    setError(null);
    const stamp = `${Date.now()}-${runs.current++}`;
    // The run's files stay selected: a failed One PDF made nothing of them.
    let kept = false;
    if (format === "one-pdf") {
      const key = stamp;
      setResults((rows) => [{ key, name: translate("{n} images", { n: paths.length }), counted: true, state: "working" }, ...rows]);
      const failure = await convert_one(key, paths, "pdf");
      if (failure !== null) {
        kept = true;
        const named = images_named(failure, options.files);
        if (named.length > 0) keepStopped(named);
      }
    } else {
      const files = options.files;
      const rows: ConvertResultRow[] = files.map((f, i) => ({ key: `${stamp}-${i}`, name: f.name, state: "working" }));
      setResults((existing) => [...rows, ...existing]);
      for (const [i, file] of files.entries()) {
        const key = rows[i].key;
        if (file.formats.some((f) => f.id === format.id)) await convert_one(key, [file.path], format.id);
        else
          update(key, {
            state: "skipped",
            message: translate("Already {format}; left as it is.", { format: format_label(format.id) }),
          });
      }
    }
    // What was dropped meanwhile stays for the next run.
    if (!kept) {
      const ran = new Set(paths);
      setSelection((current) => current.filter((path) => !ran.has(path)));
    }
    keepBatch(undefined);
    ended();
    await refresh();
  };

  const undo = async (row: ConvertResultRow) => {
    try {
      await api.undo(row.outcome!.jobId);
      update(row.key, { state: "undone" });
    } catch (e) {
      setError(error_text(e));
    }
    await refresh();
  };

  const reveal = (row: ConvertResultRow) => api.reveal(row.outcome!.jobId).catch((e) => setError(error_text(e)));

  // An emptied selection hides its card in the same drawing.
  const files = waiting.length === 0 ? [] : (options?.files ?? []);
  const looking = waiting.length > 0 && optionsFor !== waiting;
  const spreadsheet = files.some((f) => f.kind === "Spreadsheet");
  const unconvertible = files.filter((f) => f.kind === null).length;
  const marked = new Set(stopped);
  const stopper = files.some((f) => marked.has(f.path));
  return (
    <div class="page">
      <header class="page-head">
        <div>
          <h1>{translate("Convert")}</h1>
          <p class="muted">
            {translate(
              "Save documents in another format: select, convert, done. The new file goes in the original's folder; nothing is overwritten.",
            )}
            {sentence_gap()}
            {/* What the "original file" setting does, so the lead agrees with it. */}
            {data.settings.convertOriginals === "originals"
              ? translate("The original goes to Originals.")
              : translate("The original stays next to it.")}
          </p>
        </div>
      </header>
      <ErrorBanner text={error} />
      <section
        class={`card drop-area${dragOver ? " drop-over" : ""}`}
        aria-label={translate("Files to convert")}
      >
        <div class="drop-title">{translate("Drop files here")}</div>
        <div>
          <button type="button" class="btn btn-quiet" onClick={choose}>
            {translate("Choose files…")}
          </button>
        </div>
        <p class="muted small">{translate("Photos and scans, PDFs, spreadsheets, documents and text files.")}</p>
      </section>
      {looking && (
        <section class="card" aria-busy="true">
          <h2 class="card-title">{translate_plural(waiting.length, "{n} file", "{n} files")}</h2>
          <p class="muted">{translate("Loading…")}</p>
        </section>
      )}
      {!looking && options && files.length > 0 && (
        <section class="card">
          <h2 class="card-title">{translate_plural(files.length, "{n} file", "{n} files")}</h2>
          {files.map((file) => (
            <div class={`card-row convert-file-row${marked.has(file.path) ? " convert-file-stopped" : ""}`} key={file.path}>
              <span class="convert-file">
                <span title={confine_controls(file.path)}>
                  <BreakableName text={file.name} />
                </span>{" "}
                <span class="muted small">
                  {"· "}
                  {file_label(file)}
                </span>
                {marked.has(file.path) && (
                  <span class="field-error small">
                    {" · "}
                    {translate("This image stopped the PDF")}
                  </span>
                )}
              </span>
              <button
                type="button"
                class="btn btn-sm btn-quiet"
                aria-label={translate("Remove {name}", { name: file.name })}
                disabled={busy}
                onClick={() => remove(file.path)}
              >
                ×
              </button>
            </div>
          ))}
          {unconvertible === files.length ? null : (
            <>
              <div class="label">{translate("Convert to")}</div>
              {options.common.length === 0 && !options.onePdf ? (
                <p class="muted">
                  {unconvertible > 0
                    ? translate("Remove the files that can't be converted to convert the rest.")
                    : translate("These files can't be converted to the same format. Convert them separately.")}
                </p>
              ) : (
                <div class="format-row">
                  {options.common.map((format) => (
                    <button type="button" key={format.id} class="btn format-btn" disabled={busy} onClick={() => run(format)}>
                      {translate_label(format.label)} <span class="format-ext">.{format.ext}</span>
                    </button>
                  ))}
                  {options.onePdf && (
                    <button type="button" class="btn format-btn" disabled={busy} onClick={() => run("one-pdf")}>
                      {translate("One PDF")} <span class="format-ext">.pdf</span>
                    </button>
                  )}
                </div>
              )}
              {stopper && (
                <p class="field-error">
                  {translate("Remove or replace the marked image, then press “{button}” again.", { button: translate("One PDF") })}
                </p>
              )}
              <p class="muted small">
                {data.settings.convertOriginals === "originals"
                  ? translate("The original goes to Originals, next to the new file.")
                  : translate("The original stays next to the new file.")}
                {spreadsheet && sentence_gap() + translate("Values carry over; colours, formulas and charts don't.")}
              </p>
            </>
          )}
        </section>
      )}
      {/* A run that made nothing is not listed as converted. */}
      {(["Converted", "Not converted"] as const).map((title) => {
        const rows = results.filter((row) => (row.state === "error" || row.state === "skipped") === (title === "Not converted"));
        return (
          rows.length > 0 && (
            <section class="card" key={title}>
              <h2 class="card-title">{translate(title)}</h2>
              <div class="convert-results">
                {rows.map((row) => (
                  <div class="convert-result" key={row.key}>
                    {row.counted ? (
                      <span>{row.name}</span>
                    ) : (
                      <span class="path">
                        <BreakableName text={row.name} />
                      </span>
                    )}
                    {row.state === "working" && <span class="muted">{translate("Converting…")}</span>}
                    {row.state === "done" && (
                      <span class="new-name">
                        {"→ "}
                        {row.outcome!.outputs.flatMap((output, i) => [
                          i > 0 ? ", " : null,
                          <BreakableName key={i} text={file_name_of(output)} />,
                        ])}
                      </span>
                    )}
                    {/* Where the original is when it is not where the lead
                        said it goes, and why. */}
                    {row.state === "done" && row.outcome!.note && (
                      <span class="muted small convert-note">{confine_controls(translate_message(row.outcome!.note))}</span>
                    )}
                    {row.state === "undone" && (
                      <span class="muted">
                        {translate("Undone. The original is back and the new file is in {bin}.", { bin: recycle_bin_text() })}
                      </span>
                    )}
                    {row.state === "error" && <span class="field-error">{row.message}</span>}
                    {row.state === "skipped" && <span class="muted">{row.message}</span>}
                    {row.state === "done" && (
                      <div class="actions">
                        <button type="button" class="btn btn-sm btn-quiet" onClick={() => reveal(row)}>
                          {translate("Show in folder")}
                        </button>
                        <button type="button" class="btn btn-sm btn-quiet" onClick={() => undo(row)}>
                          {translate("Undo")}
                        </button>
                      </div>
                    )}
                  </div>
                ))}
              </div>
            </section>
          )
        );
      })}
    </div>
  );
}
