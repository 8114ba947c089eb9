// The smsweb console: sign-in, sending, the address book, triggers and the modem's status, all through
// the JSON API of the same origin. Whatever the server returns goes into the page as text, never as markup.
'use strict';

// ---- small helpers -------------------------------------------------------------------------------------

const $ = (id) => document.getElementById(id);

// An element with attributes and children; strings become text nodes, so server text stays text.
function el(tag, attrs, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(attrs || {})) {
    if (key === 'onclick') node.addEventListener('click', value);
    else if (key === 'class') node.className = value;
    else node.setAttribute(key, value);
  }
  for (const child of children) {
    if (child === null || child === undefined) continue;
    node.append(typeof child === 'string' || typeof child === 'number' ? String(child) : child);
  }
  return node;
}

function button(label, onclick, extraClass) {
  return el('button', { type: 'button', class: extraClass || '', onclick }, label);
}

function setText(id, text) {
  $(id).textContent = text || '';
}

function notify(text) {
  setText('notice', text);
}

// One API call; resolves to {status, data} and never rejects, so callers show errors in one way.
async function api(method, path, body) {
  const options = { method, headers: {}, credentials: 'same-origin' };
  if (body !== undefined) {
    options.headers['Content-Type'] = 'application/json';
    options.body = JSON.stringify(body);
  }
  let response;
  try {
    response = await fetch(path, options);
  } catch (e) {
    return { status: 0, data: { error: 'the server cannot be reached' } };
  }
  let data = {};
  try {
    data = await response.json();
  } catch (e) {
    data = {};
  }
  if (response.status === 401 && path !== '/api/session') showSignIn('Your session has ended; sign in again.');
  return { status: response.status, data };
}

function errorText(result) {
  const reason = result.data && typeof result.data.error === 'string' ? result.data.error : '';
  return reason || 'the server answered ' + result.status;
}

// Brings an error that was just shown into view, so it is seen where it belongs.
function showError(id) {
  const target = $(id);
  if (target && target.textContent) target.scrollIntoView({ block: 'nearest' });
}

const ok = (result) => result.status >= 200 && result.status < 300;

// Runs a changing request; shows its error under the form, or calls `done` on success.
async function change(errorId, method, path, body, done) {
  setText(errorId, '');
  const result = await api(method, path, body);
  if (!ok(result)) {
    setText(errorId, errorText(result));
    showError(errorId);
    return false;
  }
  if (done) await done(result);
  return true;
}

const query = (params) => new URLSearchParams(params).toString();

// ---- message length, counted as the gateway counts it ----------------------------------------------------

// The GSM 7-bit default alphabet (ESC has no character) and its extension table, whose characters take
// an escape code and a second code. Text travels inside the gateway as Latin-1, so only characters up to
// U+00FF can go as 7-bit codes; a form feed does not survive either.
const GSM7_BASIC = new Set(Array.from(
  '@£$¥èéùìòÇ\nØø\rÅåΔ_ΦΓΛΩΠΨΣΘΞÆæßÉ !"#¤%&\'()*+,-./0123456789:;<=>?' +
  '¡ABCDEFGHIJKLMNOPQRSTUVWXYZÄÖÑÜ§¿abcdefghijklmnopqrstuvwxyzäöñüà'));
const GSM7_EXTENSION = new Set(Array.from('\f^{}\\[~]|€'));

// What the server told us about its settings, learnt from its estimates: whether only plain ASCII goes
// as 7-bit (the restricted character set) and the room of one part of a long 7-bit text.
const counting = { asciiOnly: false, gsm7PerPart: 154 };

function gsm7Units(c) {
  const code = c.codePointAt(0);
  if (counting.asciiOnly) return (code >= 0x20 && code <= 0x7e) || c === '\n' || c === '\r' ? 1 : 0;
  if (code > 0xff || c === '\f') return 0;
  if (GSM7_BASIC.has(c)) return 1;
  return GSM7_EXTENSION.has(c) ? 2 : 0;
}

