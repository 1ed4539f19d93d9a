// Unlock: the passphrase of an encrypted memory, asked while the server holds no key for
// it. It goes to the server alone (POST /api/unlock, with the token as every request),
// is never kept by the page, and the field is emptied whatever the answer.
import { post } from '../api.js';
import { el } from '../dom.js';

export function render(main, sentence, say, opened) {
  const field = el('input', { type: 'password', name: 'passphrase', autocomplete: 'current-password', required: true, 'aria-label': 'Passphrase' });
  const answer = el('p', { class: 'answer', role: 'alert' });
  const button = el('button', { type: 'submit' }, 'Unlock');
  const form = el('form', { class: 'unlock' }, field, button);
  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    const passphrase = field.value;
    field.value = '';
    button.disabled = true;
    answer.textContent = 'Opening your memory…';
    answer.className = 'answer';
    try {
      const done = await post('/api/unlock', { passphrase });
      say(done.message);
      opened();
    } catch (error) {
      answer.textContent = error.message;
      answer.className = 'answer failed';
      button.disabled = false;
      field.focus();
    }
  });
  main.append(el('h2', {}, 'Your memory is locked'), el('p', {}, sentence), form, answer);
  field.focus();
}
