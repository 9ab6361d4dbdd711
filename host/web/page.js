// The page around the show (web_host.cpp): the picture drawn into a canvas
// placed on whole device pixels, fullscreen, the pointer, taps (taps.js) and
// the control that runs the show again. The program reads
// ?time=HH:MM:SS.cc itself.
//
// The program draws the picture, if it changed, once a frame at most, and
// says which rows changed: only those are put into the canvas, in one pass.
// The canvas is enlarged by the browser, nearest neighbour
// (image-rendering: pixelated), by whole numbers only: where a side of the
// picture is no whole multiple of the mode's, the program gives the canvas
// the picture's own pixels along it.
import { Taps } from './taps.js';

const screenBox = document.getElementById('screen');
const canvas = document.getElementById('picture');
const context = canvas.getContext('2d', { alpha: false });
const pointerIdleMs = 2000;
// A phone or a tablet: its fullscreen picture is largest in landscape.
const handheld = window.matchMedia('(pointer: coarse)');
let ready = false;  // the module's exports can be called
let drawnLayout = '';

function resize(width, height) {
  if (ready) Module._nimbrel_resize(width, height);
}

// The screen's exact device-pixel size where the browser tells it; elsewhere
// the CSS size times devicePixelRatio, rounded. The two differ by a pixel at
// most; a browser emulating another ratio (device emulation, headless tests)
// reports the box at ratio 1, and then the product holds.
function observeSize() {
  const rounded = () => {
    const ratio = window.devicePixelRatio || 1;
    return [Math.round(screenBox.clientWidth * ratio), Math.round(screenBox.clientHeight * ratio)];
  };
  resize(...rounded());
  new ResizeObserver((entries) => {
    const entry = entries[entries.length - 1];
    const box = entry.devicePixelContentBoxSize && entry.devicePixelContentBoxSize[0];
    const [width, height] = rounded();
    if (box && Math.abs(box.inlineSize - width) <= 1 && Math.abs(box.blockSize - height) <= 1) {
      resize(box.inlineSize, box.blockSize);
    } else {
      resize(width, height);
    }
  }).observe(screenBox);
}

// Where the browser lets the page turn the screen (most do only in
// fullscreen, some never), a handheld's goes to landscape.
function lockLandscape() {
  if (handheld.matches && screen.orientation && screen.orientation.lock) {
    screen.orientation.lock('landscape').catch(() => {});
  }
}

function toggleFullscreen() {
  if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
  else if (document.documentElement.requestFullscreen) {
    document.documentElement.requestFullscreen().then(lockLandscape, () => {});
  }
}

let idleTimer = 0;
function pointerMoved() {
  screenBox.classList.remove('idle');
  clearTimeout(idleTimer);
  idleTimer = setTimeout(() => screenBox.classList.add('idle'), pointerIdleMs);
}

const taps = new Taps({
  onTap: () => { if (ready) Module._nimbrel_tap(); },
  onDoubleTap: toggleFullscreen,
});
screenBox.addEventListener('pointerdown', (event) => taps.pointerDown(event));
screenBox.addEventListener('pointerup', (event) => taps.pointerUp(event));
screenBox.addEventListener('pointercancel', (event) => taps.pointerCancel(event));
screenBox.addEventListener('dblclick', () => taps.doubleClick());
screenBox.addEventListener('pointermove', pointerMoved);
document.getElementById('again').addEventListener('click', (event) => {
  event.currentTarget.blur();
  Module._nimbrel_run();
});
pointerMoved();

window.Module = {
  // The picture (RGBA, the canvas's `width` x `height`) at (x, y) of the
  // screen's device pixels, pictureWidth x pictureHeight: a whole multiple of
  // the canvas along each side. Of it the rows [top, top + rows) changed;
  // at a new canvas size, all of them.
  nimbrelDraw(pixels, width, height, x, y, pictureWidth, pictureHeight, top, rows) {
    const ratio = window.devicePixelRatio || 1;
    const layout = [x, y, pictureWidth, pictureHeight, ratio].join();
    if (width !== canvas.width || height !== canvas.height) {
      canvas.width = width;  // which clears it
      canvas.height = height;
    }
    if (layout !== drawnLayout) {
      Object.assign(canvas.style, {
        left: `${x / ratio}px`, top: `${y / ratio}px`,
        width: `${pictureWidth / ratio}px`, height: `${pictureHeight / ratio}px`,
      });
      drawnLayout = layout;
    }
    if (rows > 0) context.putImageData(new ImageData(pixels, width, height), 0, 0, 0, top, width, rows);
  },
  nimbrelShowEnded(ended) {
    document.body.classList.toggle('ended', ended);
  },
  nimbrelToggleFullscreen: toggleFullscreen,
  onRuntimeInitialized() {
    ready = true;
    observeSize();
  },
};