// {encoding, characters, units, parts, perPart}: one part up to 160 septets (70 UCS2 characters), beyond
// that parts of 154 septets (153 with concatenation headers) or 64 UCS2 characters, less the part marker.
function countMessage(text) {
  const chars = Array.from(text);
  let septets = 0;
  let gsm7 = true;
  for (const c of chars) {
    const u = gsm7Units(c);
    if (u === 0) {
      gsm7 = false;
      break;
    }
    septets += u;
  }
  if (gsm7) {
    const parts = septets <= 160 ? 1 : Math.ceil(septets / counting.gsm7PerPart);
    return { encoding: 'gsm7', characters: chars.length, units: septets, parts, perPart: parts === 1 ? 160 : counting.gsm7PerPart };
  }
  // UCS2 counts 16-bit units: a character beyond U+FFFF takes two.
  const units = chars.reduce((n, c) => n + (c.codePointAt(0) > 0xffff ? 2 : 1), 0);
  const parts = units <= 70 ? 1 : Math.ceil(units / 64);
  return { encoding: 'ucs2', characters: chars.length, units, parts, perPart: parts === 1 ? 70 : 64 };
}

const ENCODING_NAMES = { gsm7: 'GSM 7-bit', ucs2: 'UCS2' };

function counterText(count) {
  const chars = count.characters === 1 ? '1 character' : count.characters + ' characters';
  const parts = count.parts === 1 ? '1 part' : count.parts + ' parts';
  return chars + ', ' + parts + ', ' + (ENCODING_NAMES[count.encoding] || count.encoding);
}

// Learns the server's settings from its answer for `text`, so the next local count agrees with it.
function learnFrom(text, answer) {
  const local = countMessage(text);
  if (answer.encoding === 'ucs2' && local.encoding === 'gsm7') counting.asciiOnly = true;
  if (answer.encoding === 'gsm7' && local.encoding === 'ucs2') counting.asciiOnly = false;
  if (answer.encoding === 'gsm7' && answer.parts > 1 && answer.per_part > 0) counting.gsm7PerPart = answer.per_part;
}

// Two estimates of the server tell its settings before anything is typed: whether a Latin-1 letter goes
// as 7-bit, and the room of each part of a long 7-bit text.
async function learnSettings() {
  for (const probe of ['\u00e9', 'a'.repeat(161)]) {
    const result = await api('POST', '/api/messages/estimate', { text: probe });
    if (ok(result)) learnFrom(probe, result.data);
  }
}

let estimateTimer = null;
let estimateSeq = 0;

function updateCounter() {
  const text = $('send-text').value;
  setText('send-counter', counterText(countMessage(text)));
  clearTimeout(estimateTimer);
  estimateTimer = setTimeout(() => askEstimate(text), 400);
}

// The server's own count replaces the local one when it agrees with the text still in the box.
async function askEstimate(text) {
  const seq = ++estimateSeq;
  const result = await api('POST', '/api/messages/estimate', { text });
  if (!ok(result) || seq !== estimateSeq || $('send-text').value !== text) return;
  learnFrom(text, result.data);
  if (typeof result.data.parts === 'number') setText('send-counter', counterText(result.data));
}

// ---- sign-in -------------------------------------------------------------------------------------------

let statusTimer = null;

function showSignIn(reason) {
  $('console').hidden = true;
  $('nav').hidden = true;
  $('signout').hidden = true;
  $('signin').hidden = false;
  clearInterval(statusTimer);
  statusTimer = null;
  notify(reason || '');
  $('password').focus();
}

function showConsole() {
  $('signin').hidden = true;
  $('console').hidden = false;
  $('nav').hidden = false;
  $('signout').hidden = false;
  notify('');
  loadGroups();
  loadContacts(1);
  loadTriggers();
  refreshStatus();
  learnSettings();
  if (!statusTimer) statusTimer = setInterval(refreshStatus, 5000);
  updateCounter();
  $('send-to').focus();
}

async function signIn(event) {
  event.preventDefault();
  setText('signin-error', '');
  const result = await api('POST', '/api/session', { password: $('password').value });
  $('password').value = '';
  if (ok(result)) showConsole();
  else setText('signin-error', result.status === 401 ? 'Wrong password.' : errorText(result));
}

async function signOut() {
  await api('DELETE', '/api/session');
  showSignIn('Signed out.');
}

// ---- contact pickers (send form and group members) -----------------------------------------------------

