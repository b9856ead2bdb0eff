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
      left[i] = this.samples[2 * slot] / 32768;
      right[i] = this.samples[2 * slot + 1] / 32768;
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
