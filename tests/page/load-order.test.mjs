// The page's classic scripts share one global scope. Each may use only the names
// of the scripts loaded before it (and its own), so they depend in one direction:
// a script that reaches forward takes part in a loop, and one loaded alone (the
// parser in the rules check, a worker) breaks on a name that is not there yet.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { parse } from 'acorn';
import { ancestor } from 'acorn-walk';
import { SRC_DIR } from './harness.mjs';

function scriptsInLoadOrder() {
  const html = readFileSync(path.join(SRC_DIR, 'index.html'), 'utf8');
  return [...html.matchAll(/<script src="([^"]+)"><\/script>/g)].map((m) => m[1]);
}

function topLevelNames(program) {
  const names = [];
  for (const node of program.body) {
    if (node.type === 'FunctionDeclaration' || node.type === 'ClassDeclaration') names.push(node.id.name);
    if (node.type === 'VariableDeclaration') {
      for (const declarator of node.declarations) {
        if (declarator.id.type === 'Identifier') names.push(declarator.id.name);
      }
    }
  }
  return names;
}

// Identifiers read as variables (not property names, object keys or labels),
// with the line they stand on.
function usedNames(program) {
  const used = [];
  ancestor(program, {
    Identifier(node, _state, ancestors) {
      const parent = ancestors[ancestors.length - 2];
      if (!parent) return;
      if (parent.type === 'MemberExpression' && parent.property === node && !parent.computed) return;
      if ((parent.type === 'Property' || parent.type === 'MethodDefinition' || parent.type === 'PropertyDefinition') &&
        parent.key === node && !parent.computed && !(parent.shorthand && parent.value === node)) return;
      if (parent.type === 'LabeledStatement' || parent.type === 'BreakStatement' || parent.type === 'ContinueStatement') return;
      used.push({ name: node.name, line: node.loc.start.line });
    },
  });
  return used;
}

test('every page script uses only names of the scripts loaded before it', () => {
  const scripts = scriptsInLoadOrder().map((src) => {
    const program = parse(readFileSync(path.join(SRC_DIR, src), 'utf8'), {
      ecmaVersion: 'latest', sourceType: 'script', locations: true,
    });
    return { src, program, names: topLevelNames(program) };
  });
  assert.ok(scripts.length >= 5, 'index.html names the page scripts');
  const definedBy = new Map();
  scripts.forEach((script, index) => {
    for (const name of script.names) {
      assert.ok(!definedBy.has(name), `${name} is defined by ${scripts[definedBy.get(name) ?? 0].src} and ${script.src}`);
      definedBy.set(name, index);
    }
  });
  const forward = [];
  scripts.forEach((script, index) => {
    const own = new Set(script.names);
    const seen = new Set();
    for (const { name, line } of usedNames(script.program)) {
      const definer = definedBy.get(name);
      if (definer === undefined || definer <= index || own.has(name) || seen.has(name)) continue;
      seen.add(name);
      forward.push(`${script.src}:${line} uses ${name} of ${scripts[definer].src}`);
    }
  });
  assert.deepEqual(forward, []);
});
