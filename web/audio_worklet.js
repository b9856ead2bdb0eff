// Plays the ring the program's web sound sink fills (host/web/web_audio.cpp):
// six 32-bit words (frames written, frames read, underruns, capacity, open,
// asleep) and then int16 stereo frames, in the program's shared memory.
//
// After kQuietSeconds of nothing louder than kQuietLevel (the ring's
// silence, or its being empty) it tells the page { quiet: true }, once a
// stretch, so that the page can suspend the context until the program
// sounds again. The sink has the same level.
const kQuietSeconds = 2;
const kQuietLevel = 8;

class ZeltanRing extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const { buffer, address } = options.processorOptions;
    this.words = new Uint32Array(buffer, address, 6);
    this.samples = new Int16Array(buffer, address + 24, this.words[3] * 2);
    this.started = false;
    this.silent = 0;  // zero frames played in a row
    // What came out of the ring, told to the page a few times a second:
    // frames, the largest magnitude, the samples at full scale, the sum of
    // squares (full scale 1).
    this.heard = { frames: 0, peak: 0, clipped: 0, squares: 0 };
    this.untold = 0;
  }

  process(inputs, outputs) {
    const out = outputs[0];
    const left = out[0];
    const right = out[1] || out[0];
    const frames = left.length;
    const capacity = this.words[3];
    const written = Atomics.load(this.words, 0);
    let read = Atomics.load(this.words, 1);
    const available = (written - read) >>> 0;
    const n = Math.min(frames, available);
    // What is heard, in locals for the loop and stored once; the frames
    // taken in at most two runs, to the ring's end and from its start.
    const samples = this.samples;
    let { peak, clipped, squares } = this.heard;
    let i = 0;
    let slot = (read >>> 0) % capacity;
    let loudest = 0;
    while (i < n) {
      const run = Math.min(n - i, capacity - slot);
      for (let k = 0; k < run; ++k, ++i) {
        const l = samples[2 * (slot + k)];
        const r = samples[2 * (slot + k) + 1];
        left[i] = l / 32768;
        right[i] = r / 32768;
        const ml = l < 0 ? -l : l;
        const mr = r < 0 ? -r : r;
        const m = ml > mr ? ml : mr;
        if (m > loudest) loudest = m;
        if (m >= 32767) clipped += (ml >= 32767) + (mr >= 32767);
        squares += (l * l + r * r) / 1073741824;  // full scale 1
      }
      slot = 0;
    }
    if (loudest > peak) peak = loudest;
    this.heard.peak = peak;
    this.heard.clipped = clipped;
    this.heard.squares = squares;
    this.heard.frames += n;
    this.untold += frames;
    if (this.untold >= sampleRate / 4) {
      this.port.postMessage(this.heard);
      this.untold = 0;
    }
    for (let i = n; i < frames; ++i) left[i] = right[i] = 0;
    if (loudest > kQuietLevel) {
      this.silent = 0;
    } else if (this.silent < kQuietSeconds * sampleRate && (this.silent += frames) >= kQuietSeconds * sampleRate) {
      this.port.postMessage({ quiet: true });
    }
    if (n > 0) this.started = true;
    // A shortfall while the program plays is an underrun; before the first
    // frame and after the sink closed it is not.
    if (n < frames && this.started && Atomics.load(this.words, 4)) Atomics.add(this.words, 2, 1);
    read = (read + n) >>> 0;
    Atomics.store(this.words, 1, read);
    return true;
  }
}

registerProcessor('zeltan-ring', ZeltanRing);
