// Where the focus goes once an action pressed on a control is over. A
// control disabled while its action runs, or taken away by it (the Undo of a
// row just undone, the offer to add Downloads once added), drops the focus,
// and the page's body gets it: a keyboard user starts again from the top of
// the page. The focus goes back to the control when it is there and enabled
// again, else to the first enabled control of the nearest group that held it
// (its row, card or step), else it is left where it is.

const GROUPS = ".card-row, li, .banner, .card, section, .onb-nav, .onboarding";
const CONTROLS = "button:not([disabled]), [href], input:not([disabled]), select:not([disabled]), [tabindex]:not([tabindex='-1'])";

function lost(): boolean {
  const active = document.activeElement;
  return active === null || active === document.body;
}

// The groups around `el`, nearest first: taken before the action, since a
// group it takes away no longer knows the ones it was in.
function groups_of(el: HTMLElement): HTMLElement[] {
  const groups: HTMLElement[] = [];
  for (let at = el.parentElement?.closest<HTMLElement>(GROUPS); at; at = at.parentElement?.closest<HTMLElement>(GROUPS))
    groups.push(at);
  return groups;
}

function give_back(from: HTMLElement, groups: HTMLElement[]) {
  if (!lost()) return;
  if (from.isConnected && !(from as HTMLButtonElement).disabled) {
    from.focus();
    return;
  }
  for (const scope of groups) {
    if (!scope.isConnected) continue;
    const control = scope.querySelector<HTMLElement>(CONTROLS);
    if (control) {
      control.focus();
      return;
    }
  }
}

// Runs `action`, pressed on the control that has the focus now, and gives
// the focus back as above once the page has drawn what the action left.
export async function keeping_focus<T>(action: () => Promise<T> | T): Promise<T> {
  const active = document.activeElement;
  const from = active instanceof HTMLElement && active !== document.body ? active : null;
  const groups = from ? groups_of(from) : [];
  try {
    return await action();
  } finally {
    // After the renders the action's last state changes scheduled.
    if (from) setTimeout(() => give_back(from, groups), 0);
  }
}
