// The band of rows the page draws again: pictures of a few pixels, each
// with the rows that were changed in it written out.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { changedRows } from '../../host/web/changed_rows.js';

const width = 3, height = 6;

// A picture of width x height RGBA pixels, every pixel grey; `changes` lists
// [x, y, channel] of the bytes made different.
function picture(changes = []) {
  const bytes = new Uint8ClampedArray(width * height * 4).fill(128);
  for (const [x, y, channel] of changes) bytes[(y * width + x) * 4 + channel] = 7;
  return bytes;
}

test('the band runs from the first changed row to the last', async (t) => {
  const cases = [
    ['nothing changed', [], { top: 0, rows: 0 }],
    ['the first row', [[0, 0, 0]], { top: 0, rows: 1 }],
    ['the last row, its last pixel', [[2, 5, 0]], { top: 5, rows: 1 }],
    ['a row in the middle, only its blue', [[1, 3, 2]], { top: 3, rows: 1 }],
    ['only the alpha of a pixel', [[0, 2, 3]], { top: 2, rows: 1 }],
    ['two rows apart: the rows between them too', [[2, 1, 0], [0, 4, 1]], { top: 1, rows: 4 }],
    ['the first and the last row: all of them', [[0, 0, 0], [2, 5, 2]], { top: 0, rows: 6 }],
  ];
  for (const [name, changes, expected] of cases) {
    await t.test(name, () => assert.deepEqual(changedRows(picture(), picture(changes), width), expected));
  }
});

test('without a picture of the same size before it, every row', async (t) => {
  const cases = [
    ['none drawn yet', null],
    ['another mode\'s size', new Uint8ClampedArray(width * 2 * 4)],
  ];
  for (const [name, previous] of cases) {
    await t.test(name, () => assert.deepEqual(changedRows(previous, picture(), width), { top: 0, rows: height }));
  }
});

test('a picture in a larger buffer, as the program\'s memory holds it', () => {
  const memory = new Uint8Array(16 + width * height * 4);
  memory.set(picture([[1, 4, 0]]), 16);
  const next = memory.subarray(16);
  assert.deepEqual(changedRows(picture(), next, width), { top: 4, rows: 1 });
});
