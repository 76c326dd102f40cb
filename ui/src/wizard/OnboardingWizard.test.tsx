import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { afterEach, describe, expect, it } from "vitest";
import { AppRoot } from "../app/AppRoot";
import { DEFAULT_SLOTS } from "../app/slots";
import { make_backend } from "../backend/backend";
import { BackendContext } from "../backend/context";
import { default_settings, type FakeBridge } from "../backend/fake";
import type { Settings } from "../backend/types";
import { apply_language } from "../i18n/language";
import { folder, setup_fake } from "../settings/setup_fake";
import { OnboardingWizard } from "./OnboardingWizard";

afterEach(() => {
  cleanup();
  apply_language("en");
});

// A first run: the default record (paused, not onboarded) and no folder.
function first_run(change: Parameters<typeof setup_fake>[0] = () => {}) {
  return setup_fake((d) => {
    d.settings = default_settings();
    d.folders = [];
    change(d);
  });
}

async function show(fake: FakeBridge) {
  render(
    <BackendContext.Provider value={make_backend(fake)}>
      <AppRoot slots={{ ...DEFAULT_SLOTS, wizard: OnboardingWizard }} />
    </BackendContext.Provider>,
  );
  await screen.findByRole("dialog");
}

const button = (name: string | RegExp) => screen.getByRole("button", { name });
const click = (name: string | RegExp) => act(() => void fireEvent.click(button(name)));
const saved = (fake: FakeBridge) =>
  fake.calls.filter((c) => c.command === "update_settings").map((c) => c.args.settings as Settings);

async function go_to(step: number) {
  for (let i = 0; i < step; i++) await click("Next");
}

