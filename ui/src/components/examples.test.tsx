// Example names and paths are drawn as names wherever the page shows them:
// the wizard's profiles and name styles, Naming's profiles and its cards. A
// place that draws one as plain text lets the browser cut it inside a word
// ("123_M|aple_St", "2026-11-0|2_Costco…").
import { act, cleanup, render, screen, waitFor } from "@testing-library/preact";
import { afterEach, describe, expect, it } from "vitest";
import { AppRoot } from "../app/AppRoot";
import { DEFAULT_SLOTS } from "../app/slots";
import { make_backend } from "../backend/backend";
import { BackendContext } from "../backend/context";
import { default_settings, FakeBridge, fake_data } from "../backend/fake";
import { apply_language } from "../i18n/language";
import { NamingPage } from "../naming/NamingPage";
import { folder, setup_fake } from "../settings/setup_fake";
import { OnboardingWizard } from "../wizard/OnboardingWizard";
import { ExampleText, ProfileDescription } from "./examples";

afterEach(() => {
  cleanup();
  apply_language("en");
});

// The texts of the breakable names drawn in `root`.
const names_in = (root: ParentNode) => [...root.querySelectorAll("bdi.breakable")].map((el) => el.textContent);
const words_outside_names = (root: Element) => {
  const copy = root.cloneNode(true) as Element;
  for (const el of copy.querySelectorAll("bdi.breakable")) el.remove();
  return copy.textContent ?? "";
};

describe("the example pieces", () => {
  it.each([
    ["en", "Deals/Chen_2024_Sedan/Chen_2024_Sedan_Bill_of_Sale."],
    ["ja", "Deals/Chen_2024_Sedan/Chen_2024_Sedan_Bill_of_Sale"],
  ])("a profile's description in %s: its paths are names, its words are text", (language, path) => {
    apply_language(language);
    const { container } = render(
      <p>
        <ProfileDescription text="One folder per deal: Deals/Chen_2024_Sedan/Chen_2024_Sedan_Bill_of_Sale. Titles and registrations by VIN." />
      </p>,
    );
    expect(names_in(container)).toContain(path);
    expect(words_outside_names(container)).not.toMatch(/Chen|_/);
    expect(container.querySelectorAll("bdi.breakable wbr").length).toBeGreaterThan(3);
  });

  it.each(["en", "de", "ja", "ko"])("an {example} in %s is one breakable name inside the translated sentence", (language) => {
    apply_language(language);
    const { container } = render(
      <p>
        <ExampleText
          text="For example {example}. Useful when you have two accounts of the same kind at one bank. Only the last 4 digits are used, never the full number."
          example="2026-10_RBC_Chequing_4821_Statement.pdf"
        />
      </p>,
    );
    expect(names_in(container)).toEqual(["2026-10_RBC_Chequing_4821_Statement.pdf"]);
    expect(words_outside_names(container)).not.toContain("{example}");
    expect(words_outside_names(container)).not.toContain("RBC");
  });
});

describe("every place that shows an example draws it as a name", () => {
  it("the wizard: the profiles' descriptions and the name styles' examples", async () => {
    const fake = setup_fake((d) => {
      d.settings = default_settings();
      d.folders = [folder(1, "/home/user/Scans")];
    });
    render(
      <BackendContext.Provider value={make_backend(fake)}>
        <AppRoot slots={{ ...DEFAULT_SLOTS, wizard: OnboardingWizard }} />
      </BackendContext.Provider>,
    );
    await screen.findByRole("dialog");
    for (let i = 0; i < 2; i++) await act(() => screen.getByRole("button", { name: "Next" }).click());
    const dealership = await screen.findByRole("button", { name: /^Car dealership/ });
    expect(names_in(dealership)).toContain("Deals/Chen_2024_Sedan/Chen_2024_Sedan_Bill_of_Sale.");
    const styles = screen.getByRole("radiogroup", { name: "Name style" });
    expect(names_in(styles)).toEqual(["RBC_Chequing_Statement_2026-10.pdf", "2026-10_RBC_Chequing_Statement.pdf"]);
  });

  it("Naming: the profiles' descriptions, the folder rule's example and the cards' examples", async () => {
    const data = fake_data();
    data.settings.convertPhotos = true;
    const fake = new FakeBridge(data);
    render(
      <BackendContext.Provider value={make_backend(fake)}>
        <AppRoot slots={{ ...DEFAULT_SLOTS, pages: { ...DEFAULT_SLOTS.pages, naming: NamingPage } }} />
      </BackendContext.Provider>,
    );
    await waitFor(() => expect(document.querySelectorAll("nav button.nav-item")).toHaveLength(6));
    await act(() => (document.querySelectorAll("nav button.nav-item")[4] as HTMLButtonElement).click());
    await waitFor(() => expect(document.querySelector(".profile-grid .profile")).not.toBeNull());
    const drawn = names_in(document);
    for (const example of [
      "Transactions/123_Maple_St/123_Maple_St_Smith_Purchase_Agreement.",
      "Transactions/{address}",
      "2026-10_RBC_Chequing_4821_Statement.pdf",
      "2026-11-02_Costco_Receipt_142.37.pdf",
      "IMG_2291.HEIC → 2026-11-02_Costco_Receipt_142.37.pdf",
    ])
      expect(drawn).toContain(example);
  });
});
