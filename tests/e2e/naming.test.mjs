// The naming page in the real program: a saved pattern names the next file,
// export and import through the native dialogs, and a save the back end
// refuses.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

import { answerDialogs, eventually, makeHome, seedDatabase, sql } from './harness.mjs';
import { startSession } from './webdriver.mjs';

// Rules without a rule for invoices, so the default pattern names them.
const plainRules = { profile: 'general', defaultTemplate: '{date}_{vendor}', defaultFolder: '', byType: [], customTypes: [], financeVersion: 1 };
const invoice = 'INVOICE\nInvoice number: 2024-0042\nDate: 12 March 2024\nTotal: 118.00 EUR\n';

// The program on a seeded database, on the naming page once it has the
// back end's detail list.
async function openNaming(t, settings) {
  const home = makeHome();
  t.after(() => home.remove());
  const inbox = path.join(home.docs, 'Inbox');
  fs.mkdirSync(inbox);
  seedDatabase(home, { onboarded: true, monitoringPaused: false, ...settings }, [inbox]);
  const page = await startSession(home);
  t.after(() => page.stop());
  await eventually(() => page.run('done(document.querySelectorAll("nav .nav-item").length === 6)'), 'the sidebar');
  await page.run('document.querySelectorAll("nav .nav-item")[4].click(); done(true)');
  await eventually(
    () => page.run('done(document.querySelectorAll("#tpl-default ~ .tpl-insert select option").length > 1)'),
    'the detail picker',
  );
  const ui = {
    home,
    inbox,
    page,
    // Types into an input as the user would: its value, then an input event.
    type: (selector, value) =>
      page.run(
        `const el = document.querySelector(arguments[0]);
         Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, arguments[1]);
         el.dispatchEvent(new Event('input', { bubbles: true }));
         requestAnimationFrame(() => done(true));`,
        [selector, value],
      ),
    click: (text) =>
      page.run(
        `const b = [...document.querySelectorAll('button')].find((b) => b.textContent === arguments[0]);
         if (!b) throw new Error('no button ' + arguments[0]);
         b.click(); requestAnimationFrame(() => done(true));`,
        [text],
      ),
    value: (selector) => page.run('done(document.querySelector(arguments[0]).value)', [selector]),
    saveBar: () =>
      page.run(`const bar = document.querySelector('.savebar');
        done({ text: bar.firstChild.textContent, buttons: [...bar.querySelectorAll('button')].map((b) => [b.textContent, b.disabled]) })`),
    alert: () => page.run('done(document.querySelector(".banner-error")?.textContent ?? null)'),
    // The rules the back end holds now.
    storedNaming: async () => (await page.invoke('get_settings')).ok.naming,
  };
  return ui;
}

test('a saved default pattern names the next invoice in the watched folder', async (t) => {
  const ui = await openNaming(t, { naming: plainRules, automationLevel: 'fullyAutomatic', autoThreshold: 0.05, reviewThreshold: 0.01 });
  await ui.type('#tpl-default', '{document_type}-{date}');
  assert.deepEqual((await ui.saveBar()).text, 'Unsaved changes');
  await ui.click('Save naming rules');
  await eventually(async () => (await ui.saveBar()).text === 'Saved. New files will be named with these rules.', 'the save');
  assert.equal((await ui.storedNaming()).defaultTemplate, '{document_type}-{date}');

  fs.writeFileSync(path.join(ui.inbox, 'scan.txt'), invoice);
  const renamed = await eventually(() => {
    const row = sql(ui.home.db, "SELECT status || '|' || current_path FROM jobs ORDER BY id DESC LIMIT 1");
    return row.startsWith('renamed|') && row.slice('renamed|'.length);
  }, 'the invoice renamed');
  assert.equal(path.basename(renamed), 'Invoice-2024-03-12.txt');
  assert.ok(fs.existsSync(renamed));
  assert.ok(!fs.existsSync(path.join(ui.inbox, 'scan.txt')));
});

