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

// The names of a script's `/* global … */` or `/* exported … */` comments (a
// global's `: writable` dropped).
function headerNames(comments, tag) {
  const names = [];
  for (const { type, value } of comments) {
    const match = type === 'Block' && value.match(new RegExp(`^\\s*${tag}\\s([^]*)$`));
    if (match) names.push(...match[1].split(',').map((name) => name.split(':')[0].trim()).filter(Boolean));
  }
  return names;
}

function loadScripts() {
  return scriptsInLoadOrder().map((src) => {
    const comments = [];
    const program = parse(readFileSync(path.join(SRC_DIR, src), 'utf8'), {
      ecmaVersion: 'latest', sourceType: 'script', locations: true, onComment: comments,
    });
    return { src, program, comments, names: topLevelNames(program) };
  });
}

test('every page script uses only names of the scripts loaded before it', () => {
  const scripts = loadScripts();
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

// The lint stage holds each script to its header (what it uses from outside is
// declared there, what it declares is exported); this holds the header to the
// script: no name in it that the script does not have or an earlier one does not give.
test('each page script\'s header names what it takes from earlier scripts and what it adds', () => {
  const scripts = loadScripts();
  const stale = [];
  const given = new Set();
  for (const script of scripts) {
    const exported = headerNames(script.comments, 'exported');
    assert.deepEqual([...exported].sort(), [...script.names].sort(), `${script.src} exports what it declares`);
    const used = new Set(usedNames(script.program).map(({ name }) => name));
    for (const name of headerNames(script.comments, 'global')) {
      if (!given.has(name)) stale.push(`${script.src} takes ${name}, which no script before it gives`);
      else if (!used.has(name)) stale.push(`${script.src} takes ${name} and does not use it`);
    }
    for (const name of script.names) given.add(name);
  }
  assert.deepEqual(stale, []);
});
