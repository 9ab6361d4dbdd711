// The page's taps, without a browser: pointer events in, Enter or a
// fullscreen toggle out, on a clock of the test's own.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { Taps } from '../../host/web/taps.js';

// A clock that moves only when told, with the timers set on it.
class Clock {
  constructor() {
    this.nowMs = 0;
    this.timers = new Map();
    this.nextId = 1;
  }
  setTimer = (callback, ms) => {
    this.timers.set(this.nextId, { atMs: this.nowMs + ms, callback });
    return this.nextId++;
  };
  clearTimer = (id) => { this.timers.delete(id); };
  advance(ms) {
    const endMs = this.nowMs + ms;
    for (;;) {
      const due = [...this.timers].filter(([, timer]) => timer.atMs <= endMs)
        .sort(([, a], [, b]) => a.atMs - b.atMs)[0];
      if (!due) break;
      this.timers.delete(due[0]);
      this.nowMs = due[1].atMs;
      due[1].callback();
    }
    this.nowMs = endMs;
  }
}

// Runs `steps` (each [event, data] or ['wait', ms]) and then waits a second:
// what came out, in order.
function run(steps) {
  const clock = new Clock();
  const out = [];
  const taps = new Taps({
    onTap: () => out.push('Enter'), onDoubleTap: () => out.push('fullscreen'),
    setTimer: clock.setTimer, clearTimer: clock.clearTimer,
  });
  for (const [kind, data] of steps) {
    if (kind === 'wait') clock.advance(data);
    else taps[kind]({ pointerId: 1, pointerType: 'touch', clientX: 100, clientY: 100, ...data });
  }
  clock.advance(1000);
  return out;
}

const down = (data = {}) => ['pointerDown', data];
const up = (data = {}) => ['pointerUp', data];
const wait = (ms) => ['wait', ms];
const tap = (data = {}) => [down(data), wait(50), up(data)];

test('taps become Enter or a fullscreen toggle', async (t) => {
  const cases = [
    ['one tap is Enter', [...tap()], ['Enter']],
    ['a tap is not typed while a second may follow', [...tap(), wait(250)], ['Enter']],
    ['a double tap toggles fullscreen and types nothing', [...tap(), wait(100), ...tap()], ['fullscreen']],
    ['a second tap lifted 290 ms after the first is still a double tap',
      [...tap(), wait(240), ...tap()], ['fullscreen']],
    ['taps 400 ms apart are two Enters', [...tap(), wait(350), ...tap()], ['Enter', 'Enter']],
    ['two double taps toggle twice', [...tap(), wait(100), ...tap(), wait(500), ...tap(), wait(100), ...tap()],
      ['fullscreen', 'fullscreen']],
    ['three quick taps: a double tap, then a tap', [...tap(), wait(50), ...tap(), wait(50), ...tap()],
      ['fullscreen', 'Enter']],
    ['a pen taps as a finger does', [...tap({ pointerType: 'pen' })], ['Enter']],
    ['a mouse click types nothing', [...tap({ pointerType: 'mouse' })], []],
    ['a drag is no tap', [down(), wait(100), up({ clientX: 180 })], []],
    ['a finger that wobbles a little still taps', [down(), wait(100), up({ clientX: 110, clientY: 95 })],
      ['Enter']],
    ['a tap then a drag: the tap alone', [...tap(), wait(50), down(), wait(100), up({ clientY: 300 })], ['Enter']],
    ['a touch the browser took is no tap', [down(), wait(50), ['pointerCancel', {}], up()], []],
    ['a lift without its press is no tap', [up()], []],
    ['a double click with the mouse toggles fullscreen',
      [down({ pointerType: 'mouse' }), ['doubleClick', {}]], ['fullscreen']],
    ['the double click a double tap makes is not a second toggle',
      [...tap(), wait(100), ...tap(), ['doubleClick', {}]], ['fullscreen']],
  ];
  for (const [name, steps, expected] of cases) {
    await t.test(name, () => assert.deepEqual(run(steps), expected));
  }
});

test('two fingers at once: each lift is told by its own press', () => {
  const second = { pointerId: 2, clientX: 300 };
  assert.deepEqual(run([down(), down(second), wait(50), up(second), up()]), ['fullscreen']);
  assert.deepEqual(run([down(), down(second), wait(50), up({ pointerId: 2, clientX: 100 })]), []);
});
