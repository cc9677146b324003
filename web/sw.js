// Keeps the page working without a network: the page, the program and the
// bundled card (quibrox.data) are stored at the first visit, in a cache
// named after the build, and answer when the network does not. Online the
// network answers, so the page never mixes two builds' files; a new build
// (a new sw.js) stores its own files and removes the old ones.
// The build writes this file from web/sw.js with the list of files.
'use strict';

const BUILD = '@QBX_BUILD@';
const FILES = [@QBX_FILES@];
const CACHE = 'quibrox-' + BUILD;
const PREFIX = 'quibrox-';

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE)
    .then((cache) => cache.addAll(FILES.map((f) => new Request(f, { cache: 'reload' }))))
    .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((n) => n.startsWith(PREFIX) && n !== CACHE)
                                       .map((n) => caches.delete(n))))
    .then(() => self.clients.claim()));
});

// The page's own files: from the network, else from the cache (the query
// of the page's address, such as the test mode's, does not matter there).
self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith(fetch(request).catch(async () => {
    const cache = await caches.open(CACHE);
    const kept = await cache.match(request, { ignoreSearch: request.mode === 'navigate' });
    if (kept) return kept;
    throw new TypeError('offline, and ' + request.url + ' is not kept');
  }));
});
