// The web page's service worker (over HTTP(S) only): keeps the page's files
// the first time the page is visited and serves them from there, so that the
// page opens and packs offline. The cache is named for the site's files
// (the build puts the name and the list in): a new build gets a new cache,
// and the old one is removed once the new one is in place.
"use strict";

var cacheName = "@CACHE_NAME@";
var files = [@FILES@];

self.addEventListener("install", function (event) {
  event.waitUntil(
    caches.open(cacheName).then(function (cache) {
      return cache.addAll(files);
    }).then(function () {
      return self.skipWaiting();
    })
  );
});

self.addEventListener("activate", function (event) {
  event.waitUntil(
    caches.keys().then(function (names) {
      return Promise.all(names.filter(function (name) {
        return name.indexOf("skinpack-") === 0 && name !== cacheName;
      }).map(function (name) {
        return caches.delete(name);
      }));
    }).then(function () {
      return self.clients.claim();
    })
  );
});

// The page's files from the cache (whatever query follows them), and the
// page itself for the folder's own address; anything else from the network.
self.addEventListener("fetch", function (event) {
  var request = event.request;
  if (request.method !== "GET")
    return;
  event.respondWith(
    caches.open(cacheName).then(function (cache) {
      return cache.match(request, { ignoreSearch: true }).then(function (kept) {
        if (kept)
          return kept;
        if (request.mode === "navigate" && new URL(request.url).pathname === new URL(self.registration.scope).pathname)
          return cache.match("index.html").then(function (page) { return page || fetch(request); });
        return fetch(request);
      });
    })
  );
});
