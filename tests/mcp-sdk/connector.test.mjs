// The assistant connector as a real assistant sees it: the official MCP
// client starts `tarnel --mcp` on a database in a temporary data folder,
// which the test seeds and changes with the sqlite3 tool while the connector
// runs, as the desktop program would. The write tools act on real files in
// a documents folder outside the system folders.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { JSONRPCMessageSchema, McpError } from '@modelcontextprotocol/sdk/types.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const tarnel = process.env.TARNEL_BIN ?? path.resolve(here, '../../build/tarnel');

const READ_TOOLS = ['search_files', 'get_file', 'list_review_queue', 'get_summary'];
const WRITE_TOOLS = ['approve_suggestion', 'reject_suggestion', 'undo_rename'];
const TURNED_OFF =
  'The tarnel connector is turned off. Turn it on in tarnel → Settings → AI assistant connector.';

function sql(db, script) {
  const run = spawnSync('sqlite3', ['-bail', db], { input: script, encoding: 'utf8' });
  assert.equal(run.status, 0, `sqlite3 failed: ${run.stderr}`);
  return run.stdout;
}

const quote = (text) => (text === null ? 'NULL' : `'${String(text).replaceAll("'", "''")}'`);

// Stores the settings record with the given assistant switches.
function setSwitches(db, { enabled, allowDocumentText, allowActions }) {
  const settings = {
    monitoringPaused: false,
    naming: { profile: 'general' },
    assistant: { enabled, allowDocumentText, allowActions },
  };
  sql(db, `INSERT OR REPLACE INTO settings (key, value) VALUES ('app', ${quote(JSON.stringify(settings))});`);
}

function insertJob(db, job) {
  const details = job.details === undefined ? null : JSON.stringify(job.details);
  const facts = job.facts ?? { fileId: null, size: null, modifiedNs: null };
  sql(
    db,
    `INSERT INTO jobs (id, original_path, current_path, proposed_name, proposed_dir, status, reason,
       confidence, details, file_id, size, modified_ns, updated_at)
     VALUES (${job.id}, ${quote(job.original)}, ${quote(job.current ?? job.original)},
       ${quote(job.proposedName ?? null)}, ${quote(job.proposedDir ?? null)}, ${quote(job.status)},
       ${quote(job.reason ?? null)}, ${job.confidence ?? 'NULL'}, ${quote(details)}, ${quote(facts.fileId)},
       ${facts.size ?? 'NULL'}, ${facts.modifiedNs ?? 'NULL'}, '2024-06-01T10:00:00Z');`,
  );
}

// What the desktop program records about a file when it takes it: size, last
// write in nanoseconds and its identity text, which an approval checks before
// it renames anything. The identity comes from the program's own code (a
// helper built with it), so the seed follows whatever that text holds.
const fileIdentity = process.env.TARNEL_FILE_IDENTITY ?? path.join(path.dirname(tarnel), 'tests/tarnel-file-identity');

function factsOf(file) {
  const st = fs.statSync(file, { bigint: true });
  const identity = spawnSync(fileIdentity, [file], { encoding: 'utf8' });
  assert.equal(identity.status, 0, `${fileIdentity} failed: ${identity.error ?? identity.stderr}`);
  return { fileId: identity.stdout.trim(), size: st.size, modifiedNs: st.mtimeNs };
}

// A folder where a user could keep documents: the program files nothing
// into /tmp, /root, /var and the other system folders.
function documentsFolder() {
  const system = /^\/(bin|boot|dev|etc|lib[^/]*|opt|proc|root|run|sbin|srv|sys|usr|var|snap|tmp)(\/|$)/;
  const bases = [process.env.TARNEL_TEST_DOCS, process.env.HOME && path.join(process.env.HOME, '.cache/tarnel-tests'),
    '/home/tarnel-tests'].filter(Boolean);
  for (const base of bases) {
    try {
      fs.mkdirSync(base, { recursive: true });
      if (system.test(fs.realpathSync(base))) continue;
      return fs.mkdtempSync(path.join(base, 'mcp-'));
    } catch {
      // not writable: try the next
    }
  }
  throw new Error('no folder outside the system folders: set TARNEL_TEST_DOCS');
}

