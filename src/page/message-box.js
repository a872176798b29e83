// The page's own message and question boxes: a modal <dialog> drawn by the page.
// alert() and confirm() would stop the page's script while they wait for the
// pilot (no polls, no reports, no log lines); this box only waits. One box at
// a time, in the order asked. Enter takes the focused OK, Escape closes as
// "Abbrechen" does.
/* global $ */
/* exported boxesAsked, showMessage, askQuestion, openBox */
'use strict';

let boxesAsked = Promise.resolve();

// Resolves once the pilot has closed the box.
function showMessage(text) {
  return openBox(text, false).then(() => undefined);
}

// Resolves to true for OK, false for "Abbrechen" or Escape.
function askQuestion(text) {
  return openBox(text, true);
}

function openBox(text, withCancel) {
  const answered = boxesAsked.then(() => new Promise((resolve) => {
    const box = $('box');
    $('boxText').textContent = text;
    $('boxCancel').hidden = !withCancel;
    box.returnValue = '';
    box.addEventListener('close', () => resolve(box.returnValue === 'ok'), { once: true });
    box.showModal();
    $('boxOk').focus();
  }));
  boxesAsked = answered;
  return answered;
}
