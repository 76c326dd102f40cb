import { describe, expect, it } from "vitest";
import type { EngineStatus } from "../backend/types";
import { engine_status_label } from "./status";

function status(paused: boolean, errors: string[], watching: number): EngineStatus {
  return {
    monitoringPaused: paused,
    engine: { watching, pending: 0, reading: 0, errors, scan: null },
    stats: { total: 0, renamed: 0, review: 0, skipped: 0, failed: 0, lastAutoConvert: null },
    dataDir: "/data",
  };
}

describe("engine_status_label", () => {
  it.each([
    [true, ["boom"], 0, "Paused", "idle"],
    [false, ["boom"], 0, "Attention needed", "warn"],
    [false, [], 0, "No active folders", "warn"],
    [false, [], 1, "Watching 1 folder", "ok"],
    [false, [], 2, "Watching 2 folders", "ok"],
  ])("paused %s, errors %j, watching %d: %s", (paused, errors, watching, text, tone) => {
    expect(engine_status_label(status(paused, errors, watching))).toEqual({ text, tone });
  });
});
