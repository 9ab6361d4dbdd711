// Which rows of the picture changed since it was last drawn, so the page
// puts only those into its canvas: one band from the first changed row to
// the last, drawn in one pass.
//
// Pictures are 8-bit RGBA, row by row; they are compared a pixel (32 bits)
// at a time.

// The band of rows in which `next` differs from `previous` (both `width`
// pixels wide): { top, rows }, rows 0 when the two are the same. Every row
// when there is no previous picture or it has another size.
export function changedRows(previous, next, width) {
  const rowCount = next.length / 4 / width;
  if (!previous || previous.length !== next.length) return { top: 0, rows: rowCount };
  const before = asPixels(previous), after = asPixels(next);
  const rowDiffers = (row) => {
    for (let at = row * width, end = at + width; at < end; ++at) {
      if (before[at] !== after[at]) return true;
    }
    return false;
  };
  let top = 0;
  while (top < rowCount && !rowDiffers(top)) ++top;
  if (top === rowCount) return { top: 0, rows: 0 };
  let bottom = rowCount - 1;
  while (!rowDiffers(bottom)) --bottom;
  return { top, rows: bottom - top + 1 };
}

function asPixels(bytes) {
  return new Uint32Array(bytes.buffer, bytes.byteOffset, bytes.length / 4);
}
