// Serves the built page on 127.0.0.1 for a browser on this machine.
//   node web/serve.mjs [--port N] [--base /PATH/] FOLDER...
// A path is looked up in each folder in turn (the tests put their key
// scripts beside the page this way). Only files; nothing outside the
// folders; no listing. --base serves them under that path only, as a host
// that keeps the page in a sub-folder.
import { createServer } from 'node:http';
import { readFile, stat } from 'node:fs/promises';
import { resolve, join, extname, sep } from 'node:path';

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm', '.png': 'image/png', '.json': 'application/json',
  '.webmanifest': 'application/manifest+json', '.keys': 'text/plain; charset=utf-8',
};

async function findFile(roots, urlPath) {
  let path;
  try { path = decodeURIComponent(urlPath); } catch (e) { return null; }
  if (path.endsWith('/')) path += 'index.html';
  for (const root of roots) {
    const full = resolve(join(root, path));
    if (full !== root && !full.startsWith(root + sep)) continue;
    try {
      if ((await stat(full)).isFile()) return full;
    } catch (e) { /* not in this folder */ }
  }
  return null;
}

// Starts serving; resolves to { server, url } once it listens.
export function serve(folders, port = 0, base = '/') {
  const roots = folders.map((f) => resolve(f));
  const server = createServer(async (req, res) => {
    const path = new URL(req.url, 'http://localhost').pathname;
    const file = (req.method === 'GET' || req.method === 'HEAD') && path.startsWith(base)
      ? await findFile(roots, '/' + path.slice(base.length)) : null;
    if (file === null) {
      res.writeHead(404, { 'Content-Type': 'text/plain' });
      res.end('not found\n');
      return;
    }
    const body = await readFile(file);
    res.writeHead(200, {
      'Content-Type': TYPES[extname(file)] || 'application/octet-stream',
      'Content-Length': body.length, 'Cache-Control': 'no-cache',
    });
    res.end(req.method === 'HEAD' ? undefined : body);
  });
  return new Promise((resolveListen, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => {
      resolveListen({ server, url: `http://127.0.0.1:${server.address().port}${base}` });
    });
  });
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const args = process.argv.slice(2);
  let port = 8016;
  const at = args.indexOf('--port');
  if (at >= 0) { port = Number(args[at + 1]); args.splice(at, 2); }
  let base = '/';
  const baseAt = args.indexOf('--base');
  if (baseAt >= 0) { base = args[baseAt + 1].replace(/\/*$/, '/'); args.splice(baseAt, 2); }
  if (args.length === 0) {
    console.error('usage: node web/serve.mjs [--port N] [--base /PATH/] FOLDER...');
    process.exit(2);
  }
  const { url } = await serve(args, port, base);
  console.log(`quibrox: the game is at ${url} (Ctrl+C stops the server)`);
}
