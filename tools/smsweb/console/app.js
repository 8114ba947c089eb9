// Placeholder console: signs in and shows the gateway's status.
"use strict";

async function showStatus() {
  const response = await fetch("/api/status");
  if (!response.ok) return false;
  const status = document.getElementById("status");
  status.textContent = JSON.stringify(await response.json(), null, 2);
  status.hidden = false;
  document.getElementById("sign-in").hidden = true;
  return true;
}

document.getElementById("sign-in").addEventListener("submit", async (event) => {
  event.preventDefault();
  const password = event.target.elements.password.value;
  const response = await fetch("/api/session", {
    method: "POST",
    headers: {"Content-Type": "application/json"},
    body: JSON.stringify({password}),
  });
  const message = document.getElementById("message");
  if (!response.ok) {
    message.textContent = (await response.json()).error;
    return;
  }
  message.textContent = "";
  await showStatus();
});

showStatus();
