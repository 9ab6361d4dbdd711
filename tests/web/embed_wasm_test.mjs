// The program's bytes as a script (embed_wasm.mjs): every byte value, and
// the ones a string literal gives a meaning to side by side, come back
// unchanged when the script is run.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { runInNewContext } from 'node:vm';
import { test } from 'node:test';

const embed = fileURLToPath(new URL('../../host/web/embed_wasm.mjs', import.meta.url));

test('the script gives back the bytes it was made from', async (t) => {
  const every = Uint8Array.from({ length: 256 }, (_, i) => i);
  const cases = [
    ['every byte value', every],
    ['quotes, backslashes and line ends together', Buffer.from("\\'\\\\'\r\n\n\r\u0000\u00001\u00000'\\")],
    ['a backslash before the letters of an escape', Buffer.from('\\x41\\u0041\\n')],
    ['nothing', new Uint8Array(0)],
  ];
  const dir = mkdtempSync(join(tmpdir(), 'nimbrel-embed-'));
  try {
    for (const [name, bytes] of cases) {
      await t.test(name, () => {
        writeFileSync(join(dir, 'in.wasm'), bytes);
        execFileSync(process.execPath, [embed, join(dir, 'in.wasm'), join(dir, 'out.js')]);
        const context = { Module: {}, Uint8Array };
        runInNewContext(readFileSync(join(dir, 'out.js'), 'utf8'), context);
        assert.deepEqual([...context.Module.wasmBinary], [...bytes]);
      });
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
