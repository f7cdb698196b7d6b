// A scenario played while the page is served: the step being run, then the verdict, the lines
// that failed with it. While it plays the panel takes none of the page's own actions.
import { $, el } from './util.js';

const STATES = {
  waiting: 'starts now that a page is open',
  starting: 'starts',
  running: 'running',
  passed: 'passed',
  failed: 'failed',
  stopped: 'stopped before its end',
};

export function renderScenario(s) {
  const card = $('scenario');
  card.hidden = !s;
  if (!s) return;
  $('scenario-file').textContent = s.file;
  const state = $('scenario-state');
  state.dataset.state = s.state;
  const pace = s.pace ? ` at ${s.pace}\u00d7 its own pace` : '';
  state.textContent = s.summary && s.state !== 'running'
    ? `${STATES[s.state] || s.state}: ${s.summary}`
    : `${STATES[s.state] || s.state}${pace}${s.state === 'running' ? `, step ${s.run} of ${s.steps}` : ''}`;
  const step = $('scenario-step');
  step.textContent = '';
  if (s.step) {
    step.appendChild(el('span', 'line', `line ${s.step.line}`));
    step.appendChild(el('code', 'source', s.step.source));
  }
  const list = $('scenario-failures');
  list.textContent = '';
  for (const f of s.failures || []) list.appendChild(el('li', null, f));
}
