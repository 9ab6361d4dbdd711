// The page around the show (web_host.cpp): the canvas in device pixels, the
// picture drawn into it, fullscreen, the pointer, taps and the control that
// runs the show again. The program reads ?time=HH:MM:SS.cc itself.
//
// A tap on a touch screen is Enter, but a double tap toggles fullscreen as a
// double click does: so a tap is typed only once doubleTapMs have passed
// without a second one, and a double tap types nothing.
'use strict';
(() => {
  const canvas = document.getElementById('picture');
  const context = canvas.getContext('2d', { alpha: false });
  // The mode's picture at its own size, and its whole-number enlargement.
  const source = document.createElement('canvas');
  const sourceContext = source.getContext('2d');
  const enlarged = document.createElement('canvas');
  const enlargedContext = enlarged.getContext('2d');
  const pointerIdleMs = 2000;
  const doubleTapMs = 300;
  // A phone or a tablet: its fullscreen picture is largest in landscape.
  const handheld = window.matchMedia('(pointer: coarse)');
  let ready = false;  // the module's exports can be called
  let drawnLayout = '';

  function resize(width, height) {
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
    }
    if (ready) Module._nimbrel_resize(width, height);
  }

  // The exact device-pixel size where the browser tells it; elsewhere the CSS
  // size times devicePixelRatio, rounded. The two differ by a pixel at most;
  // a browser emulating another ratio (device emulation, headless tests)
  // reports the box at ratio 1, and then the product holds.
  function observeSize() {
    const rounded = () => {
      const ratio = window.devicePixelRatio || 1;
      return [Math.round(canvas.clientWidth * ratio), Math.round(canvas.clientHeight * ratio)];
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
    }).observe(canvas);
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
    canvas.classList.remove('idle');
    clearTimeout(idleTimer);
    idleTimer = setTimeout(() => canvas.classList.add('idle'), pointerIdleMs);
  }

  // Touches make clicks and double clicks too; a double tap is told here.
  let lastPointerType = 'mouse';
  let pendingTap = 0;
  canvas.addEventListener('pointerdown', (event) => { lastPointerType = event.pointerType; });
  canvas.addEventListener('dblclick', () => {
    if (lastPointerType === 'mouse') toggleFullscreen();
  });
  canvas.addEventListener('pointermove', pointerMoved);
  canvas.addEventListener('pointerup', (event) => {
    if (event.pointerType === 'mouse') return;
    if (pendingTap) {
      clearTimeout(pendingTap);
      pendingTap = 0;
      toggleFullscreen();  // in the second tap's own event, as fullscreen requires
      return;
    }
    pendingTap = setTimeout(() => {
      pendingTap = 0;
      if (ready) Module._nimbrel_tap();
    }, doubleTapMs);
  });
  document.getElementById('again').addEventListener('click', (event) => {
    event.currentTarget.blur();
    Module._nimbrel_run();
  });
  pointerMoved();

  window.Module = {
    nimbrelDraw(pixels, width, height, x, y, pictureWidth, pictureHeight, scaleX, scaleY) {
      if (source.width !== width || source.height !== height) {
        source.width = width;
        source.height = height;
      }
      sourceContext.putImageData(new ImageData(new Uint8ClampedArray(pixels), width, height), 0, 0);
      const enlargedWidth = width * scaleX, enlargedHeight = height * scaleY;
      // The picture is opaque: the black around it is drawn once per layout.
      const layout = [canvas.width, canvas.height, x, y, pictureWidth, pictureHeight].join();
      if (layout !== drawnLayout) {
        context.fillStyle = '#000';
        context.fillRect(0, 0, canvas.width, canvas.height);
        drawnLayout = layout;
      }
      if (enlargedWidth === pictureWidth && enlargedHeight === pictureHeight) {
        // A whole-number enlargement fills the picture: one pass.
        context.imageSmoothingEnabled = false;
        context.drawImage(source, x, y, pictureWidth, pictureHeight);
        return;
      }
      if (enlarged.width !== enlargedWidth || enlarged.height !== enlargedHeight) {
        enlarged.width = enlargedWidth;
        enlarged.height = enlargedHeight;
      }
      enlargedContext.imageSmoothingEnabled = false;
      enlargedContext.drawImage(source, 0, 0, enlargedWidth, enlargedHeight);
      context.imageSmoothingEnabled = true;
      context.drawImage(enlarged, x, y, pictureWidth, pictureHeight);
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
})();
