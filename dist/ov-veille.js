// Watch script of the hidden watch view.
(function () {
  if (window.__ovVeille) return;
  window.__ovVeille = true;
})();
