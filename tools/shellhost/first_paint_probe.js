// Benchmark only: reports once the page has drawn its first view and that
// frame has reached the screen (two animation frames later).
(() => {
  const report = () => {
    if (window.quennith && !window.quennithStub) window.quennith.core.invoke("painted");
    else window.webkit.messageHandlers.painted.postMessage(null);
  };
  const wait = () => {
    const status = document.getElementById("status-text");
    if (status && status.textContent !== "") {
      requestAnimationFrame(() => requestAnimationFrame(report));
    } else {
      requestAnimationFrame(wait);
    }
  };
  document.addEventListener("DOMContentLoaded", () => requestAnimationFrame(wait));
})();
