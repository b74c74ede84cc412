// The centred block of the first screens: the picture over its glow, a heading, a paragraph,
// the buttons and an optional small text.
import { html } from '../html.js';
import { icon } from '../icons.js';
import { translate } from '../i18n.js';

export function hero({ id, title, text, text_class = '', after_text = '', buttons, sub }) {
  return html`<section class="hero" id="${id}">
  <div class="hero-art"><img src="/icon.png" width="132" height="132" alt="" draggable="false" /></div>
  <h1 class="hero-title">${title}</h1>
  <p class="hero-text ${text_class}">${text}</p>
  ${after_text}
  <div class="hero-actions">${buttons}</div>
  ${sub && html`<p class="hero-sub">${sub}</p>`}
</section>`;
}

// The quiet link to the About tab's report card, under the build hero and the ready screen.
export function report_button() {
  return html`<button class="btn quiet" type="button" id="home-report">${icon('circle-alert')}<span>${translate(
    'home.report',
  )}</span></button>`;
}

export function wire_report_button(container, context) {
  container.querySelector('#home-report')?.addEventListener('click', () => context.go('about', { focus: 'reportcard' }));
}