// Search as you type over the contacts; `pick` gets the chosen contact. Enter picks the first match.
function contactPicker(inputId, listId, pick) {
  const input = $(inputId);
  const list = $(listId);
  let matches = [];
  let seq = 0;
  async function search() {
    const prefix = input.value.trim();
    const mine = ++seq;
    if (!prefix) {
      matches = [];
      list.replaceChildren();
      return;
    }
    const result = await api('GET', '/api/contacts?' + query({ page: 1, prefix }));
    if (mine !== seq) return;
    matches = ok(result) && Array.isArray(result.data.contacts) ? result.data.contacts : [];
    list.replaceChildren(...matches.map((c) =>
      el('li', {}, button('Add ' + c.name + ' (' + c.number + ')', () => choose(c)))));
    if (!matches.length) list.append(el('li', { class: 'muted' }, 'No contact starts with "' + prefix + '".'));
  }
  function choose(contact) {
    pick(contact);
    input.value = '';
    matches = [];
    list.replaceChildren();
    input.focus();
  }
  input.addEventListener('input', search);
  input.addEventListener('keydown', (event) => {
    if (event.key !== 'Enter') return;
    event.preventDefault();
    if (matches.length) choose(matches[0]);
  });
}

// ---- sending -------------------------------------------------------------------------------------------

let chosenNames = []; // contacts picked by name for the send form

function renderChosen() {
  $('send-chosen').replaceChildren(...chosenNames.map((name, i) =>
    el('li', {}, name, ' ', button('Remove ' + name, () => {
      chosenNames.splice(i, 1);
      renderChosen();
      $('send-find').focus();
    }, 'small'))));
  if (!chosenNames.length) $('send-chosen').append(el('li', { class: 'muted' }, 'none'));
}

function sendRequest() {
  const request = {
    // Blanks may stand inside a number ("+1 555 123 4567"); only commas and semicolons part two.
    to: $('send-to').value.split(/[,;]+/).map((n) => n.trim()).filter((n) => n),
    names: chosenNames.slice(),
    groups: Array.from(document.querySelectorAll('#send-groups input:checked')).map((box) => box.value),
    all: $('send-all').checked,
    text: $('send-text').value,
    priority: Number($('send-priority').value),
  };
  const id = $('send-api-id').value.trim();
  if (id) request.api_id = Number(id);
  return request;
}

function recipientSummary(request) {
  const parts = [...request.to, ...request.names, ...request.groups.map((g) => 'group ' + g)];
  if (request.all) parts.push('all contacts');
  return parts.join(', ');
}

async function sendMessage(event) {
  event.preventDefault();
  const request = sendRequest();
  for (const id of ['send-error', 'send-names-error', 'send-groups-error']) setText(id, '');
  if (!request.to.length && !request.names.length && !request.groups.length && !request.all) {
    setText('send-error', 'Choose at least one recipient.');
    return;
  }
  if (!request.text) {
    setText('send-error', 'Write the message first.');
    return;
  }
  $('send-button').disabled = true;
  const result = await api('POST', '/api/messages', request);
  $('send-button').disabled = false;
  if (!ok(result)) {
    const unknown = result.data && result.data.unknown;
    if (unknown) {
      // Nothing was sent: each unknown name is shown beside the field that chose it.
      const names = unknown.names || [], groups = unknown.groups || [];
      if (names.length) setText('send-names-error', 'Not in the address book: ' + names.join(', ') + '.');
      if (groups.length) setText('send-groups-error', 'No such group: ' + groups.join(', ') + '.');
      setText('send-error', 'Nothing was sent.');
      showError(names.length ? 'send-names-error' : 'send-groups-error');
      return;
    }
    setText('send-error', errorText(result));
    showError('send-error');
    return;
  }
  showSent(request, result.data);
  // A message id names one message: the next one needs its own.
  $('send-api-id').value = '';
  $('send-text').value = '';
  updateCounter();
}

function showSent(request, answer) {
  const count = typeof answer.parts === 'number' ? answer : countMessage(request.text);
  const status = el('span', { class: 'status-text' });
  // "Accepted" is all the gateway can say until a tracked message's outcome is known.
  const label = el('strong', { class: 'sent-outcome' }, 'Accepted');
  const item = el('li', { class: 'sent-item' },
    label, ' for ', recipientSummary(request), ': ',
    el('q', {}, request.text), ' ',
    el('span', { class: 'muted' }, '(' + counterText(count) + ')'),
    answer.queued ? el('span', { class: 'status-text' }, 'Waiting behind the message being sent.') : null, status);
  $('sent-list').prepend(item);
  $('sent-none').hidden = true;
  notify('Message accepted for ' + recipientSummary(request) + '.');
  if (answer.id !== undefined && answer.id !== null) followStatus(answer.id, status, label);
}

