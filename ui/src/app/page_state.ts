// Page-wide values the frame sets on every load: the platform the back end
// runs on, and the colour theme.
import type { Theme } from "../backend/types";

let platform = "linux";

export function set_platform(value: string): void {
  platform = value;
}

export function is_macos(): boolean {
  return platform === "macos";
}

export function path_separator(): string {
  return platform === "windows" ? "\\" : "/";
}

// "system" leaves the choice to the system's colour-scheme preference, which
// the style sheet follows live; "light" and "dark" override it.
export function apply_theme(theme: Theme | string): void {
  const root = document.documentElement;
  if (theme === "system") root.removeAttribute("data-theme");
  else root.setAttribute("data-theme", theme);
}
