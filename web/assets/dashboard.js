// The dashboard page: reads the API, draws the figures and keeps them fresh. Every stored text
// goes into the page as text (textContent), never as markup.
'use strict';

const SVG = 'http://www.w3.org/2000/svg';
const DAY_MS = 24 * 60 * 60 * 1000;
const DEFAULT_DAYS = 7;
const PARETO_BARS = 10;
const RUNS_PER_STATION = 10;
const CAPTION_BASELINE = 16;

const state = {
  refreshSeconds: 60,
  board: null,
  charts: {},
  selectedRun: null,
  refreshes: 0,
};

// Marks a chart drawn (for whoever watches the page, tests included) each time it renders.
const drawnMark = {
  id: 'drawnMark',
  afterRender(chart) {
    chart.canvas.dataset.drawn = String(Number(chart.canvas.dataset.drawn || 0) + 1);
  },
};

function element(tag, text, className) {
  const made = document.createElement(tag);
  if (text !== undefined && text !== null) made.textContent = String(text);
  if (className) made.className = className;
  return made;
}

function percent(share) {
  return share === null || share === undefined ? '—' : (share * 100).toFixed(1) + ' %';
}

function seconds(ms) {
  return ms === null || ms === undefined ? '—' : (ms / 1000).toFixed(1) + ' s';
}

function showStatus(message) {
  const status = document.getElementById('status');
  status.textContent = message || '';
  status.hidden = !message;
}

async function readApi(path) {
  const response = await fetch(path, {credentials: 'same-origin', cache: 'no-store'});
  let body = null;
  try {
    body = await response.json();
  } catch (e) {
    body = null;
  }
  if (!response.ok) {
    const why = body && typeof body.error === 'string' ? body.error : 'HTTP ' + response.status;
    throw new Error(why);
  }
  return body;
}

// The window the page shows: since and until from its own URL, else the last days up to now.
function pageWindow() {
  const params = new URLSearchParams(window.location.search);
  const since = params.get('since');
  const until = params.get('until');
  if (since) return {since, until};
  const days = Number(params.get('days')) || DEFAULT_DAYS;
  const today = new Date();
  const start = Date.UTC(today.getUTCFullYear(), today.getUTCMonth(), today.getUTCDate()) -
      (days - 1) * DAY_MS;
  return {since: new Date(start).toISOString().slice(0, 10), until};
}

function chartFor(id, config) {
  const existing = state.charts[id];
  if (existing) {
    existing.data = config.data;
    existing.update();
    return existing;
  }
  config.plugins = [drawnMark];
  config.options = Object.assign({animation: false, responsive: true, maintainAspectRatio: false},
                                 config.options || {});
  state.charts[id] = new Chart(document.getElementById(id), config);
  return state.charts[id];
}

function paretoConfig(entries, label) {
  const top = entries.slice(0, PARETO_BARS);
  const total = entries.reduce((sum, entry) => sum + entry.units, 0);
  let running = 0;
  const cumulative = top.map((entry) => {
    running += entry.units;
    return total === 0 ? 0 : (100 * running) / total;
  });
  return {
    type: 'bar',
    data: {
      labels: top.map((entry) => entry.label),
      datasets: [
        // The lower order is drawn last: the cumulative line stays in front of the bars.
        {label, data: top.map((entry) => entry.units), backgroundColor: '#c0392b', yAxisID: 'y',
         order: 1},
        {label: 'cumulative %', type: 'line', data: cumulative, borderColor: '#34495e',
         yAxisID: 'share', order: 0},
      ],
    },
    options: {
      scales: {
        y: {beginAtZero: true, ticks: {precision: 0}},
        share: {position: 'right', min: 0, max: 100, grid: {drawOnChartArea: false}},
      },
    },
  };
}