// Outcomes after which an API message's status no longer changes: done, done with errors, failed, failed
// or reported on a slave unit, and the refusals (600 and up).
const FINAL_STATUSES = new Set([0, 1, 4, 7, 8]);
const isFinal = (status) => FINAL_STATUSES.has(status) || status >= 600;

// An API message's status, asked again every few seconds until it is final (for a few minutes at most).
function followStatus(id, target, label) {
  let rounds = 0;
  async function ask() {
    const result = await api('GET', '/api/messages/' + encodeURIComponent(id));
    let final = false;
    if (ok(result)) {
      const d = result.data;
      const text = d.status_text || 'status ' + d.status;
      target.textContent = 'Message ' + id + ': ' + text + (d.time ? ' (' + d.time + ')' : '');
      final = isFinal(d.status);
      if (final) label.textContent = text.charAt(0).toUpperCase() + text.slice(1);
    } else {
      target.textContent = 'Message ' + id + ': ' + errorText(result);
    }
    if (!final && ++rounds < 60 && target.isConnected) setTimeout(ask, 3000);
  }
  ask();
}

// Names each body cell after its column, so a phone-width layout can show one block per row.
function labelCells(table) {
  const names = Array.from(table.tHead ? table.tHead.rows[0].cells : []).map((th) => th.textContent);
  for (const row of table.tBodies[0].rows) {
    if (row.cells.length !== names.length) continue;
    Array.from(row.cells).forEach((td, i) => td.setAttribute('data-label', names[i]));
  }
}

// ---- contacts ------------------------------------------------------------------------------------------

const contactsView = { page: 1, pages: 1, prefix: '', seq: 0 };
let editing = null; // the contact being edited ({name, number}) or null

async function loadContacts(page) {
  const params = { page };
  if (contactsView.prefix) params.prefix = contactsView.prefix;
  const mine = ++contactsView.seq;
  const result = await api('GET', '/api/contacts?' + query(params));
  if (mine !== contactsView.seq) return; // a later search is under way
  const body = $('contacts-table').tBodies[0];
  if (!ok(result)) {
    body.replaceChildren(el('tr', {}, el('td', { colspan: 4 }, errorText(result))));
    return;
  }
  const d = result.data;
  const list = Array.isArray(d.contacts) ? d.contacts : [];
  // The last contact of the last page was deleted: show the page before it.
  if (!list.length && page > 1 && d.total > 0) return loadContacts(page - 1);
  const size = d.page_size || 10;
  contactsView.page = d.page || page;
  contactsView.pages = Math.max(1, Math.ceil((d.total || 0) / size));
  body.replaceChildren(...list.map(contactRow));
  if (!list.length) body.append(el('tr', {}, el('td', { colspan: 4, class: 'muted' }, 'No contacts.')));
  labelCells($('contacts-table'));
  setText('contacts-caption', (d.total || 0) + (d.total === 1 ? ' contact' : ' contacts') +
    (contactsView.prefix ? ' starting with "' + contactsView.prefix + '"' : ''));
  setText('contacts-page', 'Page ' + contactsView.page + ' of ' + contactsView.pages);
  $('contacts-prev').disabled = contactsView.page <= 1;
  $('contacts-next').disabled = contactsView.page >= contactsView.pages;
}

function contactRow(c) {
  return el('tr', {},
    el('td', {}, c.name), el('td', {}, c.number), el('td', {}, c.description || ''),
    el('td', { class: 'cell-actions' },
      button('Edit', () => startEdit(c), 'small'),
      button('Delete', () => deleteContact(c), 'small danger')));
}

function startEdit(c) {
  editing = { name: c.name, number: c.number };
  $('contact-name').value = c.name;
  $('contact-number').value = c.number;
  $('contact-description').value = c.description || '';
  setText('contact-form-title', 'Edit ' + c.name);
  setText('contact-save', 'Save changes');
  $('contact-cancel').hidden = false;
  $('contact-name').focus();
}

function stopEdit() {
  editing = null;
  $('contact-form').reset();
  setText('contact-form-title', 'Add a contact');
  setText('contact-save', 'Add contact');
  $('contact-cancel').hidden = true;
  setText('contact-error', '');
}

