// The page's language in the real program: an empty language setting follows
// the session's locale, in the page as in the tray, and a stored choice wins.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { eventually, makeHome, menu, ownerPid, seedDatabase } from './harness.mjs';
import { startSession } from './webdriver.mjs';

async function dashboard(t, settings, env = {}) {
  const home = makeHome();
  t.after(() => home.remove());
  seedDatabase(home, { onboarded: true, monitoringPaused: false, ...settings }, [home.docs]);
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
  return { page, read };
}

test('an empty language setting follows LANG: the page and the tray menu are German', async (t) => {
  const { read } = await dashboard(t, { language: '' }, { LANG: 'de_DE.UTF-8', LANGUAGE: '', LC_ALL: '', LC_MESSAGES: '' });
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
});

test('a stored choice wins over LANG: Japanese, with no blank between sentences', async (t) => {
  const { read } = await dashboard(t, { language: 'ja' }, { LANG: 'de_DE.UTF-8' });
  const seen = await eventually(async () => {
    const now = await read();
    return now.status === '1 個のフォルダーを監視中' && now;
  }, 'the Japanese sidebar');
  assert.equal(seen.lang, 'ja');
  assert.equal(seen.title, 'ダッシュボード');
  assert.equal(seen.tagline, '何でもダウンロード。もうファイル名を変える必要はありません。');
  assert.ok(seen.buttons.includes('監視を一時停止'), JSON.stringify(seen.buttons));
});
