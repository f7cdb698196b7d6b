// Loads the page's modules. A file that does not come (a connection cut on the way, as a crowd
// of strangers on the server's door may make it) leaves a module page dead for good: the page
// loads again a moment later, a few times, before it says so.
(() => {
  const TRIES_KEY = 'panelhost-load-tries';
  const tries = Number(sessionStorage.getItem(TRIES_KEY) || 0);
  import('/app.js').then(() => sessionStorage.removeItem(TRIES_KEY), () => {
    if (tries >= 8) {
      sessionStorage.removeItem(TRIES_KEY);
      document.getElementById('banner').textContent =
        "The page's files did not all come from the panel host: reload the page to try again.";
      document.getElementById('banner').hidden = false;
      return;
    }
    sessionStorage.setItem(TRIES_KEY, String(tries + 1));
    setTimeout(() => location.reload(), Math.min(2000, 100 * 2 ** tries));
  });
})();