async function saveContact(event) {
  event.preventDefault();
  const fields = {
    name: $('contact-name').value.trim(),
    number: $('contact-number').value.trim(),
    description: $('contact-description').value.trim(),
  };
  if (!fields.name || !fields.number) {
    setText('contact-error', 'A contact needs a name and a number.');
    return;
  }
  const body = editing
    ? { name: editing.name, number: editing.number, new_name: fields.name, new_number: fields.number, description: fields.description }
    : fields;
  const done = await change('contact-error', editing ? 'PUT' : 'POST', '/api/contacts', body);
  if (!done) return;
  notify((editing ? 'Saved ' : 'Added ') + fields.name + '.');
  stopEdit();
  loadContacts(contactsView.page);
  $('contact-name').focus();
}

async function deleteContact(c) {
  if (!window.confirm('Delete ' + c.name + ' (' + c.number + ')?')) return;
  await change('contact-error', 'DELETE', '/api/contacts?' + query({ name: c.name, number: c.number }), undefined, () => {
    notify('Deleted ' + c.name + '.');
    if (editing && editing.name === c.name && editing.number === c.number) stopEdit();
    loadContacts(contactsView.page);
  });
  $('contacts-prefix').focus();
}

// ---- groups --------------------------------------------------------------------------------------------

let groupNames = [];
let openGroup = null;

async function loadGroups() {
  const result = await api('GET', '/api/groups');
  if (!ok(result)) {
    setText('group-error', errorText(result));
    showError('group-error');
    return;
  }
  groupNames = (result.data.groups || []).map((g) => g.name);
  $('group-list').replaceChildren(...groupNames.map((name) =>
    el('li', {}, button(name, () => showGroup(name), name === openGroup ? 'current' : ''))));
  if (!groupNames.length) $('group-list').append(el('li', { class: 'muted' }, 'No groups yet.'));
  renderGroupChecks();
  if (openGroup && !groupNames.includes(openGroup)) closeGroup();
}

function renderGroupChecks() {
  const kept = new Set(Array.from(document.querySelectorAll('#send-groups input:checked')).map((b) => b.value));
  $('send-groups').replaceChildren(...groupNames.map((name) => {
    const box = el('input', { type: 'checkbox', value: name });
    box.checked = kept.has(name);
    return el('label', { class: 'check' }, box, ' ' + name);
  }));
  if (!groupNames.length) $('send-groups').append(el('span', { class: 'muted' }, 'No groups yet.'));
}

async function showGroup(name) {
  openGroup = name;
  setText('group-error', '');
  const result = await api('GET', '/api/groups/members?' + query({ group: name }));
  if (!ok(result)) {
    setText('group-error', errorText(result));
    showError('group-error');
    return;
  }
  $('group-detail').hidden = false;
  $('group-hint').hidden = true;
  setText('group-detail-title', 'Group ' + name);
  $('group-rename-name').value = name;
  const members = result.data.members || [];
  const body = $('member-table').tBodies[0];
  body.replaceChildren(...members.map((m) => el('tr', {},
    el('td', {}, m.name), el('td', {}, m.number),
    el('td', {}, button('Remove', () => changeMembers({ remove: [{ name: m.name, number: m.number }] }), 'small danger')))));
  if (!members.length) body.append(el('tr', {}, el('td', { colspan: 3, class: 'muted' }, 'No members yet.')));
  labelCells($('member-table'));
  for (const b of $('group-list').querySelectorAll('button')) b.className = b.textContent === name ? 'current' : '';
}

function closeGroup() {
  openGroup = null;
  $('group-detail').hidden = true;
  $('group-hint').hidden = false;
}

async function changeMembers(change_) {
  const name = openGroup;
  await change('group-error', 'PUT', '/api/groups/members', { group: name, add: [], remove: [], ...change_ }, async (result) => {
    await showGroup(name);
    // A change the gateway made only in part says which members it could not change.
    const left = [...(result.data.not_found || []), ...(result.data.not_members || []), ...(result.data.still_members || [])];
    if (left.length) {
      setText('group-error', 'Not changed: ' + left.map((m) => m.name + ' (' + m.number + ')').join(', ') + '.');
      showError('group-error');
    }
  });
  $('member-find').focus();
}

async function createGroup(event) {
  event.preventDefault();
  const name = $('group-new-name').value.trim();
  if (!name) return;
  await change('group-error', 'POST', '/api/groups', { name, members: [] }, async () => {
    $('group-new-name').value = '';
    notify('Created group ' + name + '.');
    await loadGroups();
    await showGroup(name);
  });
}

