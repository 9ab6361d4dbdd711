// The page's service worker: after one visit the page runs with the network
// off. The build (page_folder.cmake) names every file by its content and
// writes their list here, so a new build is a new worker with new names.
//
// Installing caches this build's files, each checked against its SHA-256: a
// file of another build (a server updated meanwhile) fails the install, and
// the build before stays whole in its own cache. The page itself (index.html)
// comes from the network when there is one, so a new build is shown at the
// next visit; every file it names, being named by its content, may come from
// any build's cache. Without the network the page is this build's.
'use strict';
const build = '@BUILD@';
const files = [
  // @FILES@
];
// Caches are the origin's: each folder's page keeps to its own.
const scope = self.registration.scope;
const cachePrefix = `nimbrel ${scope} `;
const cacheName = cachePrefix + build;

async function fetchChecked([name, sha256]) {
  // Revalidated: the copy the page has just loaded is taken if the server says it holds.
  const response = await fetch(new URL(name, scope), { cache: 'no-cache' });
  if (!response.ok) throw new Error(`${name}: ${response.status}`);
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', await response.clone().arrayBuffer()));
  const hex = Array.from(digest, (byte) => byte.toString(16).padStart(2, '0')).join('');
  if (hex !== sha256) throw new Error(`${name} is not this build's`);
  return [name, response];
}

self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    const responses = await Promise.all(files.map(fetchChecked));
    const cache = await caches.open(cacheName);
    await Promise.all(responses.map(([name, response]) => cache.put(new URL(name, scope), response)));
    await self.skipWaiting();
  })());
});

// Pages open already have every file they need: the older builds go.
self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys()) {
      if (name.startsWith(cachePrefix) && name !== cacheName) await caches.delete(name);
    }
    await self.clients.claim();
  })());
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || !request.url.startsWith(scope)) return;
  if (request.mode === 'navigate') {
    event.respondWith(fetch(request).catch(async () => {
      const page = await caches.open(cacheName).then((cache) => cache.match(new URL('index.html', scope)));
      return page || Response.error();
    }));
    return;
  }
  event.respondWith(caches.match(request, { ignoreSearch: true }).then((cached) => cached || fetch(request)));
});
