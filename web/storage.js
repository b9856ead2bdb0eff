// The files the programs write that the user keeps: the instrument map
// (INST.DAT, or the map file the command line names) and SONGS.LST while it
// exists live in the browser's IndexedDB, so the map made on the instmap
// page is the one the player page reads. Each page puts the kept files into
// its songs folder before the program starts, and keeps what the program
// writes there: a file changed is stored again, a file removed is removed.
const kDatabase = 'zeltan';
const kStore = 'kept-files';

// Opens the IndexedDB database `name` holding the one object store
// `store` (made when the database is new).
export function openDatabase(name, store) {
  return new Promise((ok, fail) => {
    const request = indexedDB.open(name, 1);
    request.onupgradeneeded = () => request.result.createObjectStore(store);
    request.onsuccess = () => ok(request.result);
    request.onerror = () => fail(request.error);
  });
}

function database() {
  return openDatabase(kDatabase, kStore);
}

function done(request) {
  return new Promise((ok, fail) => {
    request.onsuccess = () => ok(request.result);
    request.onerror = () => fail(request.error);
  });
}

// The names kept: the defaults and every .DAT file the arguments name.
export function keptNames(args) {
  const names = new Set(['INST.DAT', 'SONGS.LST']);
  for (const a of args) if (/\.dat$/i.test(a) && !/[\\/:]/.test(a)) names.add(a.toUpperCase());
  return [...names];
}

function sameBytes(a, b) {
  if (!a || !b || a.length !== b.length) return false;
  for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) return false;
  return true;
}

// Keeps the names of `names` in `folder` of the program's file system in
// step with the store. restore() before the program starts; sync() as often
// as wanted (each call stores what changed since the last); both resolve
// once the store has it.
export class KeptFiles {
  constructor(fs, folder, names, say) {
    this.fs = fs;
    this.folder = folder;
    this.names = names;
    this.say = say;
    this.last = new Map();
    this.pending = Promise.resolve();
  }

  async restore() {
    const db = await database();
    const store = db.transaction(kStore, 'readonly').objectStore(kStore);
    for (const name of this.names) {
      const bytes = await done(store.get(name));
      if (!bytes) continue;
      this.fs.writeFile(`${this.folder}/${name}`, bytes);
      this.last.set(name, bytes);
      this.say(`${name}: as this browser kept it`);
    }
    db.close();
  }

  read(name) {
    try {
      return this.fs.readFile(`${this.folder}/${name}`);
    } catch {
      return null;
    }
  }

  sync() {
    const changes = [];
    for (const name of this.names) {
      const bytes = this.read(name);
      const before = this.last.get(name) ?? null;
      if (bytes === null ? before === null : sameBytes(bytes, before)) continue;
      this.last.set(name, bytes);
      changes.push([name, bytes]);
    }
    if (changes.length === 0) return this.pending;
    this.pending = this.pending.then(async () => {
      const db = await database();
      const tx = db.transaction(kStore, 'readwrite');
      const store = tx.objectStore(kStore);
      for (const [name, bytes] of changes) {
        if (bytes) store.put(bytes, name);
        else store.delete(name);
      }
      await new Promise((ok, fail) => {
        tx.oncomplete = ok;
        tx.onerror = () => fail(tx.error);
      });
      db.close();
      for (const [name, bytes] of changes) {
        if (name !== 'SONGS.LST') this.say(bytes ? `${name}: kept in this browser` : `${name}: no longer kept`);
      }
    });
    return this.pending;
  }
}
