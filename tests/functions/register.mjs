// `node --import ./register.mjs`: lets Node load the functions' .ts files (see ts-hooks.mjs).
import { register } from 'node:module';

register('./ts-hooks.mjs', import.meta.url);
