// The page's folder served by web/serve.mjs on a free port of 127.0.0.1,
// for the scripts that drive the page in chromium.
import { spawn } from 'node:child_process';
import { fileURLToPath } from 'node:url';

const kServer = fileURLToPath(new URL('../serve.mjs', import.meta.url));

// Resolves to { server, address } once the server listens.
export function servePage(pageDir) {
  return new Promise((ok, fail) => {
    const server = spawn(process.execPath, [kServer, pageDir, '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
    server.stdout.setEncoding('utf8');
    server.stdout.on('data', (text) => {
      const m = /serving (http:\/\/127\.0\.0\.1:\d+\/)/.exec(text);
      if (m) ok({ server, address: m[1] });
    });
    server.on('exit', (code) => fail(new Error(`the server ended with ${code}`)));
  });
}
