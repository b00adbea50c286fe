// Placeholder service worker: it only notes that it was installed.
chrome.runtime.onInstalled.addListener(() => {
  console.log('Brevonix bridge placeholder installed');
});
