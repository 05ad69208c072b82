// Entry point of the front end. For now it only shows that the service answers.
const status = document.getElementById('status');

async function checkService() {
  if (!status) return;
  try {
    const res = await fetch('/api/network-info');
    if (!res.ok) throw new Error(`HTTP ${res.status}`);
    const info = await res.json();
    status.textContent = `The service is up on ${info.hostname}.`;
  } catch (err) {
    status.textContent = `The service did not answer (${err.message}).`;
  }
}

checkService();
