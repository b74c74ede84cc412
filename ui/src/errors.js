// The back end rejects with plain texts; script faults arrive as Error objects.
export function error_text(error) {
  if (typeof error === 'string') return error;
  if (error && typeof error.message === 'string' && error.message !== '') return error.message;
  return String(error);
}
