// The page around the program: loads the WebAssembly build of zeltan or
// instmap (the <body data-program> names it), shows its screen on the
// canvas, gives it the keys and the pointer, plays its sound, and puts the
// files the user drops or picks into its songs folder; the player's General
// MIDI synth plays the SoundFont soundfont.js chooses.
//
// Settings come from the URL query: `args` is the program's command line
// (zeltan's default "1 1": FM, songs in extended memory); any other key k
// is the setting ZELTAN_K (`?clock=virtual&trace=/trace.txt`).
import { Downloads } from './downloads.js';
import { kHidUsage } from './keys.js';
import { chooseSoundFont, forgetSoundFont, isSoundFont, keepSoundFont, kFolder } from './soundfont.js';
import { KeptFiles, keptNames } from './storage.js';

const program = document.body.dataset.program;
const canvas = document.getElementById('screen');
const context = canvas.getContext('2d');
const log = document.getElementById('log');
const status = document.getElementById('status');
const query = new URLSearchParams(location.search);
const kSongs = '/songs';

// The programs' own output, as a terminal would show it: their control
// sequences (clearing the screen, colours) are the terminal's business.
function say(text) {
  text = text.replace(/\x1b(\[[0-9;?]*[ -\/]*[@-~]|[@-Z\\-_])/g, '').replace(/[\x00-\x08\x0b-\x1f\x7f]/g, '');
  if (text === '') return;
  log.textContent += text + '\n';
  log.scrollTop = log.scrollHeight;
}

// The player sends MIDI to the General MIDI synth (ZELTAN_MIDI_OUT's default);
// instmap sends none, so its page loads no synth.
const env = { ZELTAN_DISPLAY: 'window', ZELTAN_DATA: '/data' };
if (program !== 'zeltan') env.ZELTAN_MIDI_OUT = 'none';
for (const [key, value] of query) {
  if (key !== 'args' && key !== 'autostart') env['ZELTAN_' + key.toUpperCase()] = value;
}
const args = (query.get('args') ?? (program === 'zeltan' ? '1 1' : '')).split(/\s+/).filter(Boolean);

const Module = {
  arguments: args,
  noInitialRun: true,
  print: say,
  printErr: say,
  preRun: [() => {
    Object.assign(Module.ENV, env);
    Module.FS.mkdir(kSongs);
    Module.FS.chdir(kSongs);
    if (soundFont) {
      // The program starts once the SoundFont is in its file system.
      Module.addRunDependency('soundfont');
      soundFont.then(putSoundFont, (e) => say(`SoundFont: ${e.message}; the synth has none`))
        .finally(() => Module.removeRunDependency('soundfont'));
    }
  }],
  onRuntimeInitialized: async () => {
    kept = new KeptFiles(Module.FS, kSongs, keptNames(args), say);
    downloads = new Downloads(Module.FS, kSongs, env, document.getElementById('downloads'));
    try {
      await kept.restore();
    } catch (e) {
      say(`the files this browser keeps cannot be read: ${e}`);
    }
    window.zeltan.ready = true;
    status.textContent = program === 'zeltan' ? 'Drop MIDI files here, or pick them:' : 'instmap';
    if (query.get('autostart') !== '0') start();
  },
  onExit: (code) => {
    window.zeltan.saved = kept.sync().catch((e) => say(`cannot keep the files: ${e}`));
    downloads.finish();
    ended = true;
    // The last frame the program showed stays on the canvas: drawn again
    // while a copy is torn (the CPU thread was still writing one), and the
    // run is said to have ended once it is.
    const last = (tries) => {
      if (window.zeltan.started && !draw() && tries > 0) {
        setTimeout(() => last(tries - 1), 10);
        return;
      }
      window.zeltan.exitStatus = code;
      status.textContent = `${program} ended (status ${code}); reload the page to start it again.`;
    };
    last(100);
  },
};
window.Module = Module;
let kept = null;
let downloads = null;
let ended = false;  // the program has ended: no more frames to wait for

// What the tests and the user reach: files in, start, the state; `audio`
// is what the worklet last said it played (frames, peak, clipped, squares),
// `audioLatency` the seconds from the worklet to the loudspeaker,
// `audioState()` the context's state (suspended while the program is silent).
window.zeltan = {
  ready: false, started: false, exitStatus: null, frames: 0, rows: 0, rowsPut: 0, saved: null, addFile, start, readFile, writeFile,
  files, downloads: () => downloads.names(), startAudio, audio: null, audioLatency: null, soundFont: null,
  audioState: () => audio?.state ?? null,
};

// The SoundFont, fetched (or read from IndexedDB) while the program loads.
const soundFontLabel = document.getElementById('soundfont');
const soundFont = program === 'zeltan' ? chooseSoundFont() : null;

// Into /soundfont, and named in ZELTAN_SOUNDFONT unless the query names one.
function putSoundFont(chosen) {
  Module.FS.mkdir(kFolder);
  const path = `${kFolder}/${chosen.name}`;
  Module.FS.writeFile(path, chosen.bytes);
  Module.ENV.ZELTAN_SOUNDFONT ??= path;
  window.zeltan.soundFont = { name: chosen.name, own: chosen.own };
  showSoundFont(chosen.name, chosen.own ? 'yours, kept in this browser' : "the page's own");
}

function showSoundFont(name, what) {
  if (soundFontLabel) soundFontLabel.textContent = `SoundFont: ${name} (${what})`;
}

// A SoundFont picked by the user is kept and used from the next start on.
const soundFontPicker = document.getElementById('soundfont-file');
if (soundFontPicker) {
  soundFontPicker.addEventListener('change', async () => {
    const file = soundFontPicker.files[0];
    if (!file) return;
    const bytes = new Uint8Array(await file.arrayBuffer());
    if (!isSoundFont(bytes)) {
      say(`${file.name}: not a SoundFont 2 file; the SoundFont stays as it is`);
      return;
    }
    await keepSoundFont(file.name, bytes);
    showSoundFont(file.name, 'yours, kept in this browser; reload the page to hear it');
  });
}
const soundFontDefault = document.getElementById('soundfont-default');
if (soundFontDefault) {
  soundFontDefault.addEventListener('click', async () => {
    await forgetSoundFont();
    showSoundFont('TimGM6mb.sf2', "the page's own; reload the page to hear it");
  });
}

function start() {
  if (window.zeltan.started) return;
  window.zeltan.started = true;
  watchWrites();
  Module.callMain(args);
  showFrames();
}

// What the program writes is kept, and what it makes offered, as it goes.
// Its file calls run on this thread (the program's threads hand them over),
// so the file system's calls that change a file are watched: a kept file
// written, cut, closed or removed is looked at on the page's next turn, and
// a file written and closed is shown to the downloads (a picture is then
// complete). Between changes the page does nothing: no timer wakes it while
// the panel waits.
function watchWrites() {
  const fs = Module.FS;
  let due = false;
  const changed = (path) => {
    if (due || typeof path !== 'string' || !kept.names.includes(path.split('/').pop())) return;
    due = true;
    setTimeout(() => {
      due = false;
      kept.sync().catch((e) => say(`cannot keep the files: ${e}`));
    });
  };
  const after = (name, what) => {
    const call = fs[name];
    fs[name] = (...a) => {
      const result = call(...a);
      what(...a);
      return result;
    };
  };
  const written = (stream) => (stream.flags & 3) !== 0;  // O_WRONLY or O_RDWR
  after('write', (stream) => changed(stream.path));
  after('close', (stream) => {
    if (!written(stream) || !stream.path) return;
    changed(stream.path);
    downloads.closed(stream.path);
  });
  // By path, or by node (open with O_TRUNC).
  after('truncate', (file) => changed(typeof file === 'string' ? file : fs.getPath(file)));
  after('unlink', (path) => changed(path));
  after('rename', (from, to) => {
    changed(from);
    changed(to);
  });
}

function readFile(path) {
  return Module.FS.readFile(path);
}

function writeFile(path, bytes) {
  Module.FS.writeFile(path, bytes);
}

// The names in the songs folder.
function files() {
  return Module.FS.readdir(kSongs).filter((name) => name !== '.' && name !== '..');
}

// A host file name as the songs folder keeps it: no folder part.
function addFile(name, bytes) {
  const base = name.split(/[\\/]/).pop();
  Module.FS.writeFile(`${kSongs}/${base}`, bytes);
  say(`${base}: in ${kSongs} (C:${kSongs.replace(/\//g, '\\').toUpperCase()})`);
}

async function addFiles(files) {
  for (const f of files) addFile(f.name, new Uint8Array(await f.arrayBuffer()));
}

// The screen (host/web/web_front_end.cpp): the frame slot's sequence,
// width, height, shown, where the row sequences and the pixels are, then
// one sequence a row and the RGBA rows. A frame is drawn once the CPU
// thread has published it and the browser is about to paint: the page waits
// on the sequence word (Atomics.waitAsync) rather than asking for every
// animation frame, so a still panel costs nothing. Only the rows newer than
// the last copy are copied and put on the canvas.
let lastSequence = 0;
let image = null;
let slot = null;
function frameSlot() {
  if (!slot || slot.words.buffer !== Module.HEAPU8.buffer) {
    const at = Module._zeltan_web_frame();
    const header = new Uint32Array(Module.HEAPU8.buffer, at, 6);
    slot = { at, words: new Int32Array(Module.HEAPU8.buffer, at, 6),
             rows: new Uint32Array(Module.HEAPU8.buffer, at + header[4], (header[5] - header[4]) / 4),
             pixels: at + header[5] };
  }
  return slot;
}

// Copies what changed since the last copy; false if the CPU thread wrote
// meanwhile (the copy is taken again).
function draw() {
  const { words, rows, pixels } = frameSlot();
  const before = Atomics.load(words, 0);
  if (before === lastSequence || (before & 1) !== 0) return before === lastSequence;
  // The size is the last shown frame's: a frame the window does not show
  // (text mode, as when the player ends) marks no row and leaves the canvas
  // with the last one shown, whose rows not drawn yet (the page was slow,
  // or the run ended just after it) are drawn now.
  const width = words[1];
  const height = words[2];
  if (!width || !height) {
    lastSequence = before;  // nothing shown yet
    return true;
  }
  if (canvas.width !== width || canvas.height !== height) {
    canvas.width = width;
    canvas.height = height;
    fit();
  }
  if (!image || image.width !== width || image.height !== height) {
    image = context.createImageData(width, height);
    lastSequence = before - 0x40000000;  // every row is newer than that
  }
  const stride = width * 4;
  let first = height;
  let last = -1;
  for (let y = 0; y < height; ++y) {
    if (((rows[y] - lastSequence) | 0) <= 0) continue;
    image.data.set(Module.HEAPU8.subarray(pixels + y * stride, pixels + (y + 1) * stride), y * stride);
    if (y < first) first = y;
    last = y;
    window.zeltan.rows++;
  }
  if (Atomics.load(words, 0) !== before) return false;
  if (last >= 0) {
    context.putImageData(image, 0, 0, 0, first, width, last - first + 1);
    window.zeltan.rowsPut += last - first + 1;
  }
  lastSequence = before;
  window.zeltan.frames++;
  return true;
}

// Until the program ends: wait for a frame newer than the one shown, then
// draw it at the next animation frame.
function showFrames() {
  if (ended) return;
  const { words } = frameSlot();
  const now = Atomics.load(words, 0);
  if (now !== lastSequence && (now & 1) === 0) {
    requestAnimationFrame(() => {
      if (draw()) showFrames();
      else requestAnimationFrame(showFrames);
    });
    return;
  }
  const waiting = Atomics.waitAsync(words, 0, now);
  if (waiting.async) waiting.value.then(showFrames);
  else showFrames();
}

// Integer scale that fits the space beside the page's text, aspect kept.
function fit() {
  const room = document.getElementById('room');
  const scale = Math.max(1, Math.floor(Math.min(room.clientWidth / canvas.width,
                                                 (innerHeight - 120) / canvas.height)));
  canvas.style.width = `${canvas.width * scale}px`;
  canvas.style.height = `${canvas.height * scale}px`;
}
addEventListener('resize', fit);

// Keys once the canvas has the focus.
canvas.addEventListener('keydown', (e) => {
  const usage = kHidUsage[e.code];
  if (usage === undefined) return;
  e.preventDefault();
  Module._zeltan_web_key(usage, 1, e.repeat ? 1 : 0);
});
canvas.addEventListener('keyup', (e) => {
  const usage = kHidUsage[e.code];
  if (usage === undefined) return;
  e.preventDefault();
  Module._zeltan_web_key(usage, 0, 0);
});
canvas.addEventListener('blur', () => Module._zeltan_web_blur());

// The pointer as a pixel of the 640x480 screen the mouse driver knows.
function screenPoint(e) {
  const r = canvas.getBoundingClientRect();
  return [Math.floor((e.clientX - r.left) * 640 / r.width), Math.floor((e.clientY - r.top) * 480 / r.height)];
}
const kButtons = { 0: 0, 2: 1, 1: 2 };
canvas.addEventListener('pointermove', (e) => Module._zeltan_web_pointer(...screenPoint(e)));
canvas.addEventListener('pointerdown', (e) => {
  canvas.focus();
  startAudio();
  Module._zeltan_web_pointer(...screenPoint(e));
  if (e.button in kButtons) Module._zeltan_web_button(kButtons[e.button], 1);
  e.preventDefault();
});
canvas.addEventListener('pointerup', (e) => {
  Module._zeltan_web_pointer(...screenPoint(e));
  if (e.button in kButtons) Module._zeltan_web_button(kButtons[e.button], 0);
});
canvas.addEventListener('contextmenu', (e) => e.preventDefault());
canvas.addEventListener('keydown', startAudio, { once: true });

// Sound: an AudioWorklet reading the program's ring, started on the first
// gesture as browsers ask. The context is a music player's ('playback'):
// the browser's audio device takes buffers twice as large, half as often,
// which costs its audio threads about half the CPU of the default
// ('interactive'). The sound then leaves the worklet about 85 ms before it
// is heard (chromium on Linux; 42 ms interactive): the panel leads the
// sound by that, well inside the 125 ms at which late sound begins to be
// noticed beside the picture.
let audio = null;
async function startAudio() {
  if (audio) return;
  audio = new AudioContext({ sampleRate: 48000, latencyHint: 'playback' });
  await audio.audioWorklet.addModule('audio_worklet.js');
  const node = new AudioWorkletNode(audio, 'zeltan-ring', {
    outputChannelCount: [2],
    processorOptions: { buffer: Module.HEAPU8.buffer, address: Module._zeltan_web_audio_ring() },
  });
  const ring = Module._zeltan_web_audio_ring();
  const words = new Int32Array(Module.HEAPU8.buffer, ring, 6);
  const samples = new Int16Array(Module.HEAPU8.buffer, ring + 24, words[3] * 2);
  node.port.onmessage = (e) => {
    if (e.data.quiet) sleepAudio(words, samples);
    else window.zeltan.audio = e.data;
  };
  node.connect(audio.destination);
  await audio.resume();
  // From the worklet to the loudspeaker, in seconds.
  window.zeltan.audioLatency = audio.baseLatency + (audio.outputLatency || 0);
}

// The worklet has played only silence for a while: the context is
// suspended, so the browser's audio threads rest, until the program's sound
// comes back. The ring's `asleep` word (host/web/web_audio.cpp) hands that
// over: set here before the frames not yet played are looked at, cleared
// by the program's sink (which wakes this waiter) when it writes a sound,
// a sample louder than kQuietLevel.
const kQuietLevel = 8;
function sleepAudio(words, samples) {
  Atomics.store(words, 5, 1);
  const capacity = words[3];
  const written = Atomics.load(words, 0);
  for (let f = Atomics.load(words, 1); f !== written; f = (f + 1) | 0) {
    const slot = 2 * ((f >>> 0) % capacity);
    if (Math.abs(samples[slot]) > kQuietLevel || Math.abs(samples[slot + 1]) > kQuietLevel) {
      Atomics.store(words, 5, 0);  // a sound is on its way: stay awake
      return;
    }
  }
  audio.suspend();
  const waiting = Atomics.waitAsync(words, 5, 1);
  (waiting.async ? waiting.value : Promise.resolve()).then(() => audio.resume());
}

// Files: dropped anywhere on the page, or picked.
addEventListener('dragover', (e) => e.preventDefault());
addEventListener('drop', (e) => {
  e.preventDefault();
  addFiles(e.dataTransfer.files);
});
const picker = document.getElementById('files');
if (picker) picker.addEventListener('change', () => addFiles(picker.files));

const script = document.createElement('script');
script.src = `${program}.js`;
document.body.appendChild(script);