async function renameGroup(event) {
  event.preventDefault();
  const from = openGroup;
  const to = $('group-rename-name').value.trim();
  if (!from || !to || to === from) return;
  await change('group-error', 'PUT', '/api/groups', { name: from, new_name: to }, async () => {
    notify('Renamed group ' + from + ' to ' + to + '.');
    openGroup = to;
    await loadGroups();
    await showGroup(to);
  });
}

async function deleteGroup() {
  const name = openGroup;
  if (!name || !window.confirm('Delete group ' + name + '?')) return;
  await change('group-error', 'DELETE', '/api/groups?' + query({ name }), undefined, async () => {
    notify('Deleted group ' + name + '.');
    closeGroup();
    await loadGroups();
    $('group-new-name').focus();
  });
}

// ---- triggers ------------------------------------------------------------------------------------------

async function loadTriggers() {
  const result = await api('GET', '/api/triggers');
  if (!ok(result)) {
    setText('trigger-error', errorText(result));
    showError('trigger-error');
    return;
  }
  const d = result.data;
  fillTable('broadcast-table', d.broadcast, 6, (t) => [String(t.position), t.keyword, t.text, listText(t.groups),
    known(t.priority), button('Delete', () => deleteTrigger({ kind: 'broadcast', position: t.position }), 'small danger')]);
  fillTable('preconf-table', d.preconf, 4, (t) => [String(t.position), t.text, listText(t.groups),
    button('Delete', () => deleteTrigger({ kind: 'preconf', position: t.position }), 'small danger')]);
  fillTable('sender-table', d.senders, 3, (s) => [s.name, s.number,
    button('Delete', () => deleteTrigger({ kind: 'sender', name: s.name, number: s.number }), 'small danger')]);
  renderActions(d.action || []);
}

const listText = (list) => (Array.isArray(list) ? list.join(', ') : '');
const commaList = (id) => $(id).value.split(',').map((g) => g.trim()).filter((g) => g);

function fillTable(id, rows, columns, cells) {
  const body = $(id).tBodies[0];
  body.replaceChildren(...(rows || []).map((row) => el('tr', {}, ...cells(row).map((c) => el('td', {}, c)))));
  if (!body.rows.length) body.append(el('tr', {}, el('td', { colspan: columns, class: 'muted' }, 'None.')));
  labelCells($(id));
}

// One small form per action: its keyword (and whether only authorised senders may use it) is saved on its own.
function renderActions(actions) {
  $('action-list').replaceChildren(...actions.map((a, i) => {
    const inputId = 'action-keyword-' + i;
    const input = el('input', { id: inputId, autocomplete: 'off' });
    input.value = a.keyword || '';
    const auth = el('input', { type: 'checkbox' });
    auth.checked = a.auth === true;
    const form = el('form', { class: 'action-form' },
      el('label', { for: inputId }, a.action), input,
      el('label', { class: 'check' }, auth, ' authorised senders only'),
      el('button', { type: 'submit' }, 'Set keyword'));
    form.addEventListener('submit', async (event) => {
      event.preventDefault();
      const body = { kind: 'action', action: a.action, keyword: input.value.trim(), auth: auth.checked };
      await change('trigger-error', 'PUT', '/api/triggers', body, () => notify('Keyword of ' + a.action + ' set.'));
    });
    return form;
  }));
  if (!actions.length) $('action-list').append(el('p', { class: 'muted' }, 'None.'));
}

async function addTrigger(event, body, fields) {
  event.preventDefault();
  await change('trigger-error', 'POST', '/api/triggers', body, async () => {
    for (const id of fields) $(id).value = '';
    notify('Added.');
    await loadTriggers();
    $(fields[0]).focus();
  });
}

async function deleteTrigger(params) {
  if (!window.confirm('Delete this entry?')) return;
  await change('trigger-error', 'DELETE', '/api/triggers?' + query(params), undefined, async () => {
    notify('Deleted.');
    await loadTriggers();
  });
}

// ---- modem status --------------------------------------------------------------------------------------

const yesNo = (v) => (v === null || v === undefined ? 'unknown' : v ? 'yes' : 'no');
const known = (v) => (v === null || v === undefined ? 'unknown' : String(v));

