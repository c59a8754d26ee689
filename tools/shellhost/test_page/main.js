// Records what the policy refused, for the window tests to read.
window.violations = [];
document.addEventListener("securitypolicyviolation", (e) => {
  window.violations.push(e.violatedDirective);
});
window.moduleRan = true;
