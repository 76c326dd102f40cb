// The views the program's frame really shows, one line per slot, so each page
// or banner is plugged in where it is written and the frame stays testable with
// stand-ins.
import { ActivityPage } from "../pages/activity";
import { ConvertPage } from "../pages/convert";
import { ReviewPage } from "../pages/review";
import { DEFAULT_SLOTS, type Slots } from "./slots";

export const APP_SLOTS: Slots = {
  wizard: DEFAULT_SLOTS.wizard,
  pages: {
    dashboard: DEFAULT_SLOTS.pages.dashboard,
    activity: ActivityPage,
    review: ReviewPage,
    convert: ConvertPage,
    naming: DEFAULT_SLOTS.pages.naming,
    settings: DEFAULT_SLOTS.pages.settings,
  },
  crashReportPrompt: DEFAULT_SLOTS.crashReportPrompt,
  updateBanner: DEFAULT_SLOTS.updateBanner,
  scanBanner: DEFAULT_SLOTS.scanBanner,
  convertNotice: DEFAULT_SLOTS.convertNotice,
};
