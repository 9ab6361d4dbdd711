// Taps and double taps on the picture, told apart from the pointer events
// alone (no browser needed to run it).
//
// A touch screen has no Enter key, so a tap is Enter; but a double tap
// toggles fullscreen as a double click does. A tap is therefore typed only
// once doubleTapMs have passed without a second one, and a double tap types
// nothing. A touch that moves further than tapSlopPx before it lifts is a
// drag, not a tap. The mouse types nothing: its double click toggles
// fullscreen.

export const doubleTapMs = 300;
export const tapSlopPx = 16;

export class Taps {
  // onTap(): a tap, once it is known not to start a double tap.
  // onDoubleTap(): in the second tap's own event, as fullscreen requires.
  // setTimer(callback, ms) and clearTimer(id): setTimeout and clearTimeout.
  constructor({ onTap, onDoubleTap, setTimer = (callback, ms) => setTimeout(callback, ms),
                clearTimer = (id) => clearTimeout(id) }) {
    Object.assign(this, { onTap, onDoubleTap, setTimer, clearTimer });
    this.pressed = new Map();  // pointerId -> where it went down
    this.lastPointerType = 'mouse';
    this.pendingTap = null;
  }

  pointerDown({ pointerId, pointerType, clientX, clientY }) {
    this.lastPointerType = pointerType;
    if (pointerType !== 'mouse') this.pressed.set(pointerId, { x: clientX, y: clientY });
  }

  pointerUp({ pointerId, pointerType, clientX, clientY }) {
    if (pointerType === 'mouse') return;
    const down = this.pressed.get(pointerId);
    this.pressed.delete(pointerId);
    if (!down || Math.hypot(clientX - down.x, clientY - down.y) > tapSlopPx) return;
    if (this.pendingTap !== null) {
      this.clearTimer(this.pendingTap);
      this.pendingTap = null;
      this.onDoubleTap();
      return;
    }
    this.pendingTap = this.setTimer(() => {
      this.pendingTap = null;
      this.onTap();
    }, doubleTapMs);
  }

  // The browser took the touch (a gesture of its own): no tap.
  pointerCancel({ pointerId }) {
    this.pressed.delete(pointerId);
  }

  // Touches make double clicks too; only the mouse's count.
  doubleClick() {
    if (this.lastPointerType === 'mouse') this.onDoubleTap();
  }
}