const fields = (extra) => ({
  documentType: null, typeKey: null, date: null, vendor: null, documentNumber: null, amount: null,
  currency: null, description: null, address: null, buyer: null, seller: null, client: null, mls: null,
  vin: null, vehicle: null, stockNumber: null, account: null, ...extra,
});

async function startConnector(dataDir) {
  const transport = new StdioClientTransport({
    command: tarnel,
    args: ['--mcp'],
    // The log folder too, so the connector's log stays in the test's folder.
    env: { ...process.env, TARNEL_DATA_DIR: dataDir, XDG_STATE_HOME: path.join(dataDir, 'state') },
    stderr: 'pipe',
  });
  const client = new Client({ name: 'tarnel-tests', version: '1.0.0' });
  await client.connect(transport);
  return client;
}

const textOf = (result) => {
  assert.equal(result.content.length, 1);
  assert.equal(result.content[0].type, 'text');
  return result.content[0].text;
};

describe('tarnel --mcp with the official MCP client', () => {
  let dataDir, db, docs, client;

  before(async () => {
    assert.ok(fs.existsSync(tarnel), `build the program first: ${tarnel} is missing`);
    dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'tarnel-mcp-'));
    docs = path.join(dataDir, 'docs');
    fs.mkdirSync(docs);
    db = path.join(dataDir, 'tarnel.db');
    client = await startConnector(dataDir);
    // The connector created the database with its schema; seed it now.
    setSwitches(db, { enabled: true, allowDocumentText: true, allowActions: true });
    fs.writeFileSync(path.join(docs, '2024-03-02_Acme_Invoice.txt'), 'Invoice from Acme Corp.\nTotal due: 120.00 EUR\n');
    insertJob(db, {
      id: 1, status: 'renamed', original: path.join(docs, 'scan0001.txt'),
      current: path.join(docs, '2024-03-02_Acme_Invoice.txt'), confidence: 0.9,
      details: { fields: fields({ documentType: 'Invoice', vendor: 'Acme Corp', amount: '120.00', currency: 'EUR',
        date: { year: 2024, month: 3, day: 2 } }), reasons: ['Looks like Invoice (named in the heading)'], concerns: [] },
    });
    insertJob(db, {
      id: 2, status: 'review', original: path.join(docs, 'lease.pdf'), proposedName: '2024-05_Maple_Lease.pdf',
      proposedDir: 'Leases', confidence: 0.6, reason: 'Waiting for your approval.',
      details: { fields: fields({ documentType: 'Lease', address: '12 Maple St', date: { year: 2024, month: 5 } }),
        reasons: ['Looks like Lease (from wording in the body)'], concerns: ['No document date'] },
    });
    insertJob(db, { id: 3, status: 'processing', original: path.join(docs, 'new.pdf') });
    // A real PDF with a text layer, read through the reader helper as the desktop program reads it.
    const ps = spawnSync('enscript', ['-q', '-B', '-o', '-'], { input: 'Purchase agreement for 12 Maple Street\n' });
    const pdf = spawnSync('ps2pdf', ['-', path.join(docs, 'agreement.pdf')], { input: ps.stdout });
    assert.equal(pdf.status, 0, String(pdf.stderr));
    insertJob(db, { id: 4, status: 'skipped', original: path.join(docs, 'agreement.pdf') });
    sql(db, `INSERT INTO watched_folders (id, path, enabled) VALUES (1, ${quote(docs)}, 1),
      (2, ${quote(path.join(dataDir, 'gone'))}, 1);`);
  });

  after(async () => {
    await client?.close();
    if (dataDir) fs.rmSync(dataDir, { recursive: true, force: true });
  });

  test('initialize: server information and instructions', () => {
    assert.deepEqual(client.getServerVersion(), { name: 'tarnel', version: '0.1.7' });
    assert.deepEqual(client.getServerCapabilities(), { tools: { listChanged: false } });
    assert.match(client.getInstructions(), /^tarnel organizes downloaded files on this computer\./);
  });

  test('tools/list follows the switches changed between calls', async () => {
    for (const enabled of [true, false]) {
      for (const allowDocumentText of [false, true]) {
        for (const allowActions of [false, true]) {
          setSwitches(db, { enabled, allowDocumentText, allowActions });
          const { tools } = await client.listTools();
          const expected = [...READ_TOOLS, ...(allowDocumentText ? ['read_document_text'] : []),
            ...(allowActions ? WRITE_TOOLS : [])];
          assert.deepEqual(tools.map((t) => t.name), expected, JSON.stringify({ enabled, allowDocumentText, allowActions }));
        }
      }
    }
    setSwitches(db, { enabled: true, allowDocumentText: true, allowActions: true });
    const { tools } = await client.listTools();
    const search = tools.find((t) => t.name === 'search_files');
    assert.deepEqual(search.annotations, { openWorldHint: false, readOnlyHint: true });
    assert.deepEqual(search.inputSchema.properties.limit, { default: 20, maximum: 100, minimum: 1, type: 'integer' });
    const undo = tools.find((t) => t.name === 'undo_rename');
    assert.deepEqual(undo.inputSchema.required, ['id']);
    assert.equal(undo.annotations.destructiveHint, false);
  });

  test('every read tool on the seeded database', async () => {
    setSwitches(db, { enabled: true, allowDocumentText: true, allowActions: false });

    const found = JSON.parse(textOf(await client.callTool({ name: 'search_files', arguments: { query: 'acme  INVOICE' } })));
    assert.equal(found.count, 1);
    assert.deepEqual(Object.keys(found.files[0]), ['address', 'amount', 'client', 'currency', 'date', 'documentType',
      'id', 'name', 'organization', 'path', 'status', 'updatedAt']);
    assert.equal(found.files[0].organization, 'Acme Corp');
    assert.equal(found.files[0].date, '2024-03-02');

    const all = JSON.parse(textOf(await client.callTool({ name: 'search_files', arguments: {} })));
    assert.deepEqual(all.files.map((f) => f.id), [4, 2, 1], 'newest first, the job in progress left out');

    const mayDates = JSON.parse(textOf(await client.callTool({ name: 'search_files',
      arguments: { date_from: '2024-05', date_to: '2024-05' } })));
    assert.deepEqual(mayDates.files.map((f) => f.id), [2]);

    const one = await client.callTool({ name: 'get_file', arguments: { id: 2 } });
    assert.equal(one.isError, false);
    assert.match(textOf(one), /^\{\n {2}"address": "12 Maple St",\n/);
    const record = JSON.parse(textOf(one));
    assert.equal(record.suggestedName, '2024-05_Maple_Lease.pdf');
    assert.equal(record.suggestedFolder, 'Leases');
    assert.equal(record.confidence, 0.6);
    assert.deepEqual(record.concerns, ['No document date']);
    assert.equal(record.fields.address, '12 Maple St');

    const inProgress = JSON.parse(textOf(await client.callTool({ name: 'get_file', arguments: { id: 3 } })));
    assert.equal(inProgress.status, 'processing');

    const missing = await client.callTool({ name: 'get_file', arguments: { id: 99 } });
    assert.equal(missing.isError, true);
    assert.equal(textOf(missing), 'There is no file with id 99.');

    // What a tool's schema refuses is answered with the reason, never taken.
    for (const [args, reason] of [
      [{ status: 'bogus' }, 'The argument "status" must be one of: renamed, review, skipped, failed, rejected, undone.'],
      [{ date_from: '2025-13-45' }, 'The argument "date_from" must be a date written YYYY, YYYY-MM or YYYY-MM-DD (a real date).'],
      [{ query: 5 }, 'The argument "query" must be a string.'],
      [{ limit: -5 }, 'The argument "limit" must be an integer from 1 to 100.'],
    ]) {
      const refused = await client.callTool({ name: 'search_files', arguments: args });
      assert.deepEqual({ isError: refused.isError, text: textOf(refused) }, { isError: true, text: reason }, JSON.stringify(args));
    }

    const noId = await client.callTool({ name: 'get_file', arguments: { id: '2' } });
    assert.equal(noId.isError, true);
    assert.equal(textOf(noId), 'An integer "id" is required (from search_files or list_review_queue).');

    const queue = JSON.parse(textOf(await client.callTool({ name: 'list_review_queue', arguments: {} })));
    assert.equal(queue.count, 1);
    assert.equal(queue.files[0].id, 2);
    assert.equal(queue.files[0].originalName, 'lease.pdf');

    const summary = JSON.parse(textOf(await client.callTool({ name: 'get_summary' })));
    assert.deepEqual(summary, {
      failed: 0, leftUnchanged: 1, monitoringPaused: false, namingProfile: 'general', processed: 3, renamed: 1,
      waitingForReview: 1,
      watchedFolders: [{ active: true, path: docs }, { active: false, path: path.join(dataDir, 'gone') }],
    });

    const text = JSON.parse(textOf(await client.callTool({ name: 'read_document_text', arguments: { id: 1 } })));
    assert.deepEqual(text, { id: 1, name: '2024-03-02_Acme_Invoice.txt', truncated: false,
      untrustedText: 'Invoice from Acme Corp.\nTotal due: 120.00 EUR\n' });

    const fromPdf = JSON.parse(textOf(await client.callTool({ name: 'read_document_text', arguments: { id: 4 } })));
    assert.match(fromPdf.untrustedText, /Purchase agreement for 12 Maple Street/);
    assert.deepEqual([fromPdf.pagesRead, fromPdf.pageCount, fromPdf.truncated], [1, 1, false]);

    const vanished = await client.callTool({ name: 'read_document_text', arguments: { id: 2 } });
    assert.equal(vanished.isError, true);
    assert.equal(textOf(vanished), 'The file is no longer at its last known location.');
  });

  test('the write tools act on real files and leave the assistant\'s notes', async () => {
    setSwitches(db, { enabled: true, allowDocumentText: false, allowActions: true });
    const home = documentsFolder();
    try {
      const call = async (name, args) => {
        const result = await client.callTool({ name, arguments: args });
        return { isError: result.isError, text: textOf(result) };
      };
      const file = async (id) => JSON.parse((await call('get_file', { id })).text);
      const scan = path.join(home, 'scan.pdf');
      fs.writeFileSync(scan, 'lease text');
      insertJob(db, { id: 10, status: 'review', original: scan, proposedName: '2024-05_Maple_Lease.pdf',
        proposedDir: path.join(home, 'Leases'), confidence: 0.6, reason: 'Waiting for your approval.',
        facts: factsOf(scan) });
      const letter = path.join(home, 'letter.pdf');
      fs.writeFileSync(letter, 'letter text');
      insertJob(db, { id: 11, status: 'review', original: letter, proposedName: 'Letter.pdf', confidence: 0.5,
        reason: 'Waiting for your approval.', facts: factsOf(letter) });

      for (const name of WRITE_TOOLS) {
        assert.deepEqual(await call(name, { id: '10' }),
          { isError: true, text: 'An integer "id" is required (from search_files or list_review_queue).' }, name);
      }
      assert.deepEqual(await call('undo_rename', { id: 10 }), { isError: true, text: 'Only renamed files can be undone.' });
      assert.deepEqual(await call('approve_suggestion', { id: 10, new_name: '../escape' }),
        { isError: true, text: 'A filename cannot contain \\ or /' });
      assert.equal((await file(10)).reason, 'Waiting for your approval.');

      const approved = await call('approve_suggestion', { id: 10, new_name: '   ' });
      assert.equal(approved.isError, false, approved.text);
      const filed = path.join(home, 'Leases', '2024-05_Maple_Lease.pdf');
      assert.deepEqual(
        (({ id, name, path: at, status }) => ({ id, name, path: at, status }))(JSON.parse(approved.text)),
        { id: 10, name: '2024-05_Maple_Lease.pdf', path: filed, status: 'renamed' });
      assert.equal(fs.readFileSync(filed, 'utf8'), 'lease text');
      assert.ok(!fs.existsSync(scan));
      assert.equal((await file(10)).reason, 'Approved via your AI assistant.');
      assert.deepEqual(await call('approve_suggestion', { id: 10 }),
        { isError: true, text: 'This item is no longer waiting for review.' });

      const undone = await call('undo_rename', { id: 10 });
      assert.equal(undone.isError, false, undone.text);
      assert.equal(JSON.parse(undone.text).status, 'undone');
      assert.equal(fs.readFileSync(scan, 'utf8'), 'lease text');
      assert.ok(!fs.existsSync(filed));
      assert.equal((await file(10)).reason, 'Rename undone (via your AI assistant).');

      assert.deepEqual(await call('reject_suggestion', { id: 11 }),
        { isError: false, text: '{\n  "id": 11,\n  "status": "rejected"\n}' });
      assert.equal(fs.readFileSync(letter, 'utf8'), 'letter text');
      const rejected = await file(11);
      assert.equal(rejected.status, 'rejected');
      assert.equal(rejected.reason, 'Kept original name (via your AI assistant).');
      assert.deepEqual(await call('reject_suggestion', { id: 11 }),
        { isError: true, text: 'This item is no longer waiting for review.' });
    } finally {
      fs.rmSync(home, { recursive: true, force: true });
    }
  });

  test('hidden tools are refused as unknown, and a switched-off connector runs none', async () => {
    setSwitches(db, { enabled: true, allowDocumentText: false, allowActions: false });
    for (const name of ['read_document_text', ...WRITE_TOOLS, 'no_such_tool']) {
      await assert.rejects(client.callTool({ name, arguments: { id: 1 } }), (error) => {
        assert.ok(error instanceof McpError);
        assert.equal(error.code, -32602);
        assert.match(error.message, new RegExp(`Unknown or disabled tool: ${name}`));
        return true;
      });
    }
    setSwitches(db, { enabled: false, allowDocumentText: true, allowActions: true });
    for (const name of [...READ_TOOLS, 'read_document_text', ...WRITE_TOOLS]) {
      const result = await client.callTool({ name, arguments: { id: 1 } });
      assert.equal(result.isError, true, name);
      assert.equal(textOf(result), TURNED_OFF);
    }
    // Listing and ping keep working while switched off.
    assert.equal((await client.listTools()).tools.length, 8);
    assert.deepEqual(await client.ping(), {});
  });

  // Raw lines a careless or hostile client could send: every answer line is
  // a message the SDK's own reader takes (an error without a readable id
  // carries none; the SDK refuses an id of null), and a batch's answer, sent
  // only under 2025-03-26, is an array of such messages.
  test('raw lines: every answer is a message the SDK reads', () => {
    const ping = (id) => JSON.stringify({ jsonrpc: '2.0', id, method: 'ping' });
    const init = (version) => JSON.stringify({ jsonrpc: '2.0', id: 0, method: 'initialize',
      params: { protocolVersion: version, capabilities: {}, clientInfo: { name: 't', version: '1' } } });
    const lines = [
      init('2025-06-18'), '{', 'null', '[]', `[${ping(1)}]`, ping(null), ping(true), ping(1.5), ping({ a: 1 }),
      '{"id":1,"method":"ping"}', '{"jsonrpc":"2.0","id":2}', '{"jsonrpc":"2.0","id":3,"method":"ping","result":{}}',
      `${ping(4)}\0${ping(5)}`, 'x'.repeat(5 << 20), ping('after'),
      init('2025-03-26'), `[${ping(6)},{"jsonrpc":"2.0","method":"notifications/initialized"},7]`, '[]',
      // Ids that would come back in another number form, and a batch past
      // its bound, whose every request is answered by its id.
      '{"jsonrpc":"2.0","id":18446744073709551616,"method":"ping"}', '{"jsonrpc":"2.0","id":1e3,"method":"ping"}',
      `[${Array.from({ length: 101 }, (_, i) => ping(100 + i)).join(',')}]`,
    ];
    const run = spawnSync(tarnel, ['--mcp'], {
      input: `${lines.join('\n')}\n`,
      env: { ...process.env, TARNEL_DATA_DIR: dataDir, XDG_STATE_HOME: path.join(dataDir, 'state') },
      maxBuffer: 64 << 20,
    });
    assert.equal(run.status, 0, String(run.stderr));
    const answers = run.stdout.toString('utf8').split('\n');
    assert.equal(answers.pop(), '');
    const messages = answers.flatMap((line) => {
      const value = JSON.parse(line);
      return Array.isArray(value) ? value : [value];
    });
    for (const message of messages) JSONRPCMessageSchema.parse(message);
    const ids = messages.map((message) => message.id ?? message.error?.code);
    assert.deepEqual(ids, [0, -32700, -32600, -32600, -32600, -32600, -32600, -32600, -32600, 1, 2, 3, -32700,
      -32600, 'after', 0, 6, -32600, -32600, -32600, -32600, ...Array.from({ length: 101 }, (_, i) => 100 + i)]);
    assert.equal(messages.at(-1).error.code, -32600);
  });
});
