// The page benchmarks' song and the script that plays it.

// The benchmark's song (bench/window_bench.cpp's, byte for byte): a minute
// of sixteenth notes at 120 beats a minute on eight tracks of a channel
// each, taking turns, each note held for two beats, so every meter on the
// panel and the notes move all the time.
function vlq(v) {
  const bytes = [v & 0x7f];
  while ((v >>>= 7)) bytes.unshift(0x80 | (v & 0x7f));
  return bytes;
}
export function denseSong() {
  const kTracks = 8;
  const kStepTicks = 24;
  const kStepsEach = (60 * 8) / kTracks;
  const be32 = (v) => [v >>> 24, (v >>> 16) & 255, (v >>> 8) & 255, v & 255];
  const song = [0x4d, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 1, 0, kTracks, 0, 0x60];
  for (let ch = 0; ch < kTracks; ++ch) {
    const track = [];
    for (let n = 0; n < kStepsEach; ++n) {
      const key = 40 + ((n * 7 + ch * 5) % 40);
      track.push(...vlq(n === 0 ? ch * kStepTicks : kTracks * kStepTicks));
      if (n > 0) {
        const old = 40 + (((n - 1) * 7 + ch * 5) % 40);
        track.push(0x80 | ch, old, 0, ...vlq(0));
      }
      track.push(0x90 | ch, key, 100);
    }
    track.push(...vlq(0), 0xff, 0x2f, 0x00);
    song.push(0x4d, 0x54, 0x72, 0x6b, ...be32(track.length), ...track);
  }
  return Uint8Array.from(song);
}

// L, S, Enter: the songs folder as the playlist, played (the native
// benchmark's script).
export const kPlayScript = '@0.5 key l\n+0.3 key s\n+0.3 key Enter\n';
