#!/usr/bin/env python3
"""What tools/package-game.sh asks of a game folder, of Mono and of the system's packages.

    package-info.py check-json FILE          strict JSON (no NaN or Infinity) whose root is an object
    package-info.py first-scene CONFIG       the configuration's "Scene" (its first occurrence)
    package-info.py shipped-config CONFIG OUT   the configuration with "Hot Reload": false first
    package-info.py native-helpers MONO_CONFIG ASSEMBLY...
                                             the runtime's own native libraries ($mono_libdir in
                                             Mono's library map) that the assemblies call into
    package-info.py desktop-libraries PACKAGE_LIST
                                             the file names of the shared libraries that the listed
                                             packages and everything they depend on install

A refusal prints its reason on the standard output stream and exits with status 1.
"""
import json
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ElementTree


def refuse(reason):
    print(reason)
    sys.exit(1)


def first_members(pairs):
    # The engine takes the first of two members with one key.
    members = {}
    for key, value in pairs:
        members.setdefault(key, value)
    return members


def not_json(constant):
    raise ValueError(constant + " is not JSON")


def read_json(path):
    try:
        with open(path, "rb") as file:
            text = file.read().decode("utf-8")
    except OSError as error:
        refuse(error.strerror)
    except UnicodeDecodeError:
        refuse("it is not UTF-8 text")
    try:
        document = json.loads(text, object_pairs_hook=first_members, parse_constant=not_json)
    except ValueError as error:
        refuse(str(error))
    if not isinstance(document, dict):
        refuse("its root value is not an object")
    return document


def first_scene(config):
    scene = read_json(config).get("Scene")
    if not isinstance(scene, str) or not scene:
        refuse('it names no "Scene" to start with')
    print(scene)


def shipped_config(config, out):
    document = read_json(config)
    shipped = {"Hot Reload": False}
    shipped.update((key, value) for key, value in document.items() if key != "Hot Reload")
    with open(out, "w", encoding="utf-8") as file:
        json.dump(shipped, file, indent=4, ensure_ascii=False)
        file.write("\n")


def native_helpers(mono_config, assemblies):
    # Names an assembly calls into are NUL-terminated texts of its string heap.
    contents = []
    for path in assemblies:
        with open(path, "rb") as file:
            contents.append(file.read())
    helpers = set()
    for entry in ElementTree.parse(mono_config).getroot().iter("dllmap"):
        target, os_filter = entry.get("target", ""), entry.get("os", "")
        if not target.startswith("$mono_libdir/") or (os_filter and os_filter != "!windows"):
            continue
        name = entry.get("dll", "").removeprefix("i:").encode()
        if any(b"\0" + name + b"\0" in data for data in contents):
            helpers.add(target.removeprefix("$mono_libdir/"))
    for helper in sorted(helpers):
        print(helper)


def package_name(dependency):
    return re.sub(r"\s*\(.*\)", "", dependency).strip().split(":")[0]


def desktop_libraries(package_list):
    with open(package_list, encoding="utf-8") as file:
        wanted = file.read().split()
    installed = subprocess.run(
        ["dpkg-query", "-W", "-f=${db:Status-Abbrev}\t${Package}\t${Provides}\t${Depends}, ${Pre-Depends}\n"],
        check=True, capture_output=True, text=True).stdout
    depends, providers = {}, {}
    for line in installed.splitlines():
        status, package, provides, needs = line.split("\t")
        if not status.startswith("ii"):
            continue
        depends[package] = [[package_name(choice) for choice in group.split("|")]
                            for group in needs.split(",") if group.strip()]
        for provided in provides.split(","):
            if provided.strip():
                providers.setdefault(package_name(provided), []).append(package)
    missing = [package for package in wanted if package not in depends]
    if missing:
        refuse("these packages of a player's desktop are not installed here, so what they hold is not known: "
               + " ".join(missing))
    closure, pending = set(), list(wanted)
    while pending:
        package = pending.pop()
        if package in closure:
            continue
        closure.add(package)
        for group in depends.get(package, []):
            for choice in group:
                pending.extend(p for p in [choice] + providers.get(choice, []) if p in depends)
    files = subprocess.run(["dpkg-query", "-L", *sorted(closure)], check=True, capture_output=True,
                           text=True).stdout
    names = {os.path.basename(path) for path in files.splitlines() if re.search(r"\.so(\.|$)", path)}
    for name in sorted(names):
        print(name)


def main(arguments):
    commands = {
        "check-json": (1, lambda a: read_json(a[0])),
        "first-scene": (1, lambda a: first_scene(a[0])),
        "shipped-config": (2, lambda a: shipped_config(a[0], a[1])),
        "native-helpers": (None, lambda a: native_helpers(a[0], a[1:])),
        "desktop-libraries": (1, lambda a: desktop_libraries(a[0])),
    }
    if not arguments or arguments[0] not in commands:
        print(__doc__, file=sys.stderr)
        return 2
    count, command = commands[arguments[0]]
    if (count is not None and len(arguments) - 1 != count) or len(arguments) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    command(arguments[1:])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
