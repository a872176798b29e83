// The page's parser under the built-in rules, loaded in node as the page loads
// it: a plain script whose one global is makeParser.
import { readFileSync } from 'node:fs';
import vm from 'node:vm';

const parserPath = new URL('../src/core/parser.js', import.meta.url);
vm.runInThisContext(readFileSync(parserPath, 'utf8'), { filename: parserPath.pathname });
const rules = JSON.parse(readFileSync(new URL('../src/core/rules.json', import.meta.url), 'utf8'));

export function makeBuiltInParser() {
  return globalThis.makeParser(rules);
}
