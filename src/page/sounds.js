// The banner's tones.
/* global state, $ */
/* exported audioContext, tonesSounding, toneEnded, beep, toggleSound */
'use strict';

let audioContext = null;

// A running audio context keeps the browser's audio thread busy for as long as
// the page lives, so it sleeps between tones.
let tonesSounding = 0;

function toneEnded() {
  tonesSounding -= 1;
  if (tonesSounding === 0) audioContext.suspend();
}

function beep(kind) {
  if (!state.soundOn) return;
  try {
    if (!audioContext) {
      const AudioContextClass = window.AudioContext || window.webkitAudioContext;
      audioContext = new AudioContextClass();
    }
    // Whatever the state reads: just after the last tone asked the context to
    // sleep it may still read "running", and tones put on it then stay silent.
    audioContext.resume().catch((err) => console.warn('audio not resumed:', err));
    const start = audioContext.currentTime;
    const wave = kind === 'mayday' ? 'square' : 'sine';
    const tones = kind === 'mayday'
      ? [[440, 0], [330, 0.22], [440, 0.44], [330, 0.66]]
      : [[880, 0], [1175, 0.12]];
    for (const [frequency, offset] of tones) {
      const oscillator = audioContext.createOscillator();
      const gain = audioContext.createGain();
      oscillator.type = wave;
      oscillator.frequency.value = frequency;
      oscillator.connect(gain);
      gain.connect(audioContext.destination);
      const at = start + offset;
      gain.gain.setValueAtTime(0.0001, at);
      gain.gain.exponentialRampToValueAtTime(0.25, at + 0.02);
      gain.gain.exponentialRampToValueAtTime(0.0001, at + 0.18);
      oscillator.onended = toneEnded;
      oscillator.start(at);
      oscillator.stop(at + 0.2);
      tonesSounding += 1;
    }
  } catch (err) {
    // A tone is a nicety: without audio the banner alone must do.
    console.warn('tone not played:', err);
  }
}

function toggleSound() {
  state.soundOn = !state.soundOn;
  $('btnSound').textContent = 'Ton: ' + (state.soundOn ? 'an' : 'aus');
  if (state.soundOn) beep('broadcast');
}
