// The views the program's frame really shows, one line per slot, so each page
// or banner is plugged in where it is written and the frame stays testable with
// stand-ins.
import { OnboardingWizard } from "../wizard/OnboardingWizard";
import { SettingsPage } from "../settings/SettingsPage";
import { DEFAULT_SLOTS, type Slots } from "./slots";

export const APP_SLOTS: Slots = {
  wizard: OnboardingWizard,
  pages: {
    dashboard: DEFAULT_SLOTS.pages.dashboard,
    activity: DEFAULT_SLOTS.pages.activity,
    review: DEFAULT_SLOTS.pages.review,
    convert: DEFAULT_SLOTS.pages.convert,
    naming: DEFAULT_SLOTS.pages.naming,
    settings: SettingsPage,
  },
  crashReportPrompt: DEFAULT_SLOTS.crashReportPrompt,
  updateBanner: DEFAULT_SLOTS.updateBanner,
  scanBanner: DEFAULT_SLOTS.scanBanner,
  convertNotice: DEFAULT_SLOTS.convertNotice,
};
