// The set-up pages in the real program: the first-run wizard on a new
// database up to a watched Downloads folder that handles a new file, the
// monitoring switch and the tray, the connector configuration on the
// clipboard, and the activity history exported through the save dialog.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { promisify } from 'node:util';

import { answerDialogs, eventually, makeHome, ownerPid, seedDatabase, startBusStub, tooltip } from './harness.mjs';
import { startSession } from './webdriver.mjs';

const run = promisify(execFile);
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

let stub;
before(async () => {
  stub = await startBusStub();
});
after(async () => {
  await stub?.stop();
});

// A home whose xdg-user-dirs Downloads folder is a folder the program may
// watch (outside /tmp).
function homeWithDownloads(t) {
  const home = makeHome();
  t.after(() => home.remove());
  home.downloads = path.join(home.docs, 'Downloads');
  fs.mkdirSync(home.downloads);
  fs.writeFileSync(path.join(home.config, 'user-dirs.dirs'), `XDG_DOWNLOAD_DIR="${home.downloads}"\n`);
  return home;
}

async function open(t, home) {
  const page = await startSession(home);
  t.after(() => page.stop());
  return page;
}

const xpathText = (text) => (text.includes("'") ? `"${text}"` : `'${text}'`);

// A real click through WebDriver (a user gesture, as the clipboard wants) on
// the enabled button with this text or accessible label, once there is one.
async function press(page, text) {
  const xpath = `//button[(normalize-space()=${xpathText(text)} or @aria-label=${xpathText(text)}) and not(@disabled)]`;
  const found = await eventually(async () => {
    const elements = await page.call('POST', '/elements', { using: 'xpath', value: xpath });
    return elements.length > 0 && elements[0];
  }, `the button "${text}"`);
  await page.call('POST', `/element/${found[ELEMENT]}/click`, {});
}

async function pressSwitch(page, label) {
  const xpath = `//label[span[normalize-space()=${xpathText(label)}]]/input[@role='switch']`;
  const [found] = await page.call('POST', '/elements', { using: 'xpath', value: xpath });
  assert.ok(found, `the switch "${label}"`);
  await page.call('POST', `/element/${found[ELEMENT]}/click`, {});
}

const shown = (page, css) => page.run('done(!!document.querySelector(arguments[0]))', [css]);
const settings = async (page) => (await page.invoke('get_settings')).ok;

async function tray() {
  return { item: `org.kde.StatusNotifierItem-${await ownerPid('app.tarnel.desktop.E2E')}-1` };
}

test('a new database: the wizard adds Downloads, starts watching, and a new file there gets a job; the settings switch pauses', async (t) => {
  const home = homeWithDownloads(t);
  const page = await open(t, home);
  await eventually(() => shown(page, '[role=dialog] h1'), 'the wizard');
  assert.equal(await page.run('done(document.querySelector("[role=dialog] h1").textContent)'), 'Welcome to tarnel');

  await press(page, 'Next');
  await press(page, 'Add Downloads');
  await eventually(
    () => page.run('done(document.querySelector(".folder-list")?.textContent.includes(arguments[0]))', [home.downloads]),
    'the watched Downloads folder',
  );
  for (let step = 1; step <= 4; step++) await press(page, 'Next');
  await press(page, 'Start watching');
  await eventually(() => shown(page, '.shell'), 'the shell after the wizard');
  const stored = await settings(page);
  assert.equal(stored.onboarded, true);
  assert.equal(stored.monitoringPaused, false);
  const item = await tray();
  await eventually(async () => (await tooltip(item)) === 'tarnel — watching 1 folder', 'the watching tooltip');

  // Written elsewhere, then copied in, as a browser finishing a download would.
  const source = path.join(home.docs, 'invoice.txt');
  fs.writeFileSync(source, 'INVOICE\nInvoice number: INV-1042\nDate: 2026-10-18\nTotal: 84.99 CAD\nTelus\n');
  fs.copyFileSync(source, path.join(home.downloads, 'scan0001.txt'));
  const job = await eventually(async () => {
    const jobs = (await page.invoke('list_jobs', { reviewOnly: false })).ok ?? [];
    return jobs.find((j) => j.originalPath === path.join(home.downloads, 'scan0001.txt') && j.status !== 'processing');
  }, 'a job for the new file', 60000);
  assert.ok(['renamed', 'review', 'skipped'].includes(job.status), JSON.stringify(job));

  await press(page, 'Settings');
  await eventually(() => shown(page, '#s-mon'), 'the settings page');
  await pressSwitch(page, 'Monitor watched folders');
  await eventually(async () => (await settings(page)).monitoringPaused === true, 'monitoring paused');
  // A file waiting for review adds " · 1 to review".
  await eventually(async () => /^tarnel — monitoring paused( · |$)/.test(await tooltip(item)), 'the paused tooltip');
});

test('settings: Copy configuration fills the clipboard; the history exports as CSV with its BOM', async (t) => {
  const home = homeWithDownloads(t);
  seedDatabase(home, { onboarded: true, monitoringPaused: true, assistant: { enabled: true } }, [home.downloads]);
  const page = await open(t, home);
  await eventually(() => shown(page, '.shell'), 'the shell');
  await press(page, 'Settings');

  await eventually(() => shown(page, '.connector-setup pre'), 'the connector set-up');
  const config = await page.run('done(document.querySelector(".connector-setup pre").textContent)');
  assert.equal(JSON.parse(config).mcpServers.tarnel.args[0], '--mcp');
  await press(page, 'Copy configuration');
  await eventually(
    () => page.run('done([...document.querySelectorAll(".connector-setup button")].some((b) => b.textContent === "Copied"))'),
    'the Copied label',
  );
  const { stdout } = await run('xclip', ['-o', '-selection', 'clipboard'], { encoding: 'utf8' });
  assert.equal(stdout, config);

  const csv = path.join(home.docs, 'history.csv');
  await answerDialogs([csv]);
  await press(page, 'Export activity history (CSV)…');
  await eventually(
    () => page.run('done(document.querySelector("#s-data")?.closest("section").querySelector(".banner-info")?.textContent)'),
    'the export banner',
  ).then((text) => assert.equal(text, 'Exported 0 entries.'));
  const bytes = fs.readFileSync(csv);
  assert.deepEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
  assert.equal(
    bytes.subarray(3).toString('utf8'),
    'processed_at,original_name,current_name,status,document_type,confidence,reason,current_location,original_location\r\n',
  );
});
