#!/usr/bin/env python3
"""Names private to a source file must be unique within its library.

The libraries and test programs compile in unity batches: several .cpp files
are included into one translation unit, so their anonymous namespaces share a
scope. Two files defining the same private name either fail to compile once a
change of file count puts them in one batch, or, for overloads, silently pick
each other's function. This check finds such pairs in any batch layout.

    check_private_names.py <repository root>
"""
import collections
import os
import re
import sys

ROOT = sys.argv[1] if len(sys.argv) > 1 else '.'

UI = re.compile(r'/(app|shared|views|widgets)/|/core/(theme|updates)/')
DEFINITION = re.compile(
    r'^(?:static\s+|inline\s+|constexpr\s+|const\s+)*'
    r'(?:(?:struct|class|enum(?:\s+class)?)\s+(\w+)'
    r'|using\s+(\w+)\s*='
    r'|(?:[\w:]+(?:<[^;{()]*>)?[\s*&]+)+(\w+)\s*[({=;])')
NOT_NAMES = {'return', 'else', 'if', 'operator'}


def units():
    """Each library or test program with its sources."""
    found = collections.defaultdict(list)
    for top in ('src', 'server', 'tests', 'bench/support'):
        for folder, _, files in os.walk(os.path.join(ROOT, top)):
            for name in files:
                if not name.endswith('.cpp'):
                    continue
                path = os.path.relpath(os.path.join(folder, name), ROOT)
                if top == 'src':
                    unit = 'brivanta_ui' if UI.search('/' + path) else 'brivanta_core'
                elif top == 'tests':
                    parts = path.split(os.sep)
                    if parts[1] == 'support':
                        unit = 'brivanta_test_support'
                    elif name.startswith('tst_'):
                        unit = parts[1] + '_tests'
                    else:
                        continue
                else:
                    unit = top
                found[unit].append(path)
    return found


def private_names(path):
    """Names a file defines for itself at namespace scope: in its anonymous
    namespaces, and static ones."""
    names = set()
    with open(os.path.join(ROOT, path), encoding='utf-8') as source:
        text = source.read()
    text = re.sub(r'/\*.*?\*/', '', text, flags=re.S)
    text = re.sub(r'"(?:\\.|[^"\\\n])*"', '""', text)
    scopes = []  # one entry per open brace: 'anonymous', 'namespace' or 'other'
    named = []   # the names of the open namespaces, '' for anonymous ones
    for line in text.split('\n'):
        line = re.sub(r'//.*', '', line)
        at_namespace_scope = all(scope != 'other' for scope in scopes)
        private = 'anonymous' in scopes or line.lstrip().startswith('static ')
        if at_namespace_scope and private:
            match = DEFINITION.match(line)
            if match:
                name = next(group for group in match.groups() if group)
                if name not in NOT_NAMES:
                    names.add('::'.join([n for n in named if n] + [name]))
        opener = re.match(r'^\s*namespace\s*(\w*)\s*\{', line)
        for index, char in enumerate(c for c in line if c in '{}'):
            if char == '{':
                if index == 0 and opener:
                    scopes.append('namespace' if opener.group(1) else 'anonymous')
                    named.append(opener.group(1))
                else:
                    scopes.append('other')
            elif scopes:
                if scopes.pop() != 'other':
                    named.pop()
    return names


def main():
    clashes = []
    for unit, paths in sorted(units().items()):
        owners = collections.defaultdict(list)
        for path in paths:
            for name in private_names(path):
                owners[name].append(path)
        for name, where in sorted(owners.items()):
            if len(where) > 1:
                clashes.append(f'{unit}: {name} in ' + ', '.join(sorted(where)))
    if clashes:
        print('private names defined by more than one file of a library or test program:')
        print('\n'.join('  ' + clash for clash in clashes))
        print('give each a name that says whose it is, or share it from a header')
        return 1
    print('every private name is unique within its library or test program')
    return 0


if __name__ == '__main__':
    sys.exit(main())
