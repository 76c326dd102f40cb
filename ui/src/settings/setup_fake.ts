// The fake bridge with the folder, set-up and data commands of the wizard and
// the settings page, for their tests: folders are kept in the fake's data and
// the rest answer with small fixed records that a test may replace.
import { FakeBridge, fake_data, type FakeData } from "../backend/fake";
import type { ConnectorInfo, FileTypeInfo, NamingPreset, Profile, Settings, WatchedFolder } from "../backend/types";

export const PRESETS: NamingPreset[] = [
  { id: "descriptive", label: "Descriptive", template: "{vendor}_{description}_{document_type}_{date}", example: "RBC_Chequing_Statement_2026-10.pdf" },
  { id: "dateFirst", label: "Date first", template: "{date}_{vendor}_{description}_{document_type}", example: "2026-10_RBC_Chequing_Statement.pdf" },
];

export function profiles(settings: Settings): Profile[] {
  return [
    { id: "general", name: "General", description: "Bills, statements, receipts, and everyday documents. Date first. Files stay where they are.", rules: structuredClone(settings.naming) },
    {
      id: "dealership",
      name: "Car dealership",
      description: "One folder per deal: Deals/Chen_2024_Sedan/Chen_2024_Sedan_Bill_of_Sale. Titles and registrations by VIN.",
      rules: { ...structuredClone(settings.naming), profile: "dealership", defaultTemplate: "{client_last}_{vehicle}_{document_type}", defaultFolder: "Deals" },
    },
  ];
}

export const CAPABILITIES: FileTypeInfo[] = [
  { label: "PDF", extensions: ".pdf", supported: true, note: "" },
  { label: "Archives", extensions: ".zip .7z .rar", supported: false, note: "Never opened or extracted; left unchanged." },
];

export const CONNECTOR: ConnectorInfo = {
  command: "/opt/tarnel app/tarnel",
  args: ["--mcp"],
  claudeConfig: '{\n  "mcpServers": {\n    "tarnel": {\n      "args": [\n        "--mcp"\n      ],\n      "command": "/opt/tarnel app/tarnel"\n    }\n  }\n}',
  claudeConfigPath: "/home/user/.config/Claude/claude_desktop_config.json",
};

export function folder(id: number, path: string, extra: Partial<WatchedFolder> = {}): WatchedFolder {
  return { id, path, enabled: true, available: true, addedAt: "2026-01-05T09:00:00Z", ...extra };
}

export function setup_fake(change: (data: FakeData) => void = () => {}): FakeBridge {
  const data = fake_data();
  change(data);
  const fake = new FakeBridge(data);
  let next = 100;
  fake.on("add_folder", ({ path }, d) => {
    if (d.folders.some((f) => f.path === path)) throw "this folder is already being watched";
    const added = folder(next++, path as string);
    d.folders.push(added);
    return added;
  });
  fake.on("remove_folder", ({ id }, d) => {
    d.folders = d.folders.filter((f) => f.id !== id);
    return null;
  });
  fake.on("set_folder_enabled", ({ id, enabled }, d) => {
    const f = d.folders.find((x) => x.id === id)!;
    f.enabled = enabled as boolean;
    return f;
  });
  fake.on("suggested_folder", () => "/home/user/Downloads");
  fake.on("get_profiles", (_, d) => profiles(d.settings));
  fake.on("get_naming_presets", () => PRESETS);
  fake.on("get_ocr_languages", () => ["English", "French"]);
  fake.on("get_capabilities", () => CAPABILITIES);
  fake.on("get_connector_info", () => CONNECTOR);
  fake.on("get_diagnostics", () => ({
    version: "0.1.7",
    logDir: "/home/user/.local/state/tarnel/logs",
    dataDir: d_dir,
    os: "linux x86_64",
    readerLayers: [
      { name: "Own namespaces and file view", holds: true },
      { name: "Landlock file rules", holds: true },
      { name: "Landlock signal and socket scopes", holds: false },
      { name: "System-call filter", holds: true },
    ],
  }));
  fake.on("scan_folder", () => null);
  fake.on("clear_history", () => 3);
  fake.on("export_history", () => 12);
  fake.on("open_logs_folder", () => null);
  fake.on("check_for_updates", () => null);
  return fake;
}

const d_dir = "/home/user/.local/share/app.tarnel.desktop";
