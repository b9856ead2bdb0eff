// Plays the ring the program's web sound sink fills (host/web/web_audio.cpp):
// five 32-bit words (frames written, frames read, underruns, capacity, open)
// and then int16 stereo frames, in the program's shared memory.
class ZeltanRing extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const { buffer, address } = options.processorOptions;
    this.words = new Uint32Array(buffer, address, 5);
    this.samples = new Int16Array(buffer, address + 20, this.words[3] * 2);
    this.started = false;
    // What came out of the ring, told to the page a few times a second:
    // frames, the largest magnitude, the samples at full scale, the sum of
    // squares (full scale 1).
    this.heard = { frames: 0, peak: 0, clipped: 0, squares: 0 };
    this.untold = 0;
  }

  listen(sample) {
    const magnitude = Math.abs(sample);
    if (magnitude > this.heard.peak) this.heard.peak = magnitude;
    if (magnitude >= 32767) this.heard.clipped++;
    this.heard.squares += (sample / 32768) ** 2;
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
    for (let i = 0; i < n; ++i) {
      const slot = ((read + i) >>> 0) % capacity;
      const l = this.samples[2 * slot];
      const r = this.samples[2 * slot + 1];
      left[i] = l / 32768;
      right[i] = r / 32768;
      this.listen(l);
      this.listen(r);
    }
    this.heard.frames += n;
    this.untold += frames;
    if (this.untold >= sampleRate / 4) {
      this.port.postMessage(this.heard);
      this.untold = 0;
    }
    for (let i = n; i < frames; ++i) left[i] = right[i] = 0;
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
