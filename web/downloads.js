// The files a run makes for the user to take away, offered as downloads:
// the WAV and SMF recordings (ZELTAN_AUDIO=wav:FILE, ZELTAN_MIDI_OUT=smf:FILE)
// once the run has ended and closed them, and the Print Screen pictures
// (ZELTANnn.PNG in the songs folder) as soon as they are complete: when the
// program closes them (the page tells closed()).
const kShot = /^ZELTAN\d\d\.PNG$/;

export class Downloads {
  constructor(fs, folder, env, list) {
    this.fs = fs;
    this.folder = folder;
    this.list = list;
    this.offered = new Map();
    this.recordings = [];
    for (const [key, prefix] of [['ZELTAN_AUDIO', 'wav:'], ['ZELTAN_MIDI_OUT', 'smf:']]) {
      const value = env[key] ?? '';
      if (value.startsWith(prefix) && value.length > prefix.length) {
        const file = value.slice(prefix.length);
        this.recordings.push(file.startsWith('/') ? file : `${folder}/${file}`);
      }
    }
  }

  offer(path) {
    let bytes;
    try {
      bytes = this.fs.readFile(path);
    } catch {
      return;
    }
    const name = path.split('/').pop();
    const old = this.offered.get(path);
    if (old) URL.revokeObjectURL(old.href);
    const link = old ?? document.createElement('a');
    link.href = URL.createObjectURL(new Blob([bytes]));
    link.download = name;
    link.textContent = `${name} (${bytes.length} bytes)`;
    if (!old) {
      const item = document.createElement('li');
      item.appendChild(link);
      this.list.appendChild(item);
      this.list.hidden = false;
    }
    this.offered.set(path, link);
  }

  // While the program runs: a file it wrote and closed, offered if it is a
  // picture of the songs folder not offered yet.
  closed(path) {
    const name = path.split('/').pop();
    if (path === `${this.folder}/${name}` && kShot.test(name) && !this.offered.has(path)) this.offer(path);
  }

  // At the end of the run: everything, the recordings now closed.
  finish() {
    let pictures = [];
    try {
      pictures = this.fs.readdir(this.folder).filter((n) => kShot.test(n)).map((n) => `${this.folder}/${n}`);
    } catch {
      // no folder: no pictures
    }
    for (const path of [...this.recordings, ...pictures]) this.offer(path);
  }

  names() {
    return [...this.offered.keys()].map((p) => p.split('/').pop());
  }
}
