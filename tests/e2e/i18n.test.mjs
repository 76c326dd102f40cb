// The page's language in the real program: an empty language setting follows
// the session's locale, in the page as in the tray, and a stored choice wins.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import path from 'node:path';

import { eventually, makeHome, menu, ownerPid, seedDatabase, seedJobs } from './harness.mjs';
import { startSession } from './webdriver.mjs';

async function dashboard(t, settings, env = {}, jobs = () => []) {
  const home = makeHome();
  t.after(() => home.remove());
  seedDatabase(home, { onboarded: true, monitoringPaused: false, ...settings }, [home.docs]);
  seedJobs(home, jobs(home));
  const page = await startSession(home, { env });
  t.after(() => page.stop());
  const read = () =>
    page.run(`done({
      lang: document.documentElement.lang,
      title: document.querySelector('h1')?.textContent,
      tagline: document.querySelector('h1 + .muted')?.textContent,
      entries: [...document.querySelectorAll('nav .nav-item')].map((b) => b.firstChild.textContent),
      status: document.querySelector('.sidebar .status')?.textContent,
      buttons: [...document.querySelectorAll('main button')].map((b) => b.textContent),
    })`);
  return { page, read, home };
}

// A suggestion waiting for review whose row lacks the file's size and time,
// so approving it is refused.
const waiting = (home) => [
  {
    original_path: path.join(home.docs, 'scan.pdf'),
    proposed_name: '2025-01-02_Invoice.pdf',
    status: 'review',
    confidence: 0.8,
    reason: 'Looks like an invoice (named in the heading)',
  },
];

test('an empty language setting follows LANG: page, tray menu, a job reason and a refusal are German', async (t) => {
  const { page, read } = await dashboard(
    t,
    { language: '' },
    { LANG: 'de_DE.UTF-8', LANGUAGE: '', LC_ALL: '', LC_MESSAGES: '' },
    waiting,
  );
  const seen = await eventually(async () => {
    const now = await read();
    return now.status === '1 Ordner wird überwacht' && now;
  }, 'the German sidebar');
  assert.equal(seen.lang, 'de');
  assert.equal(seen.title, 'Übersicht');
  assert.equal(seen.tagline, 'Alles herunterladen. Nie wieder eine Datei umbenennen.');
  assert.deepEqual(seen.entries, ['Übersicht', 'Aktivität', 'Prüfung', 'Konvertieren', 'Benennung', 'Einstellungen']);
  // The page's monitoring button and the tray's entry are one text.
  assert.ok(seen.buttons.includes('Überwachung pausieren'), JSON.stringify(seen.buttons));

  const item = `org.kde.StatusNotifierItem-${await ownerPid('app.tarnel.desktop.E2E')}-1`;
  const labels = await eventually(async () => {
    const items = (await menu({ item }).catch(() => [])).map((i) => (i.separator ? '—' : i.label));
    return items.length > 0 && items;
  }, 'the tray menu');
  assert.deepEqual(labels, ['tarnel öffnen', 'Überwachung pausieren', '—', 'tarnel beenden']);

  // The stored reason is English; the review card shows it in German.
  await page.run('[...document.querySelectorAll("nav .nav-item")][2].click(); done(true);');
  const reason = await eventually(
    () => page.run('done(document.querySelector(".review-meta")?.textContent ?? "")'),
    'the review card',
  );
  assert.match(reason, /Typ: Rechnung \(in der Überschrift genannt\)/);
  await page.run('[...document.querySelectorAll("main button")].find((b) => b.textContent === "Genehmigen").click(); done(true);');
  const refusal = await eventually(
    () => page.run('done(document.querySelector("main [role=alert]")?.textContent ?? "")'),
    'the refusal',
  );
  assert.equal(refusal, 'Dateidetails fehlen; bitte stattdessen erneut versuchen.');
});

test('a stored choice wins over LANG: Japanese, with no blank between sentences', async (t) => {
  const { page, read } = await dashboard(t, { language: 'ja' }, { LANG: 'de_DE.UTF-8' }, (home) => [
    {
      original_path: path.join(home.docs, 'photo.jpg'),
      proposed_name: '2025-01-02_Receipt.jpg',
      status: 'review',
      confidence: 0.5,
      reason: 'Could also be a receipt — document type is ambiguous. Very little text to work with.',
    },
  ]);
  const seen = await eventually(async () => {
    const now = await read();
    return now.status === '1 個のフォルダーを監視中' && now;
  }, 'the Japanese sidebar');
  assert.equal(seen.lang, 'ja');
  assert.equal(seen.title, 'ダッシュボード');
  assert.equal(seen.tagline, '何でもダウンロード。もうファイル名を変える必要はありません。');
  assert.ok(seen.buttons.includes('監視を一時停止'), JSON.stringify(seen.buttons));

  // Two sentences of one reason, each translated by its own row, joined
  // without a blank; the type's Japanese name set into its sentence without
  // one either.
  await page.run('[...document.querySelectorAll("nav .nav-item")][2].click(); done(true);');
  const reason = await eventually(
    () => page.run('done(document.querySelector(".review-meta")?.textContent ?? "")'),
    'the review card',
  );
  assert.ok(
    reason.includes('領収書の可能性もあります。書類の種類が判別できません。使えるテキストがほとんどありません。'),
    reason,
  );
});
