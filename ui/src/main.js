// The one module script of the page.
import { start_shell } from './shell.js';

start_shell();
