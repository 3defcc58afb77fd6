"""Makes the page one self-contained file: the zip library (with its licence), the loader's
script, the name rules, the notes, the player, the page's own script, and as base64 the module and the
audio worklet's module (the loader and the worklet's script), take the places of their markers
in the page's template.

Usage: make_page.py TEMPLATE LOADER NAMES NOTES PLAYER WORKLET PAGE_SCRIPT MODULE FFLATE_FOLDER PAGE
"""
import base64
import json
import os
import sys

# The page stays small enough to open at once from any disk or host.
PAGE_MAX = 320 * 1024


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def main(template_path, loader_path, names_path, notes_path, player_path, worklet_path, script_path,
         module_path, fflate_folder, page_path):
    page = read(template_path)
    version = json.loads(read(os.path.join(fflate_folder, "package.json")))["version"]
    licence = read(os.path.join(fflate_folder, "LICENSE")).replace("*/", "* /")
    fflate = "/* fflate %s, bundled for its zip writer.\n%s*/\n%s" % (
        version, licence, read(os.path.join(fflate_folder, "umd", "index.js")))
    with open(module_path, "rb") as module:
        module_base64 = base64.b64encode(module.read()).decode("ascii")
    worklet = read(loader_path) + "\n" + read(worklet_path)
    worklet_base64 = base64.b64encode(worklet.encode("utf-8")).decode("ascii")
    script = read(script_path).replace("@MODULE_BASE64@", module_base64).replace(
        "@WORKLET_BASE64@", worklet_base64)
    for marker, text in (("/*@FFLATE@*/", fflate), ("/*@LOADER@*/", read(loader_path)),
                         ("/*@NAMES@*/", read(names_path)), ("/*@NOTES@*/", read(notes_path)),
                         ("/*@PLAYER@*/", read(player_path)),
                         ("/*@PAGE@*/", script)):
        if page.count(marker) != 1:
            sys.exit(f"{template_path}: {marker} must stand once")
        # Closing a script early would end it: no inlined text may say so itself.
        if "</script" in text.lower():
            sys.exit(f"what takes the place of {marker} holds </script")
        page = page.replace(marker, text)
    data = page.encode("utf-8")
    if len(data) > PAGE_MAX:
        sys.exit(f"the page would be {len(data)} bytes, more than {PAGE_MAX}")
    with open(page_path, "wb") as out:
        out.write(data)


if __name__ == "__main__":
    main(*sys.argv[1:])
