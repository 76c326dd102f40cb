// Every dialog the page opens, with its translated title and options. Each
// resolves with the chosen path (or paths), or null when the user cancels; a
// cancelled dialog ends the action without a message.
import { translate } from "../i18n/translate";
import type { Backend } from "./backend";

const first = (chosen: string | string[] | null): string | null => (Array.isArray(chosen) ? chosen[0] ?? null : chosen);

export function choose_folder_to_watch(backend: Backend): Promise<string | null> {
  return backend.open({ title: translate("Choose a folder to watch"), directory: true, multiple: false }).then(first);
}

export function choose_destination_folder(backend: Backend): Promise<string | null> {
  return backend.open({ title: translate("Choose a destination folder"), directory: true, multiple: false }).then(first);
}

export function choose_files_to_convert(backend: Backend): Promise<string[] | null> {
  return backend
    .open({ title: translate("Choose files to convert"), directory: false, multiple: true })
    .then((chosen) => (chosen === null ? null : Array.isArray(chosen) ? chosen : [chosen]));
}

export function choose_year_export_parent(backend: Backend, year: number): Promise<string | null> {
  return backend
    .open({ title: translate("Choose where to put the {year} folder", { year }), directory: true, multiple: false })
    .then(first);
}

export function choose_naming_import(backend: Backend): Promise<string | null> {
  return backend
    .open({
      title: translate("Import naming configuration"),
      directory: false,
      multiple: false,
      filters: [{ name: "JSON", extensions: ["json"] }],
    })
    .then(first);
}

export function choose_naming_export(backend: Backend): Promise<string | null> {
  return backend.save({
    title: translate("Export naming configuration"),
    defaultPath: "tarnel-naming.json",
    filters: [{ name: "JSON", extensions: ["json"] }],
  });
}

export function choose_history_export(backend: Backend): Promise<string | null> {
  return backend.save({
    title: translate("Export activity history"),
    defaultPath: "tarnel-history.csv",
    filters: [{ name: "CSV", extensions: ["csv"] }],
  });
}
