// Path helpers for the job views. Paths are compared exactly: Linux paths are
// case-sensitive, so "Taxes" and "taxes" are two folders.
import { path_separator } from "../app/page_state";

function last_separator(path: string): number {
  return Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
}

// The text before the last separator; the whole path when there is none or
// it is the first character.
export function parent_folder(path: string): string {
  const i = last_separator(path);
  return i <= 0 ? path : path.slice(0, i);
}

export function file_name_of(path: string): string {
  return path.slice(last_separator(path) + 1);
}

function inside(path: string, folder: string): string | null {
  const sep = path_separator();
  const prefix = folder.endsWith(sep) ? folder : folder + sep;
  return path.startsWith(prefix) && path.length > prefix.length ? path.slice(prefix.length) : null;
}

// The folder relative to the original file's folder when it lies inside it
// ("Taxes/2024"), else the folder as it is.
export function relative_to_original_folder(folder: string, originalPath: string): string {
  return inside(folder, parent_folder(originalPath)) ?? folder;
}

export function moved_to_folder(job: { currentPath: string; originalPath: string }): string | null {
  const now = parent_folder(job.currentPath);
  if (now === parent_folder(job.originalPath)) return null;
  return relative_to_original_folder(now, job.originalPath);
}

// Where the kept original of a conversion lies: relative to the new file's
// folder when inside it, else its whole path.
export function original_location_text(job: { convertedFrom: string | null; currentPath: string }): string | null {
  if (!job.convertedFrom) return null;
  const rest = inside(job.convertedFrom, parent_folder(job.currentPath));
  if (rest === null) return job.convertedFrom;
  return rest.replace(/[\\/]/g, path_separator());
}
