// A stand-in page for working on the window: it asks for the settings and shows them.
const bridge = window.__TAVO__;
const show = (id, text) => { document.getElementById(id).textContent = text; };

bridge.invoke('get_config')
  .then((config) => show('config', JSON.stringify(config, null, 2)))
  .catch((error) => show('config', `error: ${error}`));

bridge.listen('setup-status', (payload) => show('events', `setup-status ${JSON.stringify(payload)}`));

const titlebar = document.getElementById('titlebar');
const onButton = (event) => event.target.closest('button') !== null;
titlebar.addEventListener('mousedown', (event) => {
  if (event.button === 0 && event.detail === 1 && !onButton(event)) bridge.shell('window.start_dragging');
});
titlebar.addEventListener('dblclick', (event) => {
  if (!onButton(event)) bridge.shell('window.toggle_maximize');
});
document.getElementById('minimize').addEventListener('click', () => bridge.shell('window.minimize'));
document.getElementById('close').addEventListener('click', () => bridge.shell('window.close'));
