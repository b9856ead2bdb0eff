// The SoundFont the General MIDI synth plays: the page's default
// (default.sf2, Debian's TimGM6mb), or one the user picked, which is kept in
// IndexedDB (a database of its own) and used from then on, until the user
// goes back to the default. The chosen file is put into the program's file
// system before it starts; the synth opens it at the program's first sound.
import { openDatabase } from './storage.js';

const kDatabase = 'zeltan-soundfont';
const kStore = 'soundfont';
const kKey = 'chosen';
const kDefault = { name: 'TimGM6mb.sf2', url: 'default.sf2' };
export const kFolder = '/soundfont';

function database() {
  return openDatabase(kDatabase, kStore);
}

// One request on the store; its result once the transaction is done (a
// write is kept only then).
async function withStore(mode, use) {
  const db = await database();
  try {
    return await new Promise((ok, fail) => {
      const transaction = db.transaction(kStore, mode);
      const request = use(transaction.objectStore(kStore));
      transaction.oncomplete = () => ok(request.result);
      transaction.onerror = () => fail(transaction.error);
      transaction.onabort = () => fail(transaction.error);
    });
  } finally {
    db.close();
  }
}

// The user's SoundFont ({ name, bytes }), or undefined.
export function storedSoundFont() {
  return withStore('readonly', (store) => store.get(kKey));
}

export function keepSoundFont(name, bytes) {
  return withStore('readwrite', (store) => store.put({ name, bytes }, kKey));
}

export function forgetSoundFont() {
  return withStore('readwrite', (store) => store.delete(kKey));
}

// The SoundFont to use: the user's, else the page's default. Gives
// { name, bytes, own }; a database that cannot be opened (a private window)
// leaves the default.
export async function chooseSoundFont() {
  let stored;
  try {
    stored = await storedSoundFont();
  } catch {
    stored = undefined;
  }
  if (stored) return { name: stored.name, bytes: new Uint8Array(stored.bytes), own: true };
  const response = await fetch(kDefault.url);
  if (!response.ok) throw new Error(`${kDefault.url}: ${response.status}`);
  return { name: kDefault.name, bytes: new Uint8Array(await response.arrayBuffer()), own: false };
}

// A picked file: a SoundFont 2 file is a RIFF file of form sfbk.
export function isSoundFont(bytes) {
  const tag = (at) => String.fromCharCode(...bytes.subarray(at, at + 4));
  return bytes.length >= 12 && tag(0) === 'RIFF' && tag(8) === 'sfbk';
}
