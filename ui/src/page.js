// Page facilities that the views use and tests replace.
export function reloadPage() {
  window.location.reload();
}
