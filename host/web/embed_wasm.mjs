// Writes the program's WebAssembly as a script that hands it to the runtime
// (Module.wasmBinary), so the page compiles and starts it in the script's own
// run, before the page's load event: a screenshot taken at load shows the
// title. The bytes are a string of the characters U+0000 to U+00FF, which
// gzip packs to 8 % more than the bytes themselves (base64 costs a third
// more).
//   node embed_wasm.mjs nimbrel.wasm nimbrel_wasm.js
import { readFileSync, writeFileSync } from 'node:fs';

const [input, output] = process.argv.slice(2);
const bytes = readFileSync(input);
const escapes = { 0x00: '\\x00', 0x0a: '\\n', 0x0d: '\\r', 0x27: "\\'", 0x5c: '\\\\' };
let text = '';
for (const byte of bytes) text += escapes[byte] ?? String.fromCharCode(byte);
writeFileSync(output, '// The program (nimbrel.wasm) for nimbrel.js; made by host/web/embed_wasm.mjs.\n' +
  `Module.wasmBinary = ((text) => {
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
  return bytes;
})('${text}');\n`);
