// The views the program's frame really shows, one line per slot, so each page
// or banner is plugged in where it is written and the frame stays testable with
// stand-ins.
import { ConvertNotice } from "../banners/ConvertNotice";
import { CrashReportPrompt } from "../banners/CrashReportPrompt";
import { ScanBanner } from "../banners/ScanBanner";
import { UpdateBanner } from "../banners/UpdateBanner";
import { NamingPage } from "../naming/NamingPage";
import { ActivityPage } from "../pages/activity";
import { ConvertPage } from "../pages/convert";
import { DashboardPage } from "../pages/dashboard";
import { ReviewPage } from "../pages/review";
import { SettingsPage } from "../settings/SettingsPage";
import { OnboardingWizard } from "../wizard/OnboardingWizard";
import type { Slots } from "./slots";

export const APP_SLOTS: Slots = {
  wizard: OnboardingWizard,
  pages: {
    dashboard: DashboardPage,
    activity: ActivityPage,
    review: ReviewPage,
    convert: ConvertPage,
    naming: NamingPage,
    settings: SettingsPage,
  },
  crashReportPrompt: CrashReportPrompt,
  updateBanner: UpdateBanner,
  scanBanner: ScanBanner,
  convertNotice: ConvertNotice,
};
