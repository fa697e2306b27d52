// The page's service worker, registered by the page only when it is served
// (never from disk): it keeps the one page, with its manifest and icons, so
// that the page opens again with the server stopped. The network comes
// first, so that a page served anew replaces the kept one; what was kept
// answers when the network fails, the page itself for any navigation.
// Everything is relative to the worker's own folder, so it fits any host,
// port and path.

var CACHE = 'velmox';
var KEPT = ['./', 'velmox.webmanifest', 'velmox-64.png', 'velmox-128.png', 'velmox-256.png'];

self.addEventListener('install', function(event) {
  event.waitUntil(caches.open(CACHE).then(function(cache) {
    return cache.addAll(KEPT);
  }).then(function() {
    return self.skipWaiting();
  }));
});

self.addEventListener('activate', function(event) {
  event.waitUntil(self.clients.claim());
});

self.addEventListener('fetch', function(event) {
  var request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith(fetch(request).then(function(response) {
    if (response.ok) {
      var copy = response.clone();
      event.waitUntil(caches.open(CACHE).then(function(cache) {
        return cache.put(request, copy);
      }));
    }
    return response;
  }, function() {
    return caches.match(request, {ignoreSearch: true}).then(function(kept) {
      if (kept) return kept;
      if (request.mode === 'navigate') return caches.match('./');
      return Response.error();
    });
  }));
});