async function refreshStatus() {
  const result = await api('GET', '/api/status');
  if (!ok(result)) {
    setText('status-time', 'Status not available: ' + errorText(result));
    return;
  }
  const d = result.data;
  const modem = d.modem || {};
  showSignal(modem.signal || {});
  const counters = d.counters || {};
  const pending = d.pending || {};
  const facts = [
    ['Modem ready', yesNo(modem.ready)],
    ['SIM', known(modem.sim)],
    ['Sent', known(counters.sent)],
    ['Failed', known(counters.failed)],
    ['Received', known(counters.received)],
    ['Waiting (priority 3 / 2 / 1)', [pending['3'], pending['2'], pending['1']].map(known).join(' / ')],
  ];
  $('status-list').replaceChildren(...facts.flatMap(([k, v]) => [el('dt', {}, k), el('dd', {}, v)]));
  setText('status-time', 'Updated ' + new Date().toLocaleTimeString());
}

function showSignal(signal) {
  const bars = $('signal-bars').children;
  // The device shows its signal on three LEDs, so the server counts 0 to 3 bars.
  const lit = typeof signal.bars === 'number' ? Math.max(0, Math.min(bars.length, signal.bars)) : 0;
  for (let i = 0; i < bars.length; i++) bars[i].classList.toggle('on', i < lit);
  const rssi = typeof signal.rssi === 'number' ? ' (RSSI ' + signal.rssi + ')' : '';
  const text = typeof signal.bars === 'number' ? 'Signal ' + lit + ' of ' + bars.length + ' bars' + rssi : 'Signal unknown' + rssi;
  $('signal-bars').setAttribute('aria-label', text);
  setText('signal-text', text);
}

// ---- wiring --------------------------------------------------------------------------------------------

function wire() {
  $('signin-form').addEventListener('submit', signIn);
  $('signout').addEventListener('click', signOut);
  $('send-form').addEventListener('submit', sendMessage);
  $('send-text').addEventListener('input', updateCounter);
  $('send-text').addEventListener('keydown', (event) => {
    // Enter writes a new line in the message; Ctrl+Enter sends it.
    if (event.key === 'Enter' && (event.ctrlKey || event.metaKey)) $('send-form').requestSubmit();
  });
  contactPicker('send-find', 'send-find-results', (c) => {
    if (!chosenNames.includes(c.name)) chosenNames.push(c.name);
    renderChosen();
  });
  contactPicker('member-find', 'member-find-results', (c) => changeMembers({ add: [{ name: c.name, number: c.number }] }));
  $('contacts-search').addEventListener('submit', (event) => {
    event.preventDefault();
    contactsView.prefix = $('contacts-prefix').value.trim();
    loadContacts(1);
  });
  $('contacts-prefix').addEventListener('input', () => {
    contactsView.prefix = $('contacts-prefix').value.trim();
    loadContacts(1);
  });
  $('contacts-prev').addEventListener('click', () => loadContacts(contactsView.page - 1));
  $('contacts-next').addEventListener('click', () => loadContacts(contactsView.page + 1));
  $('contact-form').addEventListener('submit', saveContact);
  $('contact-cancel').addEventListener('click', stopEdit);
  $('group-create').addEventListener('submit', createGroup);
  $('group-rename').addEventListener('submit', renameGroup);
  $('group-delete').addEventListener('click', deleteGroup);
  $('broadcast-form').addEventListener('submit', (e) => addTrigger(e, {
    kind: 'broadcast', keyword: $('broadcast-keyword').value.trim(), text: $('broadcast-text').value,
    groups: commaList('broadcast-groups'), priority: Number($('broadcast-priority').value),
  }, ['broadcast-keyword', 'broadcast-text', 'broadcast-groups']));
  $('preconf-form').addEventListener('submit', (e) => addTrigger(e, {
    kind: 'preconf', text: $('preconf-text').value, groups: commaList('preconf-groups'),
  }, ['preconf-text', 'preconf-groups']));
  $('sender-form').addEventListener('submit', (e) => addTrigger(e, {
    kind: 'sender', name: $('sender-name').value.trim(), number: $('sender-number').value.trim(),
  }, ['sender-name', 'sender-number']));
  renderChosen();
}

async function start() {
  wire();
  const result = await api('GET', '/api/session');
  if (ok(result) && result.data.signed_in) showConsole();
  else showSignIn('');
}

document.addEventListener('DOMContentLoaded', start);
