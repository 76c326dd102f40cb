// The README names only what exists: every `make` target in its commands is
// a rule of the Makefile, every tarnel program a program the build makes,
// every scripts/ file and every linked file or picture a file of the
// repository. Run by ctest (tests/CMakeLists.txt), so by `make test`.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

// The code of a Markdown text: inline code spans and fenced or indented blocks.
function codeOf(markdown) {
  const code = [];
  let fenced = false;
  for (const line of markdown.split('\n')) {
    if (/^\s*```/.test(line)) {
      fenced = !fenced;
      continue;
    }
    if (fenced || /^( {4}|\t)/.test(line)) {
      code.push(line);
      continue;
    }
    for (const span of line.matchAll(/`([^`]+)`/g)) code.push(span[1]);
  }
  return code;
}

// The rules of a Makefile: the names before a ":" that is no assignment.
export function makeTargets(makefile) {
  const targets = new Set();
  for (const line of makefile.split('\n')) {
    const rule = /^([A-Za-z0-9_.\- ]+):(?!=)/.exec(line);
    if (rule) for (const name of rule[1].trim().split(/\s+/)) targets.add(name);
  }
  return targets;
}

// The programs the build makes: every add_executable of the project's
// CMakeLists.txt files.
export function builtPrograms() {
  const programs = new Set();
  const visit = (dir) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      if (entry.isDirectory()) {
        if (entry.name === 'node_modules' || entry.name.startsWith('.') || /^build/.test(entry.name)) continue;
        visit(path.join(dir, entry.name));
      } else if (entry.name === 'CMakeLists.txt') {
        const text = fs.readFileSync(path.join(dir, entry.name), 'utf8');
        for (const m of text.matchAll(/add_executable\(\s*([\w-]+)/g)) programs.add(m[1]);
      }
    }
  };
  visit(root);
  return programs;
}

// The names in `readme` that name nothing: {targets, programs, files}.
export function unknownNames(readme, { targets, programs, exists }) {
  const unknown = { targets: new Set(), programs: new Set(), files: new Set() };
  const code = codeOf(readme);
  for (const piece of code) {
    for (const m of piece.matchAll(/(?:^|[\s;&|(])make\s+((?:[A-Z_]+=\S*\s+)*)([a-z][\w-]*)/g)) {
      if (!targets.has(m[2])) unknown.targets.add(m[2]);
    }
    // A program run or named by itself, or at the end of a path
    // (build/tarnel); a folder (lib/tarnel/) or a file (tarnel.db) is not one.
    for (const m of piece.matchAll(/(?:^|[\s/])(tarnel(?:-[a-z0-9]+)*)(?=$|[\s'",;)])/g)) {
      if (!programs.has(m[1])) unknown.programs.add(m[1]);
    }
  }
  // A hyphenated tarnel name is a program's wherever it stands.
  for (const m of readme.matchAll(/(?<![\w.\/-])(tarnel-[a-z][a-z0-9-]*)(?![\w.\/-])/g)) {
    if (!programs.has(m[1])) unknown.programs.add(m[1]);
  }
  for (const m of readme.matchAll(/(?<![\w.\/-])(scripts\/[\w-]+(?:\.[\w-]+)*)/g)) {
    if (!exists(m[1])) unknown.files.add(m[1]);
  }
  for (const m of readme.matchAll(/\]\(([^)\s]+)\)/g)) {
    const target = m[1].split('#')[0];
    if (target === '' || /^[a-z]+:/.test(target)) continue;
    if (!exists(target)) unknown.files.add(target);
  }
  return {
    targets: [...unknown.targets].sort(),
    programs: [...unknown.programs].sort(),
    files: [...unknown.files].sort(),
  };
}

const known = () => ({
  targets: makeTargets(fs.readFileSync(path.join(root, 'Makefile'), 'utf8')),
  programs: builtPrograms(),
  exists: (name) => fs.existsSync(path.join(root, name)),
});

test('the README names only make targets, programs and files that exist', () => {
  const readme = fs.readFileSync(path.join(root, 'README.md'), 'utf8');
  assert.deepEqual(unknownNames(readme, known()), { targets: [], programs: [], files: [] });
});

test('a README naming what does not exist is caught', () => {
  const readme = [
    'Run `make run`, then `make deploy` and `make release VERSION=1.0.0 SECRET_KEY=k`.',
    '',
    '    make test && make lint',
    '    build/tarnel --mcp',
    '    ~/.local/lib/tarnel/current/tarnel-helper',
    '',
    'The data lives in `~/.local/share/app.tarnel.desktop/tarnel.db`; `tarnel-reader` reads files,',
    'tarnel-viewer shows them. See scripts/install-user and scripts/publish.',
    '',
    '![The dashboard](docs/dashboard-old.png) [Licence](LICENSE.md) [Site](https://tarnel.app/)',
  ].join('\n');
  const found = unknownNames(readme, {
    targets: new Set(['run', 'test', 'release']),
    programs: new Set(['tarnel', 'tarnel-reader']),
    exists: (name) => name === 'scripts/install-user',
  });
  assert.deepEqual(found, {
    targets: ['deploy', 'lint'],
    programs: ['tarnel-helper', 'tarnel-viewer'],
    files: ['LICENSE.md', 'docs/dashboard-old.png', 'scripts/publish'],
  });
});

test('the rules of a Makefile are read, assignments are not', () => {
  const targets = makeTargets('JOBS ?= 4\nCC := gcc\n.PHONY: all run\nall: build\nrun test: deps\n\techo x: y\n');
  assert.deepEqual([...targets].sort(), ['.PHONY', 'all', 'run', 'test']);
  assert.ok(builtPrograms().has('tarnel-desktop'));
});
