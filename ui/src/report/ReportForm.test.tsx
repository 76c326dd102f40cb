import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { make_backend } from "../backend/backend";
import { BackendContext } from "../backend/context";
import { FakeBridge } from "../backend/fake";
import type { Report } from "../backend/types";
import { ReportForm, report_preview_text } from "./ReportForm";

afterEach(cleanup);

function report(overrides: Partial<Report> = {}): Report {
  return {
    kind: "crash",
    version: "0.1.7",
    os: "linux x86_64",
    time: "2026-01-05T09:00:00Z",
    message: "index out of range",
    location: "src/engine/worker.cpp:120",
    frames: ["#0 tarnel::engine::run", "#1 main"],
    log: ["09:00:00 INFO started"],
    app: ["automation: reviewUncertain (0.75 / 0.45)"],
    ...overrides,
  };
}

describe("report_preview_text", () => {
  it.each([
    [
      "a crash with every part",
      report(),
      [
        "crash · tarnel 0.1.7 · linux x86_64 · 2026-01-05T09:00:00Z",
        "message: index out of range",
        "at: src/engine/worker.cpp:120",
        "",
        "automation: reviewUncertain (0.75 / 0.45)",
        "",
        "frames:",
        "#0 tarnel::engine::run",
        "#1 main",
        "",
        "log:",
        "09:00:00 INFO started",
      ],
    ],
    [
      "null location and empty lists leave no lines",
      report({ location: null, frames: [], log: [], app: [] }),
      ["crash · tarnel 0.1.7 · linux x86_64 · 2026-01-05T09:00:00Z", "message: index out of range"],
    ],
    [
      "a problem report: empty message, no location, no frames",
      report({
        kind: "problem",
        message: "",
        location: null,
        frames: [],
        app: ["watched folders: 2, paused: false", "language: system"],
        log: ["09:00:01 WARN slow disk"],
      }),
      [
        "problem · tarnel 0.1.7 · linux x86_64 · 2026-01-05T09:00:00Z",
        "",
        "watched folders: 2, paused: false",
        "language: system",
        "",
        "log:",
        "09:00:01 WARN slow disk",
      ],
    ],
    [
      "a direction control and invisible characters in the message and the log are drawn as marks",
      report({
        message: "vendor Evil\u202Egnp.exe Corp seen",
        location: null,
        frames: [],
        app: [],
        log: ["vendor Ac\u200Bme\u2060 Corp", "read \u{E0041}\u{E0042}a\u2028b\uFEFF"],
      }),
      [
        "crash · tarnel 0.1.7 · linux x86_64 · 2026-01-05T09:00:00Z",
        "message: vendor Evil\uFFFDgnp.exe Corp seen",
        "",
        "log:",
        "vendor Ac\uFFFDme\uFFFD Corp",
        "read \uFFFD\uFFFDa\uFFFDb\uFFFD",
      ],
    ],
  ])("%s", (_name, r, lines) => {
    expect(report_preview_text(r).split("\n")).toEqual(lines);
  });
});

function show(fake: FakeBridge, r = report(), cancelLabel = "Don't send") {
  const onDone = vi.fn();
  const onCancel = vi.fn();
  render(
    <BackendContext.Provider value={make_backend(fake)}>
      <ReportForm report={r} onDone={onDone} onCancel={onCancel} cancelLabel={cancelLabel} />
    </BackendContext.Provider>,
  );
  return { onDone, onCancel };
}

const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;

describe("ReportForm", () => {
  it("a double-click sends once, both buttons wait, and thanks follow", async () => {
    const fake = new FakeBridge();
    fake.hold("send_report");
    const { onDone, onCancel } = show(fake);
    const send = button("Send report");
    // Two clicks before the page draws again, as a quick double-click gives.
    send.click();
    send.click();
    await waitFor(() => expect(button("Sending…").disabled).toBe(true));
    fireEvent.click(button("Sending…"));
    expect(button("Don't send").disabled).toBe(true);
    fireEvent.click(button("Don't send"));
    expect(onCancel).not.toHaveBeenCalled();
    expect(fake.count("send_report")).toBe(1);
    // Both fields left empty go as empty texts; the report goes as received.
    expect(fake.calls.find((c) => c.command === "send_report")!.args).toEqual({ report: report(), note: "", email: "" });
    await act(() => fake.held("send_report")[0].resolve(null));
    expect(await screen.findByRole("status")).toHaveProperty("textContent", "Thank you. The report was sent.Close");
    fireEvent.click(button("Close"));
    expect(onDone).toHaveBeenCalledOnce();
  });

  it("a failed send shows the message and keeps the note and the address", async () => {
    const fake = new FakeBridge();
    fake.fail("send_report", "The report couldn't be sent (503). Try again later.");
    show(fake);
    const note = screen.getByLabelText("What happened? (optional)") as HTMLTextAreaElement;
    const email = screen.getByLabelText("Your email, if you'd like a reply (optional)") as HTMLInputElement;
    fireEvent.input(note, { target: { value: "It stopped while renaming." } });
    fireEvent.input(email, { target: { value: "ann@example.org" } });
    fireEvent.click(button("Send report"));
    expect(await screen.findByRole("alert")).toHaveProperty(
      "textContent",
      "The report couldn't be sent (503). Try again later.",
    );
    expect(note.value).toBe("It stopped while renaming.");
    expect(email.value).toBe("ann@example.org");
    expect(button("Send report").disabled).toBe(false);
    fireEvent.click(button("Send report"));
    await waitFor(() => expect(screen.queryByRole("alert")).toBeNull());
    expect(fake.calls.filter((c) => c.command === "send_report").map((c) => c.args.note)).toEqual([
      "It stopped while renaming.",
      "It stopped while renaming.",
    ]);
  });

  it("limits the fields and shows the preview as text, collapsed", () => {
    const fake = new FakeBridge();
    const hostile = "<img src=x onerror=alert(1)>.pdf";
    const { onCancel } = show(fake, report({ message: `cannot open ${hostile}` }), "Cancel");
    const note = screen.getByLabelText("What happened? (optional)") as HTMLTextAreaElement;
    const email = screen.getByLabelText("Your email, if you'd like a reply (optional)") as HTMLInputElement;
    expect(note.maxLength).toBe(2000);
    expect(note.getAttribute("rows")).toBe("3");
    expect(email.maxLength).toBe(254);
    expect(email.type).toBe("email");
    fireEvent.input(note, { target: { value: "x".repeat(2500) } });
    expect(note.value.length).toBe(2000);
    const details = document.querySelector("details")!;
    expect(details.open).toBe(false);
    expect(details.querySelector("summary")!.textContent).toBe("See what's included");
    const preview = details.querySelector("pre.report-preview")!;
    expect(preview.textContent).toContain(`message: cannot open ${hostile}`);
    expect(document.querySelector("img")).toBeNull();
    fireEvent.click(button("Cancel"));
    expect(onCancel).toHaveBeenCalledOnce();
  });
});