test('export then import through the dialogs gives the same rules and nothing unsaved', async (t) => {
  const ui = await openNaming(t, {});
  const exported = await ui.storedNaming();
  const file = path.join(ui.home.docs, 'tarnel-naming.json');
  await answerDialogs([file]);
  await ui.click('Export…');
  await eventually(async () => (await ui.saveBar()).text === 'Naming configuration exported.', 'the export');
  const written = JSON.parse(fs.readFileSync(file, 'utf8'));
  assert.equal(written.format, 'tarnel-naming');
  assert.deepEqual(written.rules, exported);

  // Saved rules that differ from the file, and an unsaved edit on top.
  await ui.type('#tpl-default', '{vendor}_{year}');
  await ui.click('Save naming rules');
  await eventually(async () => (await ui.storedNaming()).defaultTemplate === '{vendor}_{year}', 'the changed rules saved');
  await ui.type('#tpl-default', '{year}');
  assert.equal((await ui.saveBar()).text, 'Unsaved changes');

  await answerDialogs([file]);
  await ui.click('Import…');
  await eventually(async () => (await ui.saveBar()).text === 'Naming configuration imported and saved.', 'the import');
  assert.deepEqual(await ui.storedNaming(), exported);
  assert.equal(await ui.value('#tpl-default'), exported.defaultTemplate);
  await eventually(async () => {
    const bar = await ui.saveBar();
    return bar.buttons.every(([, disabled]) => disabled);
  }, 'Revert and Save disabled');
  assert.equal(await ui.alert(), null);
});

test('a save the back end refuses shows its sentence and keeps the draft', async (t) => {
  const ui = await openNaming(t, {});
  const before = await ui.storedNaming();
  await ui.click('Add type');
  await ui.type('input[aria-label="Document type name"]', 'Deed');
  // One phrase long enough passes the page; the back end wants every phrase
  // to have 4 characters.
  await ui.type('input[aria-label="Identifying phrases, separated by commas"]', 'abc, abcdef');
  await ui.click('Save naming rules');
  await eventually(async () => (await ui.alert()) !== null, 'the error banner');
  assert.equal(await ui.alert(), 'Phrases for “Deed” must be at least 4 characters, to avoid false matches.');
  assert.equal(await ui.value('input[aria-label="Document type name"]'), 'Deed');
  assert.equal(await ui.value('input[aria-label="Identifying phrases, separated by commas"]'), 'abc, abcdef');
  assert.equal((await ui.saveBar()).text, 'Unsaved changes');
  assert.deepEqual(await ui.storedNaming(), before);
});

// WebKitGTK fires "change" at every arrow key on a closed list: looking
// through the detail picker by keys must insert nothing until Enter.
test('the detail picker by keys: the arrows look through it, Enter inserts the detail looked at, in Japanese too', async (t) => {
  const ui = await openNaming(t, { naming: plainRules });
  const TAB = '\uE004';
  const ENTER = '\uE007';
  const DOWN = '\uE015';
  const press = (...keys) => ui.page.keys(keys.flatMap((value) => [{ type: 'keyDown', value }, { type: 'keyUp', value }]));
  const state = () =>
    ui.page.run(`const s = document.querySelector('#tpl-default ~ .tpl-insert select');
      done({ pattern: document.querySelector('#tpl-default').value, focus: document.activeElement === s ? 'picker' : document.activeElement.id,
             label: s.previousElementSibling.textContent, value: s.value })`);
  for (const [language, organization] of [['en', 'Organization'], ['ja', '組織']]) {
    if (language !== 'en') {
      const settings = (await ui.page.invoke('get_settings')).ok;
      await ui.page.invoke('update_settings', { settings: { ...settings, language } });
      await ui.page.run('window.dispatchEvent(new Event("focus")); done(true);');
      await ui.page.drawn(language);
    }
    const before = (await state()).pattern;
    await ui.page.run('const f = document.querySelector("#tpl-default"); f.focus(); f.setSelectionRange(f.value.length, f.value.length); done(true);');
    await press(TAB);
    assert.equal((await state()).focus, 'picker');
    // Down through the details to Organization, each key a look that
    // inserts nothing and leaves the focus on the list.
    let looked = await state();
    for (let keys = 0; looked.value !== 'vendor'; keys++) {
      assert.ok(keys < 12, `Organization not reached: ${JSON.stringify(looked)}`);
      await press(DOWN);
      looked = await state();
      assert.deepEqual([looked.pattern, looked.focus], [before, 'picker']);
    }
    assert.equal(looked.label, organization);
    await press(ENTER);
    const chosen = await eventually(async () => {
      const s = await state();
      return s.pattern !== before && s.focus === 'tpl-default' && s;
    }, 'the detail inserted');
    assert.equal(chosen.pattern, `${before}_{vendor}`);
    await ui.type('#tpl-default', before);
  }
});