function drawSummary(summary) {
  const total = summary.total;
  document.getElementById('units').textContent = String(total.units);
  document.getElementById('first-pass-yield').textContent = percent(total.first_pass_yield);
  document.getElementById('final-yield').textContent = percent(total.final_yield);
  document.getElementById('retests').textContent =
      total.retests_per_unit === null ? '—' : total.retests_per_unit.toFixed(2);
  document.getElementById('aborted').textContent = String(total.aborted_runs);
  document.getElementById('wrong-firmware').textContent = String(total.wrong_firmware_runs);
  document.getElementById('not-flashed').textContent = String(total.not_flashed_runs);
  document.getElementById('removed').textContent = String(total.removed_runs);
  document.getElementById('lost').textContent = String(total.lost_runs);
  document.getElementById('run-time').textContent = seconds(total.run_time_median_ms);

  const days = summary.groups;
  const asPercent = (share) => (share === null ? null : share * 100);
  chartFor('yield-chart', {
    type: 'bar',
    data: {
      labels: days.map((group) => group.key),
      datasets: [
        {label: 'first-pass yield %', data: days.map((g) => asPercent(g.first_pass_yield)),
         backgroundColor: '#2980b9'},
        {label: 'final yield %', data: days.map((g) => asPercent(g.final_yield)),
         backgroundColor: '#27ae60'},
      ],
    },
    options: {scales: {y: {min: 0, max: 100}}},
  });
  chartFor('steps-chart', paretoConfig(summary.failing_steps.map((step) => ({
    label: 'step ' + step.step, units: step.units})), 'units'));
  chartFor('pins-chart', paretoConfig(summary.pins.map((pin) => ({
    label: pin.pin || pin.line, units: pin.units})), 'units'));

  const wear = document.querySelector('#wear tbody');
  wear.replaceChildren();
  for (const suspect of summary.wear) {
    const row = element('tr');
    row.append(element('td', suspect.station), element('td', suspect.slot || '—'),
               element('td', suspect.kind),
               element('td', suspect.lines.map((line) => line.pin || line.line).join(' ')),
               element('td', suspect.units.join('\n')), element('td', suspect.last_started),
               element('td', suspect.ongoing ? 'yes' : 'no'));
    wear.append(row);
  }
  if (summary.wear.length === 0) {
    const row = element('tr');
    const cell = element('td', 'none');
    cell.colSpan = 7;
    row.append(cell);
    wear.append(row);
  }
}

function drawRuns(list) {
  const holder = document.getElementById('stations');
  const shown = document.createDocumentFragment();
  const stations = element('div', null, 'stations');
  for (const station of list.stations) {
    const block = element('div');
    block.append(element('h3', station.station));
    const table = element('table');
    const head = element('tr');
    for (const title of ['Run', 'Started (UTC)', 'Unit', 'Slot', 'Result', 'Findings']) {
      head.append(element('th', title));
    }
    table.append(head);
    for (const run of station.runs) {
      const row = element('tr', null, 'run');
      row.dataset.runId = String(run.id);
      if (run.id === state.selectedRun) row.classList.add('selected');
      row.append(element('td', run.id), element('td', run.started.replace('T', ' ')),
                 element('td', run.dut_id || run.usb_serial || '—'), element('td', run.slot || '—'),
                 element('td', run.result, run.result), element('td', run.findings));
      row.addEventListener('click', () => selectRun(run.id));
      table.append(row);
    }
    block.append(table);
    stations.append(block);
  }
  shown.append(stations);
  holder.replaceChildren(shown);
}

function drawBoard(marked) {
  const svg = document.getElementById('board');
  const board = state.board;
  if (!board) return;
  svg.setAttribute('viewBox', '0 0 ' + board.width + ' ' + board.height);
  svg.replaceChildren();
  const radius = board.dot_size / 2;
  for (const connector of board.connectors) {
    const caption = document.createElementNS(SVG, 'text');
    caption.setAttribute('x', connector.caption.x);
    caption.setAttribute('y', connector.caption.y + CAPTION_BASELINE);
    caption.setAttribute('class', 'caption');
    caption.textContent = connector.name;
    svg.append(caption);
    for (const dot of connector.dots) {
      const circle = document.createElementNS(SVG, 'circle');
      circle.setAttribute('cx', dot.x + radius);
      circle.setAttribute('cy', dot.y + radius);
      circle.setAttribute('r', radius - 0.5);
      circle.dataset.shape = dot.shape;
      if (marked.includes(dot.shape)) circle.setAttribute('class', 'marked');
      const title = document.createElementNS(SVG, 'title');
      title.textContent = connector.name + ' ' + dot.position + (dot.pin ? ' ' + dot.pin : '') +
          ' (' + dot.line + ')';
      circle.append(title);
      svg.append(circle);
    }
  }
}

