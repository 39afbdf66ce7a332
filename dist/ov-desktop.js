// Page integration script of the portal views.
(function () {
  if (window.__ovDesktop) return;
  window.__ovDesktop = true;
})();
