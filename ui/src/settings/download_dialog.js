// The confirmation before an upscaler download: exactly what is fetched from where, each file's
// size and SHA-256, the licence and where the files go. Nothing is fetched unless the user agrees.
import { html } from '../html.js';
import { translate } from '../i18n.js';
import { icon } from '../icons.js';
import { ask_modal } from '../modal.js';

const MIB = 1048576;

// A file's size as the dialog writes it: MiB with one decimal from 1 MiB on, else KiB.
export function asset_size(bytes) {
  const value = Number(bytes) || 0;
  return value >= MIB ? `${(value / MIB).toFixed(1)} MiB` : `${(value / 1024).toFixed(1)} KiB`;
}

export function DownloadConfirmDialog(kind, manifest) {
  const params = kind.params;
  const assets = Array.isArray(manifest?.assets) ? manifest.assets : [];
  return ask_modal(
    html`<div class="modal download-modal" role="dialog" aria-modal="true" aria-labelledby="download-title" id="download-dialog">
  <div class="modal-head">
    <span class="modal-icon">${icon('shield-check')}</span>
    <h2 id="download-title">${translate(kind.title, params)}</h2>
  </div>
  <div class="modal-body">
    <p id="download-text">${translate(kind.text, params)}</p>
    <div class="banner info">${icon('info')}<div class="banner-text">${translate('settings.files.confirmSafety')}</div></div>
    <dl class="download-facts">
      <dt>${translate('settings.files.confirmRepo')}</dt><dd class="selectable" id="download-repo">${manifest?.repo_url}</dd>
      <dt>${translate('settings.files.confirmDest')}</dt><dd class="selectable path" id="download-dest">${manifest?.dest}</dd>
    </dl>
    <h3 class="section-label">${translate('settings.files.confirmAssets', { count: assets.length })}</h3>
    <ul class="download-assets" id="download-assets">${assets.map(
      (asset) => html`<li class="download-asset">
  <div class="asset-head"><span class="asset-name">${asset?.name}</span><span class="asset-size">${asset_size(asset?.size)}</span></div>
  <div class="asset-line"><span class="asset-key">${translate('settings.files.confirmUrl')}</span><span class="selectable asset-url">${asset?.url}</span></div>
  <div class="asset-line"><span class="asset-key">${translate('settings.files.confirmSha')}</span><span class="selectable asset-sha">${asset?.sha256}</span></div>
</li>`,
    )}</ul>
  </div>
  <div class="modal-actions">
    <button class="btn" type="button" id="download-cancel">${translate('settings.files.confirmCancel')}</button>
    <button class="btn primary" type="button" id="download-accept">${icon('download')}<span>${translate(
      'settings.files.confirmAccept',
    )}</span></button>
  </div>
</div>`,
    { cancel_id: 'download-cancel', ok_id: 'download-accept' },
  );
}