describe("OnboardingWizard", () => {
  it("is one dialog named by the step's heading, with the spoken name for assistive technology", async () => {
    const fake = first_run((d) => {
      d.folders = [folder(1, "/home/user/Scans")];
    });
    await show(fake);
    const dialog = screen.getByRole("dialog", { name: `Welcome to tarnel, ${fake.data.product.spokenName}` });
    expect(dialog.querySelector("h1")!.textContent).toBe("Welcome to tarnel");
    const steps = screen.getByRole("list", { name: "Setup steps" });
    expect(steps.querySelector('[aria-current="step"]')!.textContent).toBe("Welcome");
    expect(steps.querySelectorAll("button")).toHaveLength(0);
    await go_to(2);
    expect(screen.getByRole("dialog", { name: "How should files be named?" })).toBeTruthy();
    expect([...steps.querySelectorAll(".done")].map((e) => e.textContent)).toEqual(["Welcome", "Folders"]);
  });

  it.each([
    [0, "Add a folder to continue", true],
    [1, "Next", false],
  ])("step 1 with %i folders: the forward button reads %j, disabled %s", async (count, text, disabled) => {
    const fake = first_run((d) => {
      d.folders = count ? [folder(1, "/home/user/Scans")] : [];
    });
    await show(fake);
    await go_to(1);
    const forward = button(text) as HTMLButtonElement;
    expect(forward.disabled).toBe(disabled);
  });

  it("Add Downloads pressed from the keyboard leaves the focus in the step, not on the page's body", async () => {
    const fake = first_run();
    await show(fake);
    await go_to(1);
    const add = await screen.findByRole("button", { name: "Add Downloads" });
    add.focus();
    await click("Add Downloads");
    await waitFor(() => expect(screen.queryByRole("button", { name: "Add Downloads" })).toBeNull());
    await waitFor(() => expect(document.activeElement).not.toBe(document.body));
    expect(document.activeElement?.closest(".onboarding, .onb-card, section, .card")).not.toBeNull();
  });

  it("adding and removing folders on step 1 gates Next, and reloads keep the working copy", async () => {
    const fake = first_run();
    await show(fake);
    await go_to(1);
    expect((button("Add a folder to continue") as HTMLButtonElement).disabled).toBe(true);
    await screen.findByRole("button", { name: "Add Downloads" });
    await click("Add Downloads");
    await waitFor(() => expect((button("Next") as HTMLButtonElement).disabled).toBe(false));
    expect(screen.queryByRole("button", { name: "Add Downloads" })).toBeNull();
    // A choice on a later step survives the reloads of the folder actions.
    await go_to(2);
    await act(() => void fireEvent.click(screen.getByLabelText(/Preview everything/)));
    await click("Back");
    await click("Back");
    await click("Remove");
    await waitFor(() => expect(button("Add a folder to continue")).toBeTruthy());
    fake.dialogAnswers.push("/home/user/Scans");
    await click("Choose another folder…");
    await waitFor(() => expect(screen.getByTitle("/home/user/Scans").textContent).toBe("/home/user/Scans"));
    expect(fake.dialogCalls[0].options).toMatchObject({ title: "Choose a folder to watch", directory: true, multiple: false });
    // A refused folder shows the back end's sentence, capitalised as it stands alone; the step stays.
    fake.dialogAnswers.push("/home/user/Scans");
    await click("Choose another folder…");
    expect((await screen.findByRole("alert")).textContent).toBe("This folder is already being watched");
    await click("Next");
    await click("Next");
    expect((screen.getByLabelText(/Preview everything/) as HTMLInputElement).checked).toBe(true);
  });

  it.each([
    ["the suggestion is not watched", ["/home/user/Scans"], true],
    ["the suggestion is watched", ["/home/user/Downloads"], false],
    // Linux names are case-sensitive: this is another folder.
    ["a folder differing only in case is watched", ["/home/user/downloads"], true],
  ])("the Downloads box when %s", async (_, paths, shown) => {
    const fake = first_run((d) => {
      d.folders = paths.map((p, i) => folder(i + 1, p));
    });
    await show(fake);
    await go_to(1);
    await waitFor(() => expect(fake.count("suggested_folder")).toBe(1));
    expect(screen.queryByRole("button", { name: "Add Downloads" }) !== null).toBe(shown);
  });

  it("shows no Downloads box when suggested_folder fails", async () => {
    const fake = first_run();
    fake.fail("suggested_folder", "no such folder");
    await show(fake);
    await go_to(1);
    expect(screen.queryByRole("button", { name: "Add Downloads" })).toBeNull();
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("a language saves only the language, on the stored record, at once", async () => {
    const fake = first_run((d) => {
      d.folders = [folder(1, "/home/user/Scans")];
    });
    await show(fake);
    await go_to(3);
    await act(() => void fireEvent.click(screen.getByLabelText(/Fully automatic/)));
    await click("Back");
    await click("Back");
    await click("Back");
    await act(() => void fireEvent.change(screen.getByLabelText("Language"), { target: { value: "de" } }));
    await waitFor(() => expect(document.documentElement.lang).toBe("de"));
    expect(saved(fake)).toEqual([{ ...default_settings(), language: "de" }]);
  });

  it("profiles: pressed state, name styles only for general, and a deep copy of the rules", async () => {
    const fake = first_run((d) => {
      d.folders = [folder(1, "/home/user/Scans")];
    });
    await show(fake);
    await go_to(2);
    const general = await screen.findByRole("button", { name: /^General/ });
    expect(general.getAttribute("aria-pressed")).toBe("true");
    await act(() => void fireEvent.click(screen.getByLabelText(/Descriptive/)));
    await act(() => void fireEvent.click(button(/^Car dealership/)));
    expect(general.getAttribute("aria-pressed")).toBe("false");
    expect(screen.queryByText("Name style")).toBeNull();
    // Choosing general again brings its own template back, untouched by the
    // preset chosen before.
    await act(() => void fireEvent.click(general));
    expect((screen.getByLabelText(/Date first/) as HTMLInputElement).checked).toBe(true);
    expect((screen.getByLabelText(/Descriptive/) as HTMLInputElement).checked).toBe(false);
  });

  it.each([
    ["unknown while the call runs", "hold", "Checking installed OCR languages…"],
    ["listed", "answer", "OCR languages on this computer: English, French"],
    ["none after a failure", "fail", "No OCR languages are installed. Install a Tesseract language pack (for example tesseract-ocr-eng)."],
  ])("the OCR line: %s", async (_, mode, text) => {
    const fake = first_run((d) => {
      d.folders = [folder(1, "/home/user/Scans")];
    });
    if (mode === "hold") fake.hold("get_ocr_languages");
    if (mode === "fail") fake.fail("get_ocr_languages", "tesseract missing");
    await show(fake);
    await go_to(4);
    expect(await screen.findByText(text)).toBeTruthy();
    expect((screen.getByRole("switch", { name: "Start tarnel when I sign in" }) as HTMLInputElement).checked).toBe(false);
    expect((screen.getByRole("switch", { name: "Notify me when files need my attention" }) as HTMLInputElement).checked).toBe(true);
  });

  // Japanese and Chinese list names with "、", not with a Latin comma.
  it.each([
    ["de", "Weiter", "OCR-Sprachen auf diesem Computer: Englisch, Französisch"],
    ["ja", "次へ", "このコンピューターの OCR 言語：英語、フランス語"],
    ["zh-Hans", "下一步", "这台电脑上的 OCR 语言：英语、法语"],
  ])("names the OCR languages in the page's language: %s", async (language, next, text) => {
    const fake = first_run((d) => {
      d.folders = [folder(1, "/home/user/Scans")];
      d.settings.language = language;
    });
    await show(fake);
    for (let i = 0; i < 4; i++) await click(next);
    expect(await screen.findByText(text)).toBeTruthy();
  });

  it("the summary names General when no loaded profile matches", async () => {
    const fake = first_run((d) => {
      d.folders = [folder(1, "/home/user/Scans")];
      d.settings.naming.profile = "retired-profile";
    });
    await show(fake);
    await go_to(5);
    const facts = document.querySelector(".facts")!;
    expect(facts.textContent).toContain("Naming" + "General");
    expect(facts.textContent).toContain("/home/user/Scans");
  });

  it.each([
    ["Start watching", 5, false],
    ["Set up later", 0, true],
  ])("%s (step %i) stores onboarded with monitoringPaused %s and leaves the wizard", async (name, step, paused) => {
    const fake = first_run((d) => {
      d.folders = [folder(1, "/home/user/Scans")];
    });
    await show(fake);
    await go_to(step);
    await click(name);
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(screen.getByRole("heading", { name: "Dashboard" })).toBeTruthy();
    expect(saved(fake)).toEqual([{ ...default_settings(), onboarded: true, monitoringPaused: !!paused }]);
  });

  it("Start watching is disabled while saving; a failed save keeps the wizard and the choices", async () => {
    const fake = first_run((d) => {
      d.folders = [folder(1, "/home/user/Scans")];
    });
    await show(fake);
    await go_to(3);
    await act(() => void fireEvent.click(screen.getByLabelText(/Preview everything/)));
    await go_to(2);
    fake.hold("update_settings");
    await click("Start watching");
    expect((button("Start watching") as HTMLButtonElement).disabled).toBe(true);
    expect((button("Back") as HTMLButtonElement).disabled).toBe(true);
    await act(() => fake.held("update_settings")[0].reject("The confidence thresholds must be numbers between 0 and 1; the settings were not saved."));
    expect((await screen.findByRole("alert")).textContent).toContain("the settings were not saved");
    expect((button("Start watching") as HTMLButtonElement).disabled).toBe(false);
    expect(screen.getByRole("dialog")).toBeTruthy();
    expect(document.querySelector(".facts")!.textContent).toContain("AutomationPreview everything");
    fake.release("update_settings");
    await click("Start watching");
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(saved(fake).at(-1)).toMatchObject({ automationLevel: "previewAll", onboarded: true, monitoringPaused: false });
  });

  it("Start watching is disabled once no folder is watched any more", async () => {
    const fake = first_run((d) => {
      d.folders = [folder(1, "/home/user/Scans")];
    });
    await show(fake);
    await go_to(5);
    expect((button("Start watching") as HTMLButtonElement).disabled).toBe(false);
    fake.data.folders = [];
    await act(() => fake.emit("activity-changed"));
    await waitFor(() => expect((button("Start watching") as HTMLButtonElement).disabled).toBe(true));
    expect(screen.getByText("No folders yet")).toBeTruthy();
  });
});