function drawRun(run) {
  document.getElementById('run-detail').hidden = false;
  document.getElementById('run-title').textContent = 'Run ' + run.id + ': ' + run.station +
      (run.slot ? ' / ' + run.slot : '') + ', ' + (run.dut_id || run.usb_serial || 'no id') +
      ', ' + run.result;
  const findings = document.getElementById('run-findings');
  findings.replaceChildren();
  for (const finding of run.findings) {
    const item = element('li', finding.text);
    const pins = finding.lines.map((line) => line.pin || line.line).join(' ');
    if (pins) item.append(element('span', ' — ' + pins));
    findings.append(item);
  }
  if (run.findings.length === 0) findings.append(element('li', 'none'));
  const steps = document.querySelector('#run-steps tbody');
  steps.replaceChildren();
  for (const step of run.steps) {
    const row = element('tr');
    row.append(element('td', step.repetition), element('td', step.n),
               element('td', step.output.trim()), element('td', step.input.trim()),
               element('td', step.result, step.result));
    steps.append(row);
  }
  const left = document.getElementById('run-steps-left');
  left.hidden = run.steps_left_out === 0;
  left.textContent = run.steps_left_out + ' more steps not shown';
  drawBoard(run.marked_dots);
  document.body.dataset.shownRun = String(run.id);
}

async function selectRun(id) {
  state.selectedRun = id;
  for (const row of document.querySelectorAll('tr.run')) {
    row.classList.toggle('selected', row.dataset.runId === String(id));
  }
  try {
    drawRun(await readApi('/api/runs/' + encodeURIComponent(id)));
  } catch (e) {
    showStatus(e.message);
  }
}

// Every station's last runs: the API gives the stations a page at a time, each page naming the
// station the next one starts after.
async function readAllRuns() {
  const stations = [];
  let after = null;
  // A bound on the pages, so that a store that goes on changing cannot keep the page reading.
  for (let page = 0; page < 100; ++page) {
    const query = new URLSearchParams({limit: String(RUNS_PER_STATION)});
    if (after !== null) query.set('after', after);
    const list = await readApi('/api/runs?' + query.toString());
    stations.push(...list.stations);
    if (typeof list.next_after !== 'string') break;
    after = list.next_after;
  }
  return {stations};
}

// ready: settles once the page's settings are in (the next refresh waits for them).
async function refresh(ready) {
  const shown = pageWindow();
  const query = new URLSearchParams({since: shown.since, by: 'day'});
  if (shown.until) query.set('until', shown.until);
  document.getElementById('window').textContent = 'Runs started from ' + shown.since +
      (shown.until ? ' until ' + shown.until : '') + ' (UTC); refreshed ' +
      new Date().toISOString().slice(11, 19) + ' UTC';
  try {
    const [summary, runs] = await Promise.all([
      readApi('/api/summary?' + query.toString()),
      readAllRuns(),
    ]);
    drawSummary(summary);
    drawRuns(runs);
    // When the figures were first drawn, in ms from the start of the page's navigation.
    if (!document.body.dataset.drawnAtMs) {
      document.body.dataset.drawnAtMs = String(Math.round(performance.now()));
    }
    if (state.selectedRun !== null) await selectRun(state.selectedRun);
    showStatus('');
  } catch (e) {
    showStatus(e.message);
  }
  try {
    await ready;
  } catch (e) {
    // Said already; the default interval serves.
  }
  state.refreshes += 1;
  document.body.dataset.refreshes = String(state.refreshes);
  window.setTimeout(refresh, state.refreshSeconds * 1000);
}

// The figures are asked for at once; the settings and the board picture come beside them.
async function start() {
  const settings = readApi('/api/config').then((config) => {
    state.refreshSeconds = config.refresh_seconds;
  });
  const board = readApi('/api/board').then((picture) => {
    state.board = picture;
  });
  Promise.all([settings, board]).catch((e) => showStatus(e.message));
  await refresh(settings);
}

start();
